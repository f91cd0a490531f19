/*
 * Checks how a block received from a client becomes an IPC message. Text blocks go through
 * comm_textDestination alone and then through comm_buildForward, which also takes binary blocks,
 * caps their level and copies the client reference into the message context. The last test calls
 * comm_dispatch with no IPC client set up and looks at the result codes. Checksums for the text
 * cases are computed here, so the expected values do not depend on the code under test.
 */
#include "Dispatcher.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The device number sits above a 16-bit low part, giving 0x011604010001. The cast comes before the
// shift because the result needs more than 32 bits.
constexpr IpcAddress kVornF1 = (IpcAddress{0x01160401} << 16) + 1;

// CRC-16/ARC, bit by bit (independent of the tables under test).
uint16_t crc16arc(const std::string &s) {
    // This variant starts at 0, takes the low bit first and has no final inversion. The shifts
    // promote to int, hence the casts back to 16 bits.
    uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Starts from all ones and inverts at the end, unlike the 16-bit sum above; for empty input the
// two cancel out and the result is 0.
uint32_t crc32std(const std::string &s) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : s) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The covered text runs from the first | up to and including the | before the digits. The leading
// # and the closing | with its line feed stay outside the sum, so they are added only after it is
// computed.
std::string withCrc16(const std::string &covered, bool lower = false) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), lower ? "%04x" : "%04X", crc16arc(covered));
    return "#" + covered + hex + "|\n";
}

