// Known answers for the test firmware's window, written out by hand from the
// test firmware's layout and never taken from the header under test.
#include "sharc/TestWindowLayout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace sharc::testfw;

// The unscoped MailboxStatus values convert to these 64-bit fields implicitly; a scoped enum would
// need a cast in its rows. The unnamed namespace keeps this type apart from a Known in another
// test file.
struct Known {
    std::string field;
    std::uint64_t actual;
    std::uint64_t expected;
};

void expectAll(const std::vector<Known> &rows) {
    for (const auto &row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.field;
}

// The mailbox size is 20 + 304 = 324, with nothing behind the block, so mailbox B ends at 7224 +
// 324 = 7548, the structure size.
TEST(TestWindowLayout, ArmWordsAndMailboxes) {
    expectAll({
        {"structure size", kStructSize, 7548},
        {"component mask", off::kComponentMask, 4},
        {"constant 4", off::kConstFour, 8},
        {"Dante fitted", off::kDantePresent, 12},
        {"board version", off::kBoardInfo, 16},
        {"ARM ready", off::kArmReady, 20},
        {"I/O board type", off::kIoBoardType, 24},
        {"I/O board version", off::kIoBoardVersion, 28},
        {"mailbox A", off::kMailboxA, 2724},
        {"mailbox B", off::kMailboxB, 7224},
        {"mailbox size", mbox::kSize, 324},
        {"mailbox status", mbox::kStatus, 0},
        {"mailbox channel", mbox::kChannel, 4},
        {"mailbox direction", mbox::kDirection, 8},
        {"mailbox reserved", mbox::kReserved, 12},
        {"mailbox stage", mbox::kStage, 16},
        {"mailbox block", mbox::kBlock, 20},
        {"status posted", kPosted, 1},
        {"status done", kDone, 2},
        {"status error", kError, 3},
        {"stage 0 mailbox", mailboxOf(0), 2724},
        {"stage 1 mailbox", mailboxOf(1), 7224},
        {"stage 2 mailbox", mailboxOf(2), 2724},
        {"stage 3 mailbox", mailboxOf(3), 2724},
    });
}

// Core 2's words lie 5072 bytes behind core 1's: load 36 + 5072 = 5108, statistics 208 + 5072 =
// 5280.
TEST(TestWindowLayout, CoreWords) {
    const auto &c1 = kCoreFields[0];
    const auto &c2 = kCoreFields[1];
    expectAll({
        {"core 1 load", c1.load, 36},
        {"core 1 status", c1.status, 44},
        {"core 1 state", c1.state, 48},
        {"core 1 log present", c1.logPresent, 56},
        {"core 1 time low", c1.logTimeLow, 60},
        {"core 1 time high", c1.logTimeHigh, 64},
        {"core 1 severity", c1.logSeverity, 68},
        {"core 1 text", c1.logText, 72},
        {"core 1 statistics", c1.statistics, 208},
        {"core 2 load", c2.load, 5108},
        {"core 2 status", c2.status, 5116},
        {"core 2 state", c2.state, 5120},
        {"core 2 log present", c2.logPresent, 5128},
        {"core 2 time low", c2.logTimeLow, 5132},
        {"core 2 time high", c2.logTimeHigh, 5136},
        {"core 2 severity", c2.logSeverity, 5140},
        {"core 2 text", c2.logText, 5144},
        {"core 2 statistics", c2.statistics, 5280},
    });
    // Comparing whole vectors covers length and order as well as the values. kClearedAtMapping
    // holds plain numbers, not references to kCoreFields, so a moved core word has to be changed
    // in both.
    const std::vector<std::size_t> cleared(kClearedAtMapping.begin(), kClearedAtMapping.end());
    // The parentheses around the expected vector keep the macro from splitting its braces at the
    // commas.
    EXPECT_EQ(cleared, (std::vector<std::size_t>{5124, 52, 48, 5120, 20, 200, 5272}));
}

// Expected offsets are base + stride * index + word: AGC input 15 is 232 + 24 * 15 = 592, zone 1
// trigger 0 is 5308 + 60 + 28 = 5396. Zone 31's paging word at 7220 ends at 7224, where mailbox B
// begins.
TEST(TestWindowLayout, AgcAndZoneRecords) {
    expectAll({
        {"AGC input 0 gain", agcOffset(0) + agc::kGain, 232},
        {"AGC input 15 gain", agcOffset(15) + agc::kGain, 592},
        {"AGC input 1 active words", agcOffset(1) + agc::kActive1, 264},
        {"AGC input 1 second active word", agcOffset(1) + agc::kActive2, 268},
        {"zone 0 priority state 0", zoneOffset(0) + zone::kPriorityState, 5308},
        {"zone 0 priority state word 5", zoneOffset(0) + zone::kPriorityState4, 5328},
        {"zone 1 trigger 0 (word 7)", zoneOffset(1) + zone::kTrigger, 5396},
        {"zone 31 paging active (word 13)", zoneOffset(31) + zone::kPagingActive, 7220},
    });
}

} // namespace
