// The request processor against a small fake property set: what leaves, in
// which order, with which status, and what never reaches the store.
#include "LogCapture.hpp"
#include "ProcessorFake.hpp"

#include <command/cmdstr.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// Bitwise CRC-32 with the reflected polynomial, an all-ones start and a final inversion. It calls
// nothing from the library, so an error in the library's own checksum cannot hide in the expected
// value.
uint32_t refCrc32(const std::string &s) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : s) {
        crc ^= c;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The records of a sent message as (address, code, list bytes).
std::vector<cmd_record_t> records(const cmd_msg_t &msg) {
    std::vector<cmd_record_t> out;
    const uint8_t *cursor = msg.cmdList;
    uint32_t remaining = msg.cmdListLen;
    cmd_record_t r;
    while (cmd_readRecord(&cursor, &remaining, &r) == eErr_flag_ok)
        out.push_back(r);
    // The loop stops at the first record that cannot be read, whether at the end or at a broken
    // one. Nothing remaining shows that it was the end.
    EXPECT_EQ(remaining, 0u) << "a message holds whole records only";
    return out;
}

// Reads the status out of a refusal record: a six-byte list with the 16-bit status, high byte
// first, at offset 4. 404 is stored there as 01 94.
uint16_t statusOf(const cmd_record_t &r) {
    EXPECT_EQ(r.paramListLen, 6);
    EXPECT_EQ(r.paramList[0], 0);
    EXPECT_EQ(r.paramList[1], 1);
    EXPECT_EQ(r.paramList[3], 2);
    return cmd_getBe16(r.paramList + 4);
}

class ProcessorTest : public LogCaptureTest {
protected:
    ProcessorTest() {
        // Zones 0 to 31 exist and start at the lower limit. Tests use higher zone numbers for
        // properties that do not exist.
        for (uint8_t z = 0; z < 32; ++z)
            props.volumes[zoneVolume(z)] = -9000;
    }
    void binary(const std::vector<uint8_t> &bytes) {
        cmd_handleMessage(props, false, bytes.data(), bytes.size(), &cfg);
    }
    // The size is passed along, so the line needs no terminator. Text runs use their own
    // configuration.
    void text(const std::string &line) {
        cmd_handleMessage(props, true, reinterpret_cast<const uint8_t *>(line.data()), line.size(), &textCfg);
    }
    FakeProperties props;
    // The 4 is the room kept free in each message, which the fill tests check as eCmd_cmdListMax -
    // 4.
    cmd_sendCfg_t cfg{0, true, 4, nullptr};
    cmd_sendCfg_t textCfg{0, true, 0, nullptr};
};

// The whole result is compared, not single bits: 17 is 16 + 1 and gives 400, neither 416 nor 404,
// and 8320 gives 400 although it contains 128. 1024 is a single flag without a status of its own
// and falls back to 400 as well.
TEST_F(ProcessorTest, StatusOfEveryResultFlag) {
    const struct {
        uint32_t result;
        uint16_t status;
    } rows[] = {{1, 404}, {2, 501}, {16, 416}, {128, 401}, {0x10000, 460}, {8320, 400}, {1024, 400}, {17, 400}};
    for (const auto &row : rows)
        EXPECT_EQ(cmd_resultStatus(row.result), row.status) << row.result;
    // The low byte of each status is the one-byte status some peers read.
    EXPECT_EQ(cmd_resultStatus(1) & 0xFF, 148);
    // 460 is 0x1CC, so its low byte is 0xCC, or 204; 404 is 0x194, which leaves 0x94, or 148.
    EXPECT_EQ(cmd_resultStatus(0x10000) & 0xFF, 204);
}

TEST_F(ProcessorTest, ShortMessageIsDroppedAndAnEmptyOneAnswersNothing) {
    std::vector<uint8_t> bytes = MsgBuilder(eCmd_msgKind_GET_REQ, 0, 0, 10).bytes();
    ASSERT_EQ(bytes.size(), 16u);
    // The header alone is 16 bytes, so 15 is the longest message that is still too short.
    binary(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15));
    EXPECT_TRUE(logged("bufLen >= eCmd_msgOffset_max"));
    // The bare header passes the length check but holds no record, so there is nothing to look up
    // or answer.
    binary(bytes);
    EXPECT_TRUE(props.sent.empty());
    EXPECT_EQ(props.gets, 0);
}