TEST(Dispatcher, TextDestination) {
    const std::string get = "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\n";
    const std::string covered = "|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||";
    char crc32[16];
    std::snprintf(crc32, sizeof(crc32), "%08X", crc32std(covered));
    struct Case {
        const char *name;
        std::string block;
        IpcAddress destination;
    };
    // Destination 0 means the block cannot be routed. Where a block holds several commands, a
    // well-formed but unroutable first one settles the result as 0, while one that runs into the
    // next # without its line feed is passed over and the following command decides. In that row
    // get.substr(1) drops the # which the literal before it already supplies. Index 256 gives 0
    // just as index 0 does.
    std::vector<Case> cases = {
        {"routable GET", get, kVornF1},
        {"carriage return before the line feed", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\r\n", kVornF1},
        {"GET with numeric arguments", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN|1^2.5|U|\n", kVornF1},
        {"GET with a word argument", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN|x|U|\n", 0},
        {"SET of GAIN is not routable", "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1^GAIN|-10|U|\n", 0},
        {"SET of VOLUME is", "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1^VOLUME|-10|U|\n", kVornF1},
        {"SET of MUTE", "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1^MUTE|TRUE|U|\n", kVornF1},
        {"MIXER pairs", "#|VORN_F>1|CLIENT|SET_FRC^ZONE>1^MIXER|1>0.5^2>-3|U|\n", kVornF1},
        {"MIXER index 0", "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1^MIXER|0>0.5|U|\n", 0},
        {"four-part address", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1>GAIN>2^GAIN||U|\n", kVornF1},
        {"four-part index 256 counts as 0", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>256>GAIN>2^GAIN||U|\n", 0},
        {"index 0", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>0^GAIN||U|\n", 0},
        {"no line feed", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|", 0},
        {"lower-case u", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||u|\n", 0},
        {"only #", "#", 0},
        {"only ##", "##", 0},
        {"free form decides before a routable command", "#|a|b|c|d|U|\n" + get, 0},
        {"broken command before a routable one", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|#" + get.substr(1), kVornF1},
        {"CRC-16 upper case", withCrc16(covered), kVornF1},
        {"CRC-16 lower case", withCrc16(covered, true), kVornF1},
        {"CRC-16 mismatch", "#" + covered + "0000|\n", 0},
        {"CRC-32", "#" + covered + crc32 + "|\n", kVornF1},
        {"three hex digits", "#" + covered + "ABC|\n", 0},
        {"unknown device", "#|NOPE>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\n", 0},
        {"command this build does not know", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^AEC_MODE||U|\n", 0},
        {"eight fields", "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\n|\n", 0},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(comm::comm_textDestination(tc.block), tc.destination) << tc.name;
}

// Every field set here is non-zero, so a field lost on the way into the message context shows up
// in the byte comparison of the next test.
client_ref_t sampleRef() {
    client_ref_t ref{};
    ref.origin = eClient_tcp;
    ref.slot = 3;
    ref.serverHandle = 77;
    ref.clientHandle = 77;
    ref.peerIp = 0x0A000002;
    ref.peerPort = 40000;
    ref.socket = 9;
    return ref;
}

TEST(Dispatcher, TextBlockIsForwardedWholeAsTextWithTheReference) {
    // The command line is 42 bytes long, so the block has 2042 bytes and the payload must be cut
    // at 1400. The destination still comes from the command at the front.
    std::string block = "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\n" + std::string(2000, 'x');
    ipc_msg_t msg;
    client_ref_t ref = sampleRef();
    ASSERT_EQ(comm::comm_buildForward(ref, reinterpret_cast<const uint8_t *>(block.data()), block.size(), msg), 0u);
    EXPECT_EQ(msg.type, uint32_t{eIpcMsg_text});
    EXPECT_EQ(msg.length, 1400u);
    EXPECT_EQ(msg.destination, kVornF1);
    EXPECT_EQ(msg.source, comm::kOwnAddress);
    EXPECT_EQ(std::memcmp(msg.payload, block.data(), 1400), 0);
    EXPECT_EQ(std::memcmp(msg.context, &ref, sizeof(ref)), 0);
    // msg was not initialised by the test, so zeros after the reference show that
    // comm_buildForward clears the rest of the context itself.
    for (size_t i = sizeof(ref); i < sizeof(msg.context); ++i)
        ASSERT_EQ(msg.context[i], 0) << i;
}

// Builds a 20-byte header followed by 8 bytes per record. Bytes 4 to 9 hold the destination,
// 0x01160402 and then 5, and bytes 16 and 17 hold the level, high byte first. The test below
// depends on these offsets.
std::vector<uint8_t> binaryBlock(uint16_t level, size_t records) {
    std::vector<uint8_t> b = {0x02,
                              0x00,
                              0x00,
                              0x00,
                              0x01,
                              0x16,
                              0x04,
                              0x02,
                              0x00,
                              0x05,
                              0x00,
                              0x02,
                              0x10,
                              0x00,
                              0x00,
                              0x00,
                              static_cast<uint8_t>(level >> 8),
                              static_cast<uint8_t>(level),
                              0x80,
                              0x00};
    for (size_t i = 0; i < records; ++i)
        b.insert(b.end(), {0x10, 0x01, 0x00, 0x01, 0x17, 0x70, 0x00, 0x00});
    return b;
}

TEST(Dispatcher, BinaryBlock) {
    struct Case {
        const char *name;
        std::vector<uint8_t> block;
        uint32_t result;
        uint16_t forwardedLevel;
    };
    auto wrongType = binaryBlock(10, 1);
    wrongType[1] = 1;
    // Levels up to 49 pass unchanged and anything higher is forwarded as 49, so 50 and 0xFFFF give
    // the same result. The last row carries a complete destination in its 10 bytes but is still
    // refused, because the 20-byte header is not whole.
    std::vector<Case> cases = {
        {"forwarded from byte 4", binaryBlock(10, 1), 0, 10},
        {"level 49 kept", binaryBlock(49, 0), 0, 49},
        {"internal level capped", binaryBlock(50, 1), 0, 49},
        {"highest level capped", binaryBlock(0xFFFF, 1), 0, 49},
        {"wrong idc type", wrongType, 16, 0},
        {"one byte", {0x02}, 16, 0},
        {"four bytes", {0x02, 0x00, 0x00, 0x00}, 16, 0},
        {"destination but no whole header", {0x02, 0x00, 0x00, 0x00, 0x01, 0x16, 0x04, 0x02, 0x00, 0x05}, 16, 0},
    };
    for (const auto &tc : cases) {
        ipc_msg_t msg;
        uint32_t r = comm::comm_buildForward(sampleRef(), tc.block.data(), tc.block.size(), msg);
        EXPECT_EQ(r, tc.result) << tc.name;
        // After a refusal msg may hold nothing meaningful, so its fields are not looked at.
        if (r != 0)
            continue;
        EXPECT_EQ(msg.type, uint32_t{eIpcMsg_data}) << tc.name;
        EXPECT_EQ(msg.length, tc.block.size() - 4) << tc.name;
        EXPECT_EQ(msg.destination, (IpcAddress{0x01160402} << 16) + 5) << tc.name;
        // The first four bytes of the block are not forwarded, so the level moves from bytes 16
        // and 17 to 12 and 13. Everything behind it must be unchanged, which is why payload offset
        // 14 is compared with block offset 18.
        EXPECT_EQ(msg.payload[12] << 8 | msg.payload[13], tc.forwardedLevel) << tc.name;
        EXPECT_EQ(std::memcmp(msg.payload + 14, tc.block.data() + 18, tc.block.size() - 18), 0) << tc.name;
    }
}

// A valid block yields 256 when there is no IPC client, but a block with a wrong second byte still
// yields 16: the format error is reported even though nothing could be sent anyway.
TEST(Dispatcher, WithoutIpcClientNothingIsSent) {
    std::string block = "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\n";
    EXPECT_EQ(comm_dispatch(sampleRef(), reinterpret_cast<const uint8_t *>(block.data()), block.size()), 256u);
    auto bin = binaryBlock(10, 0);
    bin[1] = 7;
    EXPECT_EQ(comm_dispatch(sampleRef(), bin.data(), bin.size()), 16u);
}

} // namespace
