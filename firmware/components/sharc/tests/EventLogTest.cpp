/*
 * Pins the text and level of event log lines, and follows a core's event from the simulated core
 * through the window to a time on the ARM's clock. postEvent fills a core's single event slot,
 * takeCoreEvent empties it, and CoreEventClock turns the cycle count into a time.
 */
#include "DspHarness.hpp"
#include "sharc/Mcdata.hpp"

#include <gtest/gtest.h>

namespace {

using namespace sharc;

TEST(EventLog, LineFormatCutsTheTextAndResetsTheTerminal) {
    EXPECT_EQ(formatEvent(1234, "ARM", "Multi-Core event logger enabled"),
              "[    1234] ARM: Multi-Core event logger enabled\x1b[0m");
    const std::string longText(300, 'x');
    // The number is padded to eight places and the text stops at 127 characters, but the terminal
    // reset still follows the cut.
    EXPECT_EQ(formatEvent(5, "SH1", longText), "[       5] SH1: " + std::string(127, 'x') + "\x1b[0m");
}

TEST(EventLog, SeverityChoosesTheLevel) {
    // Severities 1 to 5 skip level 5, and values outside that range give 8.
    const std::pair<std::uint32_t, int> cases[] = {{1, 7}, {2, 6}, {3, 4}, {4, 3}, {5, 2}, {0, 8}, {6, 8}};
    for (auto [severity, level] : cases)
        EXPECT_EQ(eventLevel(severity), level) << severity;
}

TEST(EventLog, ShutdownTimeoutsAreTwoErrorLines) {
    sharctest::LogCapture log;
    MCDATA_logShutdownTimeouts();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_NE(lines[0].text.find("ARM: SHARC0 wait for shutdown timeout\x1b[0m"), std::string::npos);
    EXPECT_NE(lines[1].text.find("ARM: SHARC1 wait for shutdown timeout"), std::string::npos);
}

TEST(EventLog, CoreEventIsTakenOnceAndTimedFromItsCycleCounter) {
    sharctest::Memory memory;
    const Window window = memory.window();
    simsharc::SharcCores cores(window);

    ASSERT_TRUE(cores.postEvent(1, 4, "overload", 2000));
    EXPECT_FALSE(cores.postEvent(1, 2, "second", 2001)); // the first one still waits

    CoreEvent event;
    ASSERT_TRUE(takeCoreEvent(window, 1, event));
    EXPECT_EQ(event.severity, 4u);
    EXPECT_EQ(event.text, "overload");
    // The simulated core counts 500000 cycles per millisecond, so 2000 ms give 1000000000.
    EXPECT_EQ(event.cycles, 2000u * 500000u);
    EXPECT_FALSE(takeCoreEvent(window, 1, event)); // pending word cleared
    EXPECT_FALSE(takeCoreEvent(window, 0, event));

    // The first event of a core fixes the offset to the ARM's clock; later
    // events advance with the core's cycles.
    CoreEventClock clock;
    EXPECT_EQ(clock.timeOf(1, event.cycles, 700), 350000);
    // Only the cycles count now: 500000000 / 1000 adds 500000, and the 9999 is ignored. The first
    // call gave 700 * 500.
    EXPECT_EQ(clock.timeOf(1, event.cycles + 500000000ull, 9999), 350000 + 500000);
    EXPECT_EQ(clock.timeOf(0, 0, 10), 5000); // each core has its own offset
}

} // namespace