TEST_F(ProcessorTest, GetOfKnownAndUnknownGivesOneNakAndOneResponse) {
    props.volumes[zoneVolume(0)] = -1250;
    // Zone 40 does not exist. Number 77 differs from the builder's default 5, which proves that
    // the reply copies it from the request.
    binary(MsgBuilder(eCmd_msgKind_GET_REQ, 0, 0, 10, 77).get(zoneVolume(0)).get(zoneVolume(40)).bytes());
    ASSERT_EQ(props.sent.size(), 2u);
    // The response goes to the requester's collection, the refusal is sent.
    EXPECT_EQ(props.sent[0].how, "queue");
    EXPECT_EQ(props.sent[1].how, "send");
    const cmd_msg_t &rsp = props.sent[0].msg;
    EXPECT_EQ(cmd_msgKind(rsp.flags), eCmd_msgKind_GET_RSP);
    EXPECT_EQ(cmd_msgNumber(rsp.flags), 77);
    EXPECT_EQ(rsp.dstType, eCmd_deviceType_CLIENT);
    EXPECT_EQ(rsp.dstIndex, 3);
    EXPECT_EQ(rsp.srcType, FakeProperties::kOwnType);
    EXPECT_EQ(rsp.accessLevel, 0) << "GET_RSP carries level 0";
    auto rspRecords = records(rsp);
    ASSERT_EQ(rspRecords.size(), 1u);
    // The value sits at offset 4 of the list; the cast gives back its sign.
    EXPECT_EQ(static_cast<int16_t>(cmd_getBe16(rspRecords[0].paramList + 4)), -1250);

    const cmd_msg_t &nak = props.sent[1].msg;
    EXPECT_EQ(cmd_msgKind(nak.flags), eCmd_msgKind_GET_NAK);
    EXPECT_EQ(nak.accessLevel, 10) << "other answers copy the request's level";
    auto nakRecords = records(nak);
    ASSERT_EQ(nakRecords.size(), 1u);
    EXPECT_EQ(nakRecords[0].address, zoneVolume(40));
    EXPECT_EQ(statusOf(nakRecords[0]), 404);
}

// One request with one record for each outcome: taken, outside the limits, and missing. The level
// is 49, the highest still accepted from a message.
TEST_F(ProcessorTest, SetLeavesAsUpdateThenAckThenNak) {
    binary(MsgBuilder(eCmd_msgKind_SET_REQ, 0, 0, 49)
               .set(zoneVolume(1), -600)
               .set(zoneVolume(2), 100) // above the limit: refused by SET_REQ
               .set(zoneVolume(50), 0)  // no such property
               .bytes());
    ASSERT_EQ(props.sent.size(), 3u);
    EXPECT_EQ(props.sent[0].how, "update");
    EXPECT_EQ(cmd_msgKind(props.sent[1].msg.flags), eCmd_msgKind_SET_ACK);
    EXPECT_EQ(cmd_msgKind(props.sent[2].msg.flags), eCmd_msgKind_SET_NAK);
    EXPECT_EQ(cmd_msgNumber(props.sent[0].msg.flags), 5) << "the update carries the request's number";
    auto ack = records(props.sent[1].msg);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].address, zoneVolume(1));
    // The acknowledgement names the property without a value; the new value travels in the update.
    EXPECT_EQ(ack[0].paramListLen, 0);
    auto nak = records(props.sent[2].msg);
    ASSERT_EQ(nak.size(), 2u);
    // Refusals keep the order of the request: zone 2 is out of range, zone 50 is missing.
    EXPECT_EQ(statusOf(nak[0]), 416);
    EXPECT_EQ(statusOf(nak[1]), 404);
    EXPECT_EQ(props.volumes[zoneVolume(1)], -600);
    EXPECT_EQ(props.volumes[zoneVolume(2)], -9000);
    EXPECT_FALSE(props.lastClamp);
    EXPECT_EQ(props.lastLevel, 49);
    // The log counts zones from 0, as the addresses do.
    EXPECT_TRUE(logged("set Request failed: VOLUME          [ZONE(2), VOLUME(0)]"));
}

