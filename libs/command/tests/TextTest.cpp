// Text form: frames, check fields, addresses, values, group and raw commands,
// and the answer line. CRCs are computed here with a bitwise reference.

#include "LogCapture.hpp"

#include <command/cmdstr.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Starts from 0 and returns the remainder without a final inversion. Shifting right with 0xA001
// takes each byte lowest bit first, so the constant is the bit-reversed form of the polynomial and
// can't be mixed with a left-shifting loop.
uint16_t refCrc16(const std::string &s) {
    uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// Differs from refCrc16 in more than width: it starts with all bits set and inverts the result at
// the end. Leaving out either step gives a different CRC for the same text.
uint32_t refCrc32(const std::string &s) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : s) {
        crc ^= c;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// The digits argument sets a zero-padded width, so 0x7 with four digits becomes "0007". The
// padding matters because the length of the check field tells the parser which check it holds.
// Sixteen bytes are enough for the eight digits of a 32-bit value.
std::string hex(uint32_t v, int digits, bool lower = false) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), lower ? "%0*x" : "%0*X", digits, v);
    return buf;
}

// "#" + body + check + "|" + end, with body = "|dst|src|cmd|value|".
std::string line(const std::string &body, const std::string &check, const std::string &end = "\r\n") {
    return "#" + body + check + "|" + end;
}

class TextTest : public LogCaptureTest {
protected:
    // Returns a reference to the one m_msg of the fixture, so the next parse() overwrites what an
    // earlier reference shows. Finish checking one result before parsing another line, or copy it.
    const cmdstr_msg_t &parse(const std::string &text) {
        cmdstr_parseGenerated(&m_msg, text.data(), text.size());
        return m_msg;
    }
    cmdstr_msg_t m_msg;
};

// The bars at the end enclose an empty value field. The check covers this whole text, with both
// outer bars but without the "#", which is why the tests pass the same string to line() and to the
// CRC functions.
const std::string kGetBody = "|VORN_F|CLIENT|GET_REQ^ZONE>1>VOLUME>1^VOLUME||";

TEST_F(TextTest, SingleGetWithTheUCheck) {
    const cmdstr_msg_t &m = parse(line(kGetBody, "U"));
    ASSERT_EQ(m.type, static_cast<uint32_t>(eCmdStr_type_single));
    EXPECT_EQ(m.dstType, static_cast<uint32_t>(eCmd_deviceType_VORN_F));
    EXPECT_EQ(m.dstIndex, 0);
    EXPECT_EQ(m.srcType, static_cast<uint32_t>(eCmd_deviceType_CLIENT));
    EXPECT_EQ(m.accessLevel, 10);
    EXPECT_EQ(m.flags, cmd_msgFlags(eCmd_msgKind_GET_REQ, 0));
    EXPECT_EQ(m.cmd.address, 0x200C0000u);
    EXPECT_EQ(m.cmd.code, eCmd_code_VOLUME);
    EXPECT_EQ(m.cmd.paramListLen, 0);
    EXPECT_EQ(m.argsIdxLen, 0u);
}

