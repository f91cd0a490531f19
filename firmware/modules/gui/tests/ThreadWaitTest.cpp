// A page's wait inside a screen thread lasts its full time.
#include "gui/gui.hpp"
#include "utilities/testing/EarlyWaits.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// In slices of the poll time, the last slice is measured against a deadline
// at the clock's own resolution, not against a start reading truncated to
// whole milliseconds.
TEST(ScreenThreadWait, AWaitInSlicesLastsItsFullTime) {
    GUI_setPollMs(1);
    constexpr auto kWait = 10ms;
    int completed = 0;
    const orvex::testing::EarlyWaits seen = orvex::testing::countEarlyWaits(
        100, kWait, [&] { completed += GUI_threadWait(nullptr, uint32_t(kWait.count())); });
    EXPECT_EQ(completed, 100) << "no wait was stopped";
    EXPECT_EQ(seen.early, 0) << "shortest wait " << seen.shortestMs() << " ms";
}

} // namespace