TEST_F(ProcessorTest, ForcedSetClampsAndInternalLevelIsRefusedBeforeTheStore) {
    // 100 lies above the upper limit of 0. SET_FRC passes clamp as true, so the store takes 0
    // instead of refusing.
    binary(MsgBuilder(eCmd_msgKind_SET_FRC, 0, 0, 10).set(zoneVolume(3), 100).bytes());
    EXPECT_TRUE(props.lastClamp);
    EXPECT_EQ(props.volumes[zoneVolume(3)], 0);

    // Drops the messages of the forced set, so that the size check below counts just the answer to
    // the second request.
    props.sent.clear();
    const int setsBefore = props.sets;
    // Level 50 is reserved for the device itself. The value -100 would be valid, so the level is
    // the sole reason for the refusal.
    binary(MsgBuilder(eCmd_msgKind_SET_REQ, 0, 0, 50).set(zoneVolume(4), -100).bytes());
    EXPECT_EQ(props.sets, setsBefore) << "level 50 from a message never reaches the store";
    EXPECT_EQ(props.volumes[zoneVolume(4)], -9000);
    EXPECT_TRUE(logged("VOLUME (0x200C0004) access level internal set on message coming from outside the device"));
    ASSERT_EQ(props.sent.size(), 1u);
    EXPECT_EQ(statusOf(records(props.sent[0].msg)[0]), 401);
}

// A 0 in the type or the index matches any device, and both parts have to match: index 2 fails in
// spite of the right type, and CLIENT fails in spite of index 0.
TEST_F(ProcessorTest, DestinationRule) {
    const struct {
        uint32_t type;
        uint16_t index;
        bool handled;
    } rows[] = {
        {0, 0, true},
        {FakeProperties::kOwnType, 0, true},
        {FakeProperties::kOwnType, FakeProperties::kOwnIndex, true},
        {0, FakeProperties::kOwnIndex, true},
        {eCmd_deviceType_CLIENT, 0, false},
        {FakeProperties::kOwnType, 2, false},
    };
    for (const auto &row : rows) {
        // Reset for each row, so the counts below belong to that row alone.
        props.gets = 0;
        props.sent.clear();
        binary(MsgBuilder(eCmd_msgKind_GET_REQ, row.type, row.index, 10).get(zoneVolume(0)).bytes());
        EXPECT_EQ(props.gets, row.handled ? 1 : 0) << row.type << "/" << row.index;
        EXPECT_EQ(props.sent.size(), row.handled ? 1u : 0u);
    }
}

// Each of the first three rows breaks one condition: settings not valid, addressed to one device
// type instead of all, level 50. The last row meets them all at the highest outside level.
TEST_F(ProcessorTest, UpdatesAreTakenOnlyWhenValidToAllAndFromOutsideLevels) {
    const struct {
        bool valid;
        uint32_t dstType;
        uint16_t level;
        size_t taken;
    } rows[] = {{false, 0, 0, 0}, {true, FakeProperties::kOwnType, 0, 0}, {true, 0, 50, 0}, {true, 0, 49, 1}};
    for (const auto &row : rows) {
        props.updates.clear();
        props.valid = row.valid;
        binary(MsgBuilder(eCmd_msgKind_SET_UPD, row.dstType, 0, row.level).set(zoneVolume(0), -5).bytes());
        EXPECT_EQ(props.updates.size(), row.taken);
    }
    EXPECT_EQ(props.sets, 0) << "an update never sets a property itself";
}