// Varies one thing at a time around a good frame: the line ending, the check and the number of
// fields. The last cases show that the "#" may be absent and that a refused frame does not stop
// the parser from finding a good one after it.
TEST_F(TextTest, FrameIsAcceptedOnlyWithAGoodCheckAndALineFeed) {
    const std::string covered = kGetBody;
    struct Case {
        const char *what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"no line feed", line(kGetBody, "U", "\r"), false},
        {"nothing after the check", "#" + kGetBody + "U|", false},
        {"check X", line(kGetBody, "X"), false},
        {"CRC-16 upper case", line(kGetBody, hex(refCrc16(covered), 4)), true},
        {"CRC-16 lower case", line(kGetBody, hex(refCrc16(covered), 4, true)), true},
        {"wrong CRC-16", line(kGetBody, hex(refCrc16(covered) ^ 1, 4)), false},
        {"CRC-16 not hex", line(kGetBody, "12G4"), false},
        {"CRC-32", line(kGetBody, hex(refCrc32(covered), 8)), true},
        {"wrong CRC-32", line(kGetBody, hex(refCrc32(covered) + 1, 8)), false},
        {"check of three characters", line(kGetBody, "ABC"), false},
        {"empty check", line(kGetBody, ""), false},
        {"missing field", "#|VORN_F|GET_REQ^ZONE>1>VOLUME>1^VOLUME||U|\r\n", false},
        {"extra field", "#|VORN_F|CLIENT|GET_REQ^ZONE>1>VOLUME>1^VOLUME|||U|\r\n", false},
        {"field 0 not empty", "#x|VORN_F|CLIENT|GET_REQ^ZONE>1>VOLUME>1^VOLUME||U|\r\n", false},
        {"line without #", kGetBody + "U|\r\n", true},
        {"second frame after a bad one", line(kGetBody, "X") + line(kGetBody, "U"), true},
        {"empty text", "", false},
    };
    // All cases share m_msg, so a refused frame must also replace the type that an accepted case
    // before it left behind.
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.text).type != eCmdStr_type_invalid, c.accepted) << c.what;
    }
    // The logged text is a condition as the parser writes it, so rewording that condition there
    // fails this line even if the parser still refuses the same frames.
    EXPECT_TRUE(logged("('U' == str[0])"));
}

// The two constants are the well-known check values for "123456789", so they test the helpers
// without relying on the reference functions. The second text then compares helper and reference
// on a body with device numbers and a value.
TEST_F(TextTest, CrcHelpersMatchTheReference) {
    const std::string text = "123456789";
    EXPECT_EQ(cmdstr_crc16(text.data(), text.size()), 0xBB3D);
    EXPECT_EQ(cmdstr_crc32(text.data(), text.size()), 0xCBF43926u);
    const std::string other = "|VORN_U>3|ALL|SET_REQ^ZONE>2^ROUTE|7|";
    EXPECT_EQ(cmdstr_crc16(other.data(), other.size()), refCrc16(other));
    EXPECT_EQ(cmdstr_crc32(other.data(), other.size()), refCrc32(other));
}

