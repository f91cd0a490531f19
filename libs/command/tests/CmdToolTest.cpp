// The command tool's conversions, and the tool program itself.

#include "CmdTool.hpp"

#include <command/command.hpp>

#include <gtest/gtest.h>

namespace {

// Pushes text lines, hex dumps and word notation through the tool's conversions and compares the
// results with exact bytes or text. The conversions return a bool and hand their result and error
// text back through pointers, so a refusal is checked by the return value and often by the error
// too. Bytes made by one conversion feed the next: an encoded line is decoded again, a framed line
// goes through the library's parser, and parsed records become a message that is then described.
// The first test also pins the 16-byte header in front of the records.
TEST(CmdToolTest, EncodesALineIntoMessageAndRecord) {
    cmdtool::Bytes out;
    std::string error;
    ASSERT_TRUE(cmdtool::encodeLine("#|VORN_F>1|CLIENT|SET_REQ^ZONE>4^ROUTE|1|U|\r\n", true, &out, &error)) << error;
    // Group ZONE, channel index 3, member 0: ROUTE value 1.
    EXPECT_EQ(cmdtool::toHex(out), "200000031389000500010001"
                                   "01");
    // With false the 16-byte header comes first. Its 32 hex digits read: destination type
    // 01160401, index 0001 from VORN_F>1, source type 00021000, index 0000, access level 000A,
    // flags 8000.
    ASSERT_TRUE(cmdtool::encodeLine("#|VORN_F>1|CLIENT|SET_REQ^ZONE>4^ROUTE|1|U|\r\n", false, &out, &error));
    EXPECT_EQ(cmdtool::toHex(out).substr(0, 32), "011604010001000210000000000A8000");

    // ROUTE needs a number, so x is refused, and the caller must get an error text with the
    // refusal.
    EXPECT_FALSE(cmdtool::encodeLine("#|VORN_F|CLIENT|SET_REQ^ZONE>4^ROUTE|x|U|\r\n", false, &out, &error));
    EXPECT_FALSE(error.empty());
}

TEST(CmdToolTest, DecodesBackToTheSameLine) {
    const std::string line = "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|-12.50|U|\r\n";
    cmdtool::Bytes bytes;
    std::string error, text;
    ASSERT_TRUE(cmdtool::encodeLine(line, false, &bytes, &error));
    ASSERT_TRUE(cmdtool::decodeToLines(bytes, false, &text, &error)) << error;
    // The check covers the text after # up to and including the bar before the check. The U of the
    // input line is not kept: decoding writes a CRC-32 in its place.
    const std::string body = "|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|-12.50|";
    // Eight hex digits and the terminating NUL need nine characters.
    char crc[9];
    std::snprintf(crc, sizeof(crc), "%08X", cmdstr_crc32(body.data(), body.size()));
    EXPECT_EQ(text, "#" + body + crc + "|\r\n");

    // MIXER values come back as element>gain items.
    ASSERT_TRUE(
        cmdtool::encodeLine("#|VORN_F|CLIENT|SET_REQ^ZONE>1>MIXER>1^MIXER|2>-3.5^5>1|U|\r\n", false, &bytes, &error));
    ASSERT_TRUE(cmdtool::decodeToLines(bytes, false, &text, &error));
    EXPECT_NE(text.find("|2>-3.50^5>1.00|"), std::string::npos) << text;

    // A run cut inside a record is an error, not a crash.
    bytes.pop_back();
    // The offset in the message counts from the start of the message, so the first record is at
    // 16, right behind the header.
    EXPECT_FALSE(cmdtool::decodeToLines(bytes, false, &text, &error));
    EXPECT_NE(error.find("malformed record at offset 16"), std::string::npos);
}

TEST(CmdToolTest, DumpsARunOfRecords) {
    cmdtool::Bytes run;
    // Spaces and the newline between digits are skipped. The second record's list length 000A is a
    // 4-byte parameter head plus the six bytes of Hall1 with its NUL, which the dump also shows as
    // quoted text.
    ASSERT_TRUE(cmdtool::fromHex("20200003 1389 0005 00010001 01\n"
                                 "00000000 0007 000A 00010006 48616C6C 3100",
                                 &run));
    std::string out, error;
    ASSERT_TRUE(cmdtool::dump(run, false, &out, &error)) << error;
    EXPECT_EQ(out, "0x20200003 ZONE>4>MIXER>1 ROUTE(5001) len 5\n"
                   "  op 0 tag 1 len 1: 01\n"
                   "0x00000000 NONE>1 NAME(7) len 10\n"
                   "  op 0 tag 1 len 6: 48 61 6C 6C 31 00 \"Hall1\"\n");
    // A lone digit does not make a byte, and z is not a hex digit.
    EXPECT_FALSE(cmdtool::fromHex("2", &run));
    EXPECT_FALSE(cmdtool::fromHex("zz", &run));
}

TEST(CmdToolTest, FramesALineWithItsCheck) {
    std::string out, error;
    // The line may come with its outer bars, as here, or without them, as in the crc32 call below.
    // The parser accepting the result shows that the check was computed over the right characters.
    ASSERT_TRUE(cmdtool::frameLine("|VORN_F|CLIENT|GET_REQ^ZONE>1^ROUTE||", "crc16", &out, &error));
    cmdstr_msg_t msg;
    cmdstr_parseGenerated(&msg, out.data(), out.size());
    EXPECT_EQ(msg.type, static_cast<uint32_t>(eCmdStr_type_single));
    ASSERT_TRUE(cmdtool::frameLine("VORN_F|CLIENT|GET_REQ^ZONE>1^ROUTE|1", "crc32", &out, &error));
    cmdstr_parseGenerated(&msg, out.data(), out.size());
    EXPECT_EQ(msg.type, static_cast<uint32_t>(eCmdStr_type_single));
    EXPECT_FALSE(cmdtool::frameLine("|a|b|c|d|", "md5", &out, &error));
}

TEST(CmdToolTest, RecordNotationBuildsOneMessage) {
    std::vector<cmd_record_t> records;
    std::string error;
    // A record is an address, a command name or number, then parameters as tag:type=value, with @
    // giving an operation other than 0. The word ; starts the next record of the same message.
    ASSERT_TRUE(cmdtool::parseRecords(
        {"0x00100003", "EVENT_DEFINITION", "1:text=Bell", "3:u8=1", "4:ref[]=0xFFFFFFFF/ACTION,0x00600103/15000",
         "5:u32=1740787200", ";", "0x00500003", "18003", "5@9:u8[]=1,7", "10:u32[]=28800", "2:i16=-2", "3:hex=00ff"},
        &records, &error))
        << error;
    ASSERT_EQ(records.size(), 2u);
    // Formatting turns values back into plain hex, so types are lost but bytes are not. Text gains
    // its NUL, and a reference is a 4-byte address and a 2-byte code: ACTION and 15000 both give
    // 3A98.
    EXPECT_EQ(cmdtool::formatRecord(records[0]),
              "0x00100003 EVENT_DEFINITION 1:hex=42656C6C00 3:hex=01 4:hex=FFFFFFFF3A98006001033A98 5:hex=67C24E00");
    EXPECT_EQ(cmdtool::formatRecord(records[1]),
              "0x00500003 ADD_RULESET 5@9:hex=0107 10:hex=00007080 2:hex=FFFE 3:hex=00FF");

    cmdtool::Bytes msg;
    ASSERT_TRUE(cmdtool::buildRequest(eCmd_msgKind_SET_FRC, 40, 0x1021300, 1, 0x21000, 7, records, &msg, &error));
    // Level 40 appears as 0028, and the last two bytes 6000 hold the SET_FRC kind with message
    // number 0.
    EXPECT_EQ(cmdtool::toHex(cmdtool::Bytes(msg.begin(), msg.begin() + 16)), "010213000001000210000007"
                                                                             "00286000");
    const std::string described = cmdtool::describeMessage(msg.data(), msg.size());
    EXPECT_EQ(described, "SET_FRC from CLIENT>7 to EVENT_HANDLER>1 level 40 ref 0\n  " +
                             cmdtool::formatRecord(records[0]) + "\n  " + cmdtool::formatRecord(records[1]) + "\n");
    // A run of records as a settings file holds the same bytes as the message body.
    EXPECT_EQ(cmdtool::recordsToBytes(records), cmdtool::Bytes(msg.begin() + 16, msg.end()));
}

TEST(CmdToolTest, RecordNotationRefusesWhatItCannotWrite) {
    const std::vector<std::vector<std::string>> bad = {
        {"0x1"},                                              // no code
        {"zzz", "NAME"},                                      // no address
        {"0x1", "NO_SUCH_CODE"},                              // unknown command
        {"0x1", "NAME", "1:u8=256"},                          // out of range
        {"0x1", "NAME", "1:f32=1"},                           // unknown type
        {"0x1", "NAME", "0:u8=1"},                            // tag 0 ends a list
        {"0x1", "NAME", "1:ref=0x5"},                         // a reference needs a code
        {"0x1", "NAME", "1:hex=abc"},                         // odd hex
        {"0x1", "NAME", "300@1:u8=1"},                        // operation byte
        {"0x1", "NAME", "1u8=1"},                             // no colon
        {"0x4", "NAME", "1:u32[]=" + std::string(2000, '1')}, // out of range number
    };
    for (const auto &words : bad) {
        std::vector<cmd_record_t> records;
        std::string error;
        // The last word is printed on failure because it tells most of the cases apart.
        EXPECT_FALSE(cmdtool::parseRecords(words, &records, &error)) << words.back();
        EXPECT_FALSE(error.empty());
    }
    std::string big = "1:u32[]=1";
    // The loop makes 401 numbers, which take 1604 data bytes, so the list overflows although each
    // single number is valid.
    for (int i = 0; i < 400; ++i) {
        big += ",1";
    }
    std::vector<cmd_record_t> records;
    std::string error;
    EXPECT_FALSE(cmdtool::parseRecords({"0x1", "NAME", big}, &records, &error));
    EXPECT_EQ(error, "parameters do not fit one record");
}

} // namespace