TEST_F(ProcessorTest, ManyGetsFillSeveralResponsesWithinTheReserve) {
    MsgBuilder builder(eCmd_msgKind_GET_REQ, 0, 0, 10);
    for (int i = 0; i < 32; ++i)
        builder.get(zoneVolume(static_cast<uint8_t>(i)));
    std::vector<uint8_t> bytes = builder.bytes();
    // Records of 14 bytes: a GET_REQ of 32 zones holds 256 bytes; repeat it
    // by asking several messages' worth at once through larger record runs.
    std::vector<uint8_t> big(bytes.begin(), bytes.begin() + 16);
    // Repeats the first 8-byte GET record (zone 0) until another would exceed eCmd_msgMax. The
    // 16-byte header can stay as it is, since the length of the record list follows from the
    // buffer size.
    while (big.size() + 8 <= eCmd_msgMax)
        big.insert(big.end(), bytes.begin() + 16, bytes.begin() + 24);
    binary(big);
    size_t total = 0;
    int messages = 0;
    for (const auto &s : props.sent) {
        ASSERT_EQ(s.how, "queue");
        // A response has to be closed before it eats into the reserve.
        EXPECT_LE(s.msg.cmdListLen, eCmd_cmdListMax - 4);
        total += records(s.msg).size();
        ++messages;
    }
    // Duplicates are not merged: each record asked for gets its own answer. An answer takes 14
    // bytes against 8 for the question, so a full request cannot be answered in one message.
    EXPECT_EQ(total, (big.size() - 16) / 8);
    EXPECT_GE(messages, 2);
}

TEST_F(ProcessorTest, RefusalsThatFillTheNakAreSentInPieces) {
    // A GET record is 8 bytes, its refusal 14: one request holds more
    // refusals than one answer can carry.
    MsgBuilder builder(eCmd_msgKind_GET_REQ, 0, 0, 10);
    // Runs through zones 100 to 199 and then 100 to 119 again, none of which exist. The request
    // takes 120 * 8 = 960 bytes, the refusals 120 * 14 = 1680.
    for (int i = 0; i < 120; ++i)
        builder.get(zoneVolume(static_cast<uint8_t>(100 + i % 100)));
    binary(builder.bytes());
    size_t entries = 0;
    for (const auto &s : props.sent) {
        EXPECT_EQ(cmd_msgKind(s.msg.flags), eCmd_msgKind_GET_NAK);
        EXPECT_LE(s.msg.cmdListLen, eCmd_cmdListMax - 4);
        entries += records(s.msg).size();
    }
    EXPECT_GT(props.sent.size(), 1u);
    EXPECT_EQ(entries, 120u) << "no refusal is lost for lack of room";
}

TEST_F(ProcessorTest, NothingLeavesBeforeTheApplicationRuns) {
    // The store still works in this state; what is held back is the direct sending, so the valid
    // set below is applied and its acknowledgement and refusal are not sent.
    props.running = false;
    binary(MsgBuilder(eCmd_msgKind_SET_REQ, 0, 0, 10).set(zoneVolume(1), -10).set(zoneVolume(90), 0).bytes());
    for (const auto &s : props.sent)
        EXPECT_NE(s.how, "send");
    EXPECT_EQ(props.volumes[zoneVolume(1)], -10);
}