TEST_F(TextTest, DeviceTexts) {
    struct Case {
        const char *text;
        uint32_t result, type;
        uint16_t index;
    };
    // Names are case-sensitive, and an unknown one gives a nonzero result. A number is read up to
    // its first non-digit, so "12x" gives 12 and "x" gives 0. It is then cut to 16 bits: 65537 -
    // 65536 = 1.
    const Case cases[] = {
        {"", 0, 0xFFFFFFFF, 0},
        {"VORN_F", 0, 0x1160401, 0},
        {"VORN_U>3", 0, 0x1160402, 3},
        {"ALL", 0, 0, 0},
        {"VORN_F>12x", 0, 0x1160401, 12},
        {"VORN_F>x", 0, 0x1160401, 0},
        {"VORN_F>65537", 0, 0x1160401, 1},
        {"vorn_f", 16, 0xFFFFFFFF, 0},
        {">>", 0, 0xFFFFFFFF, 0},
    };
    for (const Case &c : cases) {
        // 99 is not an expected value in the table, so an output the function forgets to write
        // shows up, also in the case that returns an error.
        uint16_t index = 99;
        uint32_t type = 99;
        EXPECT_EQ(cmdstr_deviceFromText(c.text, &index, &type), c.result) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
    // An empty destination is accepted; an unknown device makes the header fail.
    EXPECT_EQ(parse(line("||CLIENT|GET_REQ^ZONE>1^VOLUME||", "U")).dstType, 0xFFFFFFFFu);
    EXPECT_EQ(parse(line("|NOPE|CLIENT|GET_REQ^ZONE>1^VOLUME||", "U")).type,
              static_cast<uint32_t>(eCmdStr_type_invalid));
}

// The top byte is the first unit and the next byte the second. The third byte is the second unit's
// number less one and the lowest byte the first unit's. INPUT_LINE>2>GAIN>1 therefore gives 44,
// 0A, 00, 01. With NONE the number runs over both low bytes: 300 - 1 = 0x012B.
TEST_F(TextTest, AddressTexts) {
    struct Case {
        const char *address;
        bool single;
        uint32_t value;
    };
    const Case cases[] = {
        {"ZONE>3", true, 0x20000002},       {"INPUT_LINE>2>GAIN>1", true, 0x440A0001},
        {"NONE>300", true, 0x0000012B},     {"MAX>1", true, 0xFF000000},
        {"ZONE>1>MAX>2", true, 0x20FF0100}, {"ZONE>0", false, 0},
        {"ZONE>1>GAIN>0", false, 0},        {"ZONE>0>GAIN>1", false, 0},
        {"ZONE>1>NOPE>1", false, 0},        {"ZON>1", false, 0},
        {"ZONE>1>GAIN", false, 0},          {"ZONE", false, 0},
    };
    for (const Case &c : cases) {
        // Just the address changes between lines, so a result that is not single comes from the
        // address text. Number 0 is refused at either level, since the stored number is one less.
        const cmdstr_msg_t &m = parse(line(std::string("|VORN_F|CLIENT|GET_REQ^") + c.address + "^VOLUME||", "U"));
        EXPECT_EQ(m.type == eCmdStr_type_single, c.single) << c.address;
        if (c.single) {
            EXPECT_EQ(m.cmd.address, c.value) << c.address;
        }
    }
    EXPECT_TRUE(logged("valid == eTrue"));
}

TEST_F(TextTest, GetElementNumbers) {
    // Element numbers count from 1 in text and from 0 in argsIdx, and a fraction is dropped: 3.9
    // becomes 3, then 2. For a GET, 0 is not refused but wraps to 65535 in the 16-bit field.
    const cmdstr_msg_t &m = parse(line("|VORN_F|CLIENT|GET_REQ^ZONE>1>MIXER>1^MIXER|1^3.9^0|", "U"));
    ASSERT_EQ(m.type, static_cast<uint32_t>(eCmdStr_type_single));
    ASSERT_EQ(m.argsIdxLen, 3u);
    EXPECT_EQ(m.argsIdx[0], 0);
    EXPECT_EQ(m.argsIdx[1], 2);
    EXPECT_EQ(m.argsIdx[2], 65535);

    std::string sixteen, seventeen;
    for (int i = 1; i <= 16; ++i) {
        // Each number is followed by a separator, so the text of sixteen ends in "^". It still
        // counts as 16 elements, because the empty piece after the last separator is not kept;
        // adding "17" makes the list one too long.
        sixteen += std::to_string(i) + "^";
    }
    seventeen = sixteen + "17";
    EXPECT_EQ(parse(line("|VORN_F|CLIENT|GET_REQ^ZONE>1>MIXER>1^MIXER|" + sixteen + "|", "U")).type,
              static_cast<uint32_t>(eCmdStr_type_single));
    EXPECT_NE(parse(line("|VORN_F|CLIENT|GET_REQ^ZONE>1>MIXER>1^MIXER|" + seventeen + "|", "U")).type,
              static_cast<uint32_t>(eCmdStr_type_single));
    EXPECT_TRUE(logged("msg.argsIdxLen <= c_maxNumArgs"));
    EXPECT_NE(parse(line("|VORN_F|CLIENT|GET_REQ^ZONE>1>MIXER>1^MIXER|a|", "U")).type,
              static_cast<uint32_t>(eCmdStr_type_single));
}

TEST_F(TextTest, SetValuesBecomeTheirParameter) {
    struct Case {
        const char *command;
        const char *value;
        Bytes list;
    };
    // Each list is one parameter: operation, tag 1, a big-endian length, then the data. VOLUME is
    // stored in hundredths: -12.5 becomes -1250, which is FB 1E. ROUTE is one signed byte with the
    // fraction dropped. "FALSEHOOD" counts as FALSE, since the start of the word decides. Text
    // keeps its terminator, so "evening" has length 8.
    const Case cases[] = {
        {"SET_REQ^ZONE>1>VOLUME>1^VOLUME", "-12.5", {0, 1, 0, 2, 0xFB, 0x1E}},
        {"SET_FRC^ZONE>1>VOLUME>1^VOLUME", "0.07", {0, 1, 0, 2, 0x00, 0x07}},
        {"SET_REQ^ZONE>4^ROUTE", "3.9", {0, 1, 0, 1, 3}},
        {"SET_REQ^ZONE>4^ROUTE", "-1", {0, 1, 0, 1, 0xFF}},
        {"SET_REQ^ZONE>1>VOLUME>1^MUTE", "TRUE", {0, 1, 0, 1, 1}},
        {"SET_REQ^GPIO>3>GPO_TRIGGER>1^GPO_ENABLE", "FALSEHOOD", {0, 1, 0, 1, 0}},
        {"SET_REQ^NONE>1^APPLY_SNAPSHOT", "evening", {0, 1, 0, 8, 'e', 'v', 'e', 'n', 'i', 'n', 'g', 0}},
        {"SET_REQ^ZONE>1>MIXER>1^MIXER", "1>-3.5^2>0", {1, 1, 0, 8, 0, 0, 0xFE, 0xA2, 0, 1, 0, 0}},
        {"SET_REQ^ZONE>1>MIXER>1^MIXER", "", {1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        const cmdstr_msg_t &m = parse(line(std::string("|VORN_F|CLIENT|") + c.command + "|" + c.value + "|", "U"));
        ASSERT_EQ(m.type, static_cast<uint32_t>(eCmdStr_type_single)) << c.command << " " << c.value;
        EXPECT_EQ(Bytes(m.cmd.paramList, m.cmd.paramList + m.cmd.paramListLen), c.list) << c.command << " " << c.value;
    }
    // A MIXER set also fills argsIdx, in the order of the text and not sorted: elements 3 and 1
    // become 2 and 0.
    const cmdstr_msg_t &mixer = parse(line("|VORN_F|CLIENT|SET_REQ^ZONE>1>MIXER>1^MIXER|3>1^1>2|", "U"));
    ASSERT_EQ(mixer.argsIdxLen, 2u);
    EXPECT_EQ(mixer.argsIdx[0], 2);
    EXPECT_EQ(mixer.argsIdx[1], 0);
}

TEST_F(TextTest, SetValuesThatCannotBeRead) {
    // Unlike in a GET, element 0 is refused here. The last two rows have a readable number, but
    // the code GAIN and the kind SET_UPD are not taken as single commands.
    const char *cases[][2] = {
        {"SET_REQ^ZONE>1>VOLUME>1^VOLUME", "abc"}, {"SET_REQ^ZONE>1>VOLUME>1^VOLUME", ""},
        {"SET_REQ^ZONE>1>VOLUME>1^MUTE", "yes"},   {"SET_REQ^ZONE>1>MIXER>1^MIXER", "0>1"},
        {"SET_REQ^ZONE>1>MIXER>1^MIXER", "1>x"},   {"SET_REQ^ZONE>1>MIXER>1^MIXER", "1>2>3"},
        {"SET_REQ^ZONE>1>VOLUME>1^GAIN", "1"},     {"SET_UPD^ZONE>1>VOLUME>1^VOLUME", "1"},
    };
    for (const auto &c : cases) {
        // Checks only that the result is not single. The line may still be accepted as another
        // type, so don't read this as invalid.
        EXPECT_NE(parse(line(std::string("|VORN_F|CLIENT|") + c[0] + "|" + c[1] + "|", "U")).type,
                  static_cast<uint32_t>(eCmdStr_type_single))
            << c[0] << " " << c[1];
    }
    EXPECT_TRUE(logged("args.size() == 2"));
}

TEST_F(TextTest, GroupCommands) {
    // The empty piece between the two separators is kept as an empty argument, so -20 stays at
    // position 2 instead of moving up to 1.
    const cmdstr_msg_t &m = parse(line("|VORN_F|CLIENT|SET_REQ^ALL_ZONES^VOLUME|-10^^-20|", "U"));
    ASSERT_EQ(m.type, static_cast<uint32_t>(eCmdStr_type_group));
    EXPECT_EQ(m.code, eCmd_code_VOLUME);
    EXPECT_STREQ(m.addressText, "ALL_ZONES");
    ASSERT_EQ(m.argsLen, 3u);
    EXPECT_STREQ(m.args[0], "-10");
    EXPECT_STREQ(m.args[1], "");
    EXPECT_STREQ(m.args[2], "-20");

    // A piece of seven characters is too long for a group argument.
    EXPECT_NE(parse(line("|VORN_F|CLIENT|SET_REQ^ALL_ZONES^VOLUME|-10.005|", "U")).type,
              static_cast<uint32_t>(eCmdStr_type_group));
    EXPECT_TRUE(logged("splitArgs[i].size() + 1 <= sizeof(msg.args[0])"));

    // Only the first 64 arguments are kept.
    std::string many;
    for (int i = 0; i < 70; ++i) {
        many += "1^";
    }
    EXPECT_EQ(parse(line("|VORN_F|CLIENT|SET_REQ^ALL_DANTE_IN^MUTE|" + many + "|", "U")).argsLen, 64u);
}

TEST_F(TextTest, RawCommands) {
    // The literal is split before the "b" because a hex escape takes all hex digits that follow,
    // and \x1bb would be one escape. In the payload, the byte C1 between two 1B bytes comes out as
    // the single byte 0x41, so five bytes become three.
    const std::string body = "|ABC|DEF|HELLO^X|a\x1b\xc1\x1b"
                             "b|";
    const cmdstr_msg_t &m = parse(line(body, hex(refCrc32(body), 8)));
    ASSERT_EQ(m.type, static_cast<uint32_t>(eCmdStr_type_raw));
    EXPECT_STREQ(m.rawDst, "ABC");
    EXPECT_STREQ(m.rawSrc, "DEF");
    EXPECT_STREQ(m.rawCommand, "HELLO^X");
    EXPECT_EQ(Bytes(m.payload, m.payload + m.payloadLen), (Bytes{'a', 0x41, 'b'}));

    // Too long a field 3, or a payload above the list capacity, drops the frame.
    EXPECT_EQ(parse(line("|ABC|DEF|0123456789ABCDEF|x|", "U")).type, static_cast<uint32_t>(eCmdStr_type_invalid));
    EXPECT_TRUE(logged("str.size() <= outLen - 1"));
    EXPECT_EQ(parse(line("|ABC|DEF|X|" + std::string(eCmd_paramListMax + 1, 'p') + "|", "U")).type,
              static_cast<uint32_t>(eCmdStr_type_invalid));
    EXPECT_EQ(parse(line("|ABC|DEF|X|" + std::string(eCmd_paramListMax, 'p') + "|", "U")).payloadLen,
              eCmd_paramListMax);
}

// The first text is nothing but separators and so has a huge number of fields; the second has a
// normal shape with one huge value. The last call passes a null pointer with a nonzero length,
// which must give an invalid message and not a read.
TEST_F(TextTest, HugeAndBrokenTextsAreInvalid) {
    const std::string huge(100 * 1024, '|');
    EXPECT_EQ(parse(huge).type, static_cast<uint32_t>(eCmdStr_type_invalid));
    std::string longValue =
        line("|VORN_F|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|" + std::string(100 * 1024, '9') + "|", "U");
    EXPECT_EQ(parse(longValue).type, static_cast<uint32_t>(eCmdStr_type_invalid));
    cmdstr_parseGenerated(&m_msg, nullptr, 5);
    EXPECT_EQ(m_msg.type, static_cast<uint32_t>(eCmdStr_type_invalid));
}

TEST_F(TextTest, TextToValueResults) {
    struct Case {
        uint16_t code;
        std::string text;
        uint32_t result;
    };
    // 255 characters and the terminator make 256 bytes, which still fit; one character more gives
    // eErr_flag_full. Unreadable text and an unsupported code have different results, and
    // lower-case "false" is not accepted as FALSE.
    const Case cases[] = {
        {eCmd_code_VOLUME, "", eErr_flag_notFound},
        {eCmd_code_ROUTE, "x", eErr_flag_notFound},
        {eCmd_code_GAIN, "1", eErr_flag_notSupported},
        {eCmd_code_APPLY_SNAPSHOT, std::string(255, 's'), 0},
        {eCmd_code_APPLY_SNAPSHOT, std::string(256, 's'), eErr_flag_full},
        {eCmd_code_BT_PAIR, "TRUE", 0},
        {eCmd_code_BT_DISCONNECT, "false", eErr_flag_notFound},
    };
    for (const Case &c : cases) {
        cmd_record_t cmd{};
        cmd.code = c.code;
        EXPECT_EQ(cmdstr_textToValue(c.text, &cmd), c.result) << c.code << " " << c.text.size();
    }
}

TEST_F(TextTest, ValueToTextByCode) {
    struct Case {
        uint16_t code;
        Bytes list;
        std::string text;
    };
    // The value is read from tag 1 with operation 0, so another tag, an indexed parameter or an
    // empty value gives empty text. ROUTE is signed, so FE reads as -2. A MUTE of 2 still reads
    // TRUE. Snapshot text is limited by its length and may lack a terminator.
    const Case cases[] = {
        {eCmd_code_VOLUME, {0, 1, 0, 2, 0xFB, 0x1E}, "-12.50"},
        {eCmd_code_VOLUME, {0, 1, 0, 3, 0, 1, 2}, ""},
        {eCmd_code_ROUTE, {0, 1, 0, 1, 0xFE}, "-2"},
        {eCmd_code_MUTE, {0, 1, 0, 1, 2}, "TRUE"},
        {eCmd_code_GPO_ENABLE, {0, 1, 0, 1, 0}, "FALSE"},
        {eCmd_code_APPLY_SNAPSHOT, {0, 1, 0, 4, 'a', 'b', 'c', 0}, "abc"},
        {eCmd_code_APPLY_SNAPSHOT, {0, 1, 0, 2, 'a', 'b'}, "ab"},
        {eCmd_code_MUTE, {1, 1, 0, 3, 0, 0, 1}, ""},
        {eCmd_code_MUTE, {0, 1, 0, 0}, ""},
        {eCmd_code_MUTE, {0, 2, 0, 1, 1}, ""},
        {eCmd_code_GAIN, {0, 1, 0, 2, 0, 1}, ""},
    };
    for (const Case &c : cases) {
        cmd_record_t cmd{};
        cmd.code = c.code;
        std::copy(c.list.begin(), c.list.end(), cmd.paramList);
        cmd.paramListLen = static_cast<uint16_t>(c.list.size());
        EXPECT_EQ(cmd_valueToText(&cmd), c.text) << c.code;
    }
    // Comes from the VOLUME case with three data bytes, an odd length that can't be split into
    // 16-bit values.
    EXPECT_TRUE(logged("valueLen % 2 == 0"));
}

// A device number of 0 is left out of the line, while source number 2 is written as VORN_F>2. The
// expected line ends in a CRC-32 over its body, calculated with the reference.
TEST_F(TextTest, AnswerLineRoundTripsThroughTheParser) {
    cmd_msg_t header{};
    header.dstType = eCmd_deviceType_CLIENT;
    header.dstIndex = 0;
    header.srcType = eCmd_deviceType_VORN_F;
    header.srcIndex = 2;
    header.flags = cmd_msgFlags(eCmd_msgKind_GET_RSP, 0);
    char addr[32];
    cmdstr_writer_t w{addr, sizeof(addr), 0};
    cmdstr_addressText(&w, 0x200C0000);
    ASSERT_STREQ(addr, "ZONE>1>VOLUME>1");

    char buf[1400];
    const size_t len = cmdstr_writeLine(buf, sizeof(buf), &header, addr, eCmd_code_VOLUME, "-12.50");
    const std::string body = "|CLIENT|VORN_F>2|GET_RSP^ZONE>1>VOLUME>1^VOLUME|-12.50|";
    const std::string expected = "#" + body + hex(refCrc32(body), 8) + "|\r\n";
    EXPECT_EQ(std::string(buf, len), expected);

    // Device-level address and no destination device.
    header.dstType = 0xFFFFFFFF;
    // Starts the writer again at length 0; otherwise the new address would be appended after the
    // first one in the same buffer.
    w = {addr, sizeof(addr), 0};
    cmdstr_addressText(&w, 0x0000012B);
    EXPECT_STREQ(addr, "NONE>300");
    const size_t len2 = cmdstr_writeLine(buf, sizeof(buf), &header, addr, eCmd_code_NAME, "");
    EXPECT_EQ(std::string(buf, 20), "#||VORN_F>2|GET_RSP^");
    // The parser accepts the line's CRC-32; a GET_RSP is no single command, so it reads as a group.
    const cmdstr_msg_t &m = parse(std::string(buf, len2));
    EXPECT_EQ(m.type, static_cast<uint32_t>(eCmdStr_type_group));
    EXPECT_STREQ(m.addressText, "NONE>300");

    // A line that does not fit reports its full length and never writes past the buffer.
    char small[30];
    // A result of at least the buffer size means the line was cut, so callers must compare the two
    // before they use the text.
    const size_t need = cmdstr_writeLine(small, sizeof(small), &header, addr, eCmd_code_NAME, std::string(50, 'v'));
    EXPECT_GT(need, sizeof(small));
}

// Log text shows the stored numbers, which count from 0, so 299 here is the NONE>300 of a command
// line. Names are padded to 16 columns, but a longer name is not cut.
TEST_F(TextTest, RecordTextForLogLines) {
    char buf[100];
    cmdstr_recordText(buf, sizeof(buf), 0x440A0102, eCmd_code_GAIN);
    EXPECT_STREQ(buf, "GAIN            [INPUT_LINE(2), GAIN(1)]");
    cmdstr_recordText(buf, sizeof(buf), 0x0000012B, eCmd_code_ZONE_VOICE_FILE_SETTINGS);
    EXPECT_STREQ(buf, "ZONE_VOICE_FILE_SETTINGS[NONE(299)]");
    char small[8];
    // The full length is 16 columns for the name plus 9 for "[NONE(0)]", so 25, although the
    // buffer holds seven characters and a terminator.
    EXPECT_EQ(cmdstr_recordText(small, sizeof(small), 0, eCmd_code_NAME), 25u);
    EXPECT_STREQ(small, "NAME   ");
}

// Each character of the separator text separates by itself. Keeping empty pieces keeps those at
// the start and in the middle, but not one after the last separator. Empty text gives no pieces,
// and without separators the whole text is one piece.
TEST_F(TextTest, SplitAndAppend) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(cmdstr_split("|a||b|", "|", true), (Pieces{"", "a", "", "b"}));
    EXPECT_EQ(cmdstr_split("|a||b|", "|", false), (Pieces{"a", "b"}));
    EXPECT_EQ(cmdstr_split("a>b^c", ">^", false), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(cmdstr_split("", "|", true), Pieces{});
    EXPECT_EQ(cmdstr_split("abc", "", true), Pieces{"abc"});

    char buf[8];
    cmdstr_writer_t w{buf, sizeof(buf), 0};
    EXPECT_EQ(cmdstr_appendf(&w, "%s", "abcd"), 4u);
    // The writer goes on counting past the end: 4 + 6 = 10, then 12, while the buffer stays at its
    // first seven characters. The total therefore tells a caller how much room the text needed.
    EXPECT_EQ(cmdstr_appendf(&w, "%d", 123456), 10u);
    EXPECT_STREQ(buf, "abcd123");
    EXPECT_EQ(cmdstr_appendf(&w, "xy"), 12u);
    EXPECT_STREQ(buf, "abcd123");
}

} // namespace
