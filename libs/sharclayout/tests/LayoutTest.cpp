// Known answers for the shared window: every offset and value the DSP
// firmware relies on, written out by hand from the DSP firmware's layout and
// never taken from the header under test. The simulated cores use the same
// header, so a wrong number would otherwise be agreed on by both sides.
#include "sharc/CheckValue.hpp"
#include "sharc/McdataLayout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace sharc;

// Both numbers are widened to 64 bits so that addresses, offsets and 32-bit handshake values share
// one type. Braces reject narrowing, so an expected value computed at run time has to be unsigned,
// as the loop variables below are.
struct Known {
    std::string field;
    std::uint64_t actual;
    std::uint64_t expected;
};

// EXPECT_EQ lets the loop go on after a wrong row, so one run lists the mismatches of the whole
// table. The failure location is the same line for each row; the streamed field name tells them
// apart.
void expectAll(const std::vector<Known> &rows) {
    for (const auto &row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.field;
}

TEST(SharcLayout, WindowAndArmFields) {
    expectAll({
        {"window physical address", kWindowPhysAddress, 0x20080000},
        {"window size", kWindowSize, 8192},
        {"checkParamSize value", kStructSize, 7668},
        {"parameter block size", kBlockSize, 304},
        {"checkParamSize", off::kCheckParamSize, 0},
        {"board variant", off::kBoardVariant, 4},
        {"constant 4", off::kConstFour, 8},
        {"Dante present", off::kDantePresent, 12},
        {"board information", off::kBoardInfo, 16},
        {"ARM ready", off::kArmReady, 20},
        {"I/O board type", off::kIoBoardType, 24},
        {"I/O board version", off::kIoBoardVersion, 28},
        {"core 1 zeroed word", off::kCore1Zeroed, 200},
        {"core 2 zeroed word", off::kCore2Zeroed, 5388},
    });
}

// Core 2's words repeat core 1's arrangement 5188 bytes further on: load 36 + 5188 = 5224,
// interrupts 212 + 5188 = 5400. Each event text ends where that core's zeroed word begins: 72 +
// 128 = 200 and 5260 + 128 = 5388.
TEST(SharcLayout, CoreFields) {
    const CoreFields &c1 = kCoreFields[0];
    const CoreFields &c2 = kCoreFields[1];
    expectAll({
        {"core 1 load", c1.load, 36},
        {"core 1 LED state", c1.ledState, 44},
        {"core 1 state", c1.state, 48},
        {"core 1 command", c1.command, 52},
        {"core 1 event pending", c1.eventPending, 56},
        {"core 1 cycle low", c1.cycleLow, 60},
        {"core 1 cycle high", c1.cycleHigh, 64},
        {"core 1 severity", c1.severity, 68},
        {"core 1 event text", c1.text, 72},
        {"core 1 dropped frames", c1.dropped, 208},
        {"core 1 interrupts", c1.interrupts, 212},
        {"core 2 load", c2.load, 5224},
        {"core 2 LED state", c2.ledState, 5232},
        {"core 2 state", c2.state, 5236},
        {"core 2 command", c2.command, 5240},
        {"core 2 event pending", c2.eventPending, 5244},
        {"core 2 cycle low", c2.cycleLow, 5248},
        {"core 2 cycle high", c2.cycleHigh, 5252},
        {"core 2 severity", c2.severity, 5256},
        {"core 2 event text", c2.text, 5260},
        {"core 2 dropped frames", c2.dropped, 5396},
        {"core 2 interrupts", c2.interrupts, 5400},
        {"event text size", kEventTextSize, 128},
        {"core running state", kCoreRunning, 3},
        {"core start command", kCoreCommandStart, 7},
    });
}

// Indices 0 to 7 are the line channels and 8 to 15 the Flex channels of one continuous run: 252 +
// 24 * 8 = 444 for inputs, 2464 + 4 * 8 = 2496 for outputs. Each half has its own base here, so a
// shift starting at index 8 is caught.
TEST(SharcLayout, SignalLevels) {
    std::vector<Known> rows;
    for (unsigned i = 0; i < 8; ++i) {
        std::string n = std::to_string(i);
        rows.push_back({"line input " + n, inputLevelOffset(i), 252 + 24 * i});
        rows.push_back({"Flex input " + n, inputLevelOffset(8 + i), 444 + 24 * i});
        rows.push_back({"line output " + n, outputLevelOffset(i), 2464 + 4 * i});
        rows.push_back({"Flex output " + n, outputLevelOffset(8 + i), 2496 + 4 * i});
    }
    expectAll(rows);
}

// Stage 1 alone maps to mailbox 1; stages 0, 2 and 3 share mailbox 0. The block at 20 plus its 304
// bytes gives 324, where the check value lies, and 4 more bytes give the size 328.
TEST(SharcLayout, Mailboxes) {
    expectAll({
        {"mailbox 0", off::kMailbox0, 2836},
        {"mailbox 1", off::kMailbox1, 7340},
        {"mailbox of stage 0", mailboxOffset(mailboxOfStage(0)), 2836},
        {"mailbox of stage 1", mailboxOffset(mailboxOfStage(1)), 7340},
        {"mailbox of stage 2", mailboxOffset(mailboxOfStage(2)), 2836},
        {"mailbox of stage 3", mailboxOffset(mailboxOfStage(3)), 2836},
        {"highest stage", kMaxStage, 3},
        {"mailbox size", mbox::kSize, 328},
        {"handshake", mbox::kHandshake, 0},
        {"channel", mbox::kChannel, 4},
        {"direction", mbox::kDirection, 8},
        {"zero word", mbox::kZero, 12},
        {"stage", mbox::kStage, 16},
        {"parameter block", mbox::kBlock, 20},
        {"check value", mbox::kCheck, 324},
        {"mailbox 1 ends with the structure", off::kMailbox1 + mbox::kSize, 7668},
        {"handshake idle", kHandshakeIdle, 0},
        {"handshake posted", kHandshakePosted, 0x55555555},
        {"handshake done", kHandshakeDone, 0x5AAAAAAA},
        {"handshake error", kHandshakeError, 3},
        {"check of a get", kGetCheck, 0xDEADDEAD},
        {"direction set", kDirSet, 0},
        {"direction get", kDirGet, 1},
    });
}

TEST(SharcLayout, ZoneWords) {
    std::vector<Known> rows{{"zone count", kZoneCount, 32}};
    // Zone 0 checks the bases, zone 1 the stride and zone 31 the upper end: its paging value lies
    // at 5476 + 60 * 31 = 7336, and that word ends at 7340, exactly where mailbox 1 begins.
    for (unsigned z : {0u, 1u, 17u, 31u}) {
        std::string n = std::to_string(z);
        rows.push_back(
            {"voice file active, zone " + n, off::kZoneVoiceFileActive + off::kZoneStride * z, 5472 + 60 * z});
        rows.push_back({"paging value, zone " + n, off::kZonePagingValue + off::kZoneStride * z, 5476 + 60 * z});
    }
    expectAll(rows);
}

// Spot checks of three entries, not a run over data. Index 255 is the highest that one byte can
// select.
TEST(SharcLayout, CheckValueTable) {
    expectAll({
        {"T[1]", detail::kCrcTable[1], 0x1021},
        {"T[2]", detail::kCrcTable[2], 0x2042},
        {"T[255]", detail::kCrcTable[255], 0x1EF0},
    });
}

} // namespace