// Covers the path that applies a stored list of records without a message header. The four records
// are one above the limit, one missing, one static and one valid, so each result can be told
// apart.
TEST_F(ProcessorTest, SetListAppliesWholeRecordsAndReportsTheCut) {
    MsgBuilder builder(eCmd_msgKind_SET_REQ, 0, 0, 0);
    builder.set(zoneVolume(5), 100).set(zoneVolume(77), -1).get(FakeProperties::kStatic).set(zoneVolume(6), -300);
    std::vector<uint8_t> bytes = builder.bytes();
    // Skips the 16-byte header; the parser expects records from the first byte.
    std::vector<uint8_t> list(bytes.begin() + 16, bytes.end());

    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    // Called without level and clamp, so the defaults apply: the internal level 50, which messages
    // may not use, and clamping.
    EXPECT_EQ(cmd_parseSetList(props, list.data(), list.size(), &sd), 0u)
        << "missing and static properties do not count as failures";
    EXPECT_EQ(props.volumes[zoneVolume(5)], 0) << "settings are clamped";
    EXPECT_EQ(props.volumes[zoneVolume(6)], -300);
    EXPECT_EQ(props.lastLevel, 50);
    EXPECT_TRUE(logged("VOLUME (0x200C004D) not executed ==> property does not exist (anymore)"));
    EXPECT_TRUE(logged("not executed ==> static access"));
    // The parser has to close each update level it opens, or the collected update would never
    // leave.
    EXPECT_EQ(sd.updData.nesting, 0u);

    std::vector<uint8_t> cut = list;
    // The list has 14 + 14 + 8 + 14 = 50 bytes and is cut to 41: three whole records and 5 bytes
    // of the fourth.
    cut.resize(list.size() - 14 + 5); // the last record (14 bytes) cut after 5
    props.volumes[zoneVolume(5)] = -9000;
    cmd_sendData_t sd2{};
    sd2.updData.cfg.withUpdate = true;
    EXPECT_EQ(cmd_parseSetList(props, cut.data(), cut.size(), &sd2), 32u);
    // Records ahead of the cut are applied all the same, so a failing result does not mean that
    // nothing changed.
    EXPECT_EQ(props.volumes[zoneVolume(5)], 0);

    std::vector<uint8_t> lying = list;
    // A record starts with a 4-byte address and a 2-byte code, so byte 6 belongs to the list
    // length. This error returns 16, while a list that ends inside a record returns 32.
    lying[6] = 0x7F; // first record claims a list longer than the buffer
    cmd_sendData_t sd3{};
    sd3.updData.cfg.withUpdate = true;
    EXPECT_EQ(cmd_parseSetList(props, lying.data(), lying.size(), &sd3), 16u);

    // Strict: a value outside its limits is refused, not clamped, and counts.
    props.volumes[zoneVolume(5)] = -9000;
    cmd_sendData_t sd4{};
    // The result holds just the flag for zone 5, because the missing and static records still do
    // not count.
    EXPECT_EQ(cmd_parseSetList(props, list.data(), list.size(), &sd4, 50, false), uint32_t(eErr_flag_invalid));
    EXPECT_FALSE(props.lastClamp);
    EXPECT_EQ(props.volumes[zoneVolume(5)], -9000);
    EXPECT_EQ(props.volumes[zoneVolume(6)], -300);
}

TEST_F(ProcessorTest, TextGetAnswersOneLineWithItsCrc) {
    props.volumes[zoneVolume(0)] = -1250;
    text("#|VORN_F|CLIENT|GET_REQ^ZONE>1>VOLUME>1^VOLUME||U|\r\n");
    ASSERT_EQ(props.sent.size(), 1u);
    const std::string &line = props.sent[0].text;
    // The checksum covers everything after the # up to and including the | in front of it. Values
    // are stored in hundredths, so -1250 is written as -12.50.
    const std::string covered = "|CLIENT|VORN_F>1|GET_RSP^ZONE>1>VOLUME>1^VOLUME|-12.50|";
    // Eight hex digits and the terminator.
    char crc[9];
    std::snprintf(crc, sizeof(crc), "%08X", refCrc32(covered));
    EXPECT_EQ(line, "#" + covered + crc + "|\r\n");
}

TEST_F(ProcessorTest, TextSetThenReadBackAndEchoForAnotherDevice) {
    // Zone 2 in the text is zone 1 in the store, and -3.5 becomes -350.
    text("#|VORN_F|CLIENT|SET_REQ^ZONE>2>VOLUME>1^VOLUME|-3.5|U|\r\n");
    EXPECT_EQ(props.volumes[zoneVolume(1)], -350);
    EXPECT_EQ(props.lastLevel, 10) << "text commands carry level 10";
    // The answer line leaves first; the update when the level closes.
    ASSERT_EQ(props.sent.size(), 2u);
    EXPECT_NE(props.sent[0].text.find("|-3.50|"), std::string::npos) << props.sent[0].text;
    EXPECT_EQ(props.sent[1].how, "update");

    props.sent.clear();
    props.gets = props.sets = 0;
    // Addressed to another device type, the set is answered with its own argument, written with
    // two decimals. The stored -350 plays no part.
    text("#|VOICE_FILE_PLAYER|CLIENT|SET_REQ^ZONE>2>VOLUME>1^VOLUME|-1|U|\r\n");
    EXPECT_EQ(props.gets + props.sets, 0) << "a text for another device never touches the store";
    ASSERT_EQ(props.sent.size(), 1u);
    // rfind with position 0 tests whether the line starts with this text; the checksum after it is
    // left out.
    EXPECT_EQ(props.sent[0].text.rfind("#|CLIENT|VORN_F>1|GET_RSP^ZONE>2>VOLUME>1^VOLUME|-1.00|", 0), 0u)
        << props.sent[0].text;
}

TEST_F(ProcessorTest, RefusedTextSetAnswersNothingAndLogsPropertyAndReason) {
    // Above the limit, and a property the store does not have: no answer
    // line, one log line each; a SET that is taken logs nothing.
    text("#|VORN_F|CLIENT|SET_REQ^ZONE>3>VOLUME>1^VOLUME|1|U|\r\n");
    text("#|VORN_F|CLIENT|SET_REQ^ZONE>51>VOLUME>1^VOLUME|0|U|\r\n");
    // Arguments go to the group's zones in order: zone 0 takes -10, and zone 1 gets 1, which is
    // above the limit.
    text("#|VORN_F|CLIENT|SET_REQ^ALL_ZONES^VOLUME|-10^1|U|\r\n");
    // The group command may still answer, so the test rules out lines that name the refused zones
    // instead of expecting no lines.
    for (const auto &sent : props.sent)
        EXPECT_TRUE(sent.text.find("ZONE>3>") == std::string::npos && sent.text.find("ZONE>51>") == std::string::npos)
            << sent.text;
    EXPECT_TRUE(logged("text set Request refused: VOLUME          [ZONE(2), VOLUME(0)]: 416 invalid value"));
    EXPECT_TRUE(logged("text set Request refused: VOLUME          [ZONE(50), VOLUME(0)]: 404 no such property"));
    EXPECT_TRUE(logged("text set Request refused: VOLUME          [ZONE(1), VOLUME(0)]: 416 invalid value"))
        << "the refused argument of a group";
    // Counting exactly three shows that neither the accepted zone 0 nor the zones without an
    // argument logged a refusal.
    const auto all = lines();
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(),
                      [](const std::string &l) { return l.find("text set Request refused") != std::string::npos; }),
        3)
        << ::testing::PrintToString(all);
}

// Arguments are matched by position: x uses up zone 1's turn, so -20 still lands on zone 2. Zones
// past the last argument answer with their present value.
TEST_F(ProcessorTest, TextGroupSetsInOrderAndAnswersEveryAddress) {
    text("#|VORN_F|CLIENT|SET_REQ^ALL_ZONES^VOLUME|-10^x^-20|U|\r\n");
    EXPECT_EQ(props.volumes[zoneVolume(0)], -1000);
    EXPECT_EQ(props.volumes[zoneVolume(1)], -9000) << "an argument that does not convert is skipped";
    EXPECT_EQ(props.volumes[zoneVolume(2)], -2000);
    ASSERT_EQ(props.sent.size(), 2u);
    EXPECT_EQ(props.sent[1].how, "update");
    const std::string &line = props.sent[0].text;
    EXPECT_NE(line.find("GET_RSP^ALL_ZONES^VOLUME|-10.00^-90.00^-20.00^-90.00^"), std::string::npos) << line;
    // Starts at 1 because n values have n - 1 separators: 31 carets after the first VOLUME| mean
    // 32 values.
    size_t texts = 1;
    for (char c : line.substr(line.find("VOLUME|")))
        texts += c == '^';
    EXPECT_EQ(texts, 32u);

    props.sent.clear();
    text("#|VORN_F|CLIENT|GET_REQ^ALL_GPIO^VOLUME||U|\r\n");
    EXPECT_TRUE(props.sent.empty()) << "ALL_GPIO is a group of GPO_ENABLE only";
}

// Goes from an empty text through missing fields and a missing # to a line with the right
// separators but unknown names. sent is not cleared between texts, so one stray answer would also
// fail the rows after it.
TEST_F(ProcessorTest, GarbageTextAnswersNothing) {
    for (const std::string t : {"", "#", "#|||||", "hello\r\n", "#|ABC|DEF|X|a|U|\r\n"}) {
        text(t);
        EXPECT_TRUE(props.sent.empty()) << t;
    }
}

} // namespace
