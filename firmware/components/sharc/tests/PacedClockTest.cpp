// The mailbox clock paced by the simulated cores' passes, on a wall clock
// the test steps.
#include "sharc/PacedClock.hpp"
#include "sharc/McdataLayout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace sharc;

// Without a simulator, and once the loop stalled past the limit, the clock
// moves at least as far as the wall clock did.
TEST(PacedClock, FollowsTheWallClockWithoutASimulatorOrOnceTheLoopStalled) {
    struct Case {
        const char *name;
        std::optional<std::uint64_t> passes;
        unsigned stallMs;
    };
    for (const Case &c : {Case{"no simulator", std::nullopt, 0}, Case{"stalled loop", 1, 50}}) {
        SCOPED_TRACE(c.name);
        std::uint64_t wallUs = 5000000;
        PacedClock clock([&] { return c.passes; }, c.stallMs, [&] { return wallUs; });
        clock.pollPause();
        const std::uint64_t start = clock.nowMs();
        const std::uint64_t wallMs = 80;
        wallUs += wallMs * 1000;
        clock.pollPause();
        EXPECT_GE(clock.nowMs() - start, wallMs);
    }
}

TEST(PacedClock, StandsWhileTheCoresMakeNoPassAndMovesBoundedByTheirPasses) {
    std::optional<std::uint64_t> passes = 100;
    std::uint64_t wallUs = 5000000;
    PacedClock clock([&] { return passes; }, 0, [&] { return wallUs; });
    clock.pollPause();
    const std::uint64_t start = clock.nowMs();

    // Off a CPU: wall time goes, the passes do not.
    wallUs += 60000;
    for (int i = 0; i < 5; ++i)
        clock.pollPause();
    EXPECT_EQ(clock.nowMs(), start);

    // One pass after a long spell: one idle pause at most.
    passes = 101;
    clock.pollPause();
    const std::uint64_t afterOne = clock.nowMs();
    EXPECT_LE(afterOne - start, PacedClock::kIdlePauseUs / 1000);

    // Many passes at once (or a count that went back, as a 32-bit word can):
    // two pauses at most.
    for (const std::uint64_t next : {std::uint64_t{5000}, std::uint64_t{7}}) {
        wallUs += 60000;
        const std::uint64_t before = clock.nowMs();
        passes = next;
        clock.pollPause();
        EXPECT_LE(clock.nowMs() - before, 2 * PacedClock::kIdlePauseUs / 1000) << next;
    }
}

TEST(PacedClock, ARequestedSleepCountsWhole) {
    std::optional<std::uint64_t> passes = 1;
    PacedClock clock([&] { return passes; });
    clock.pollPause();
    const std::uint64_t start = clock.nowMs();
    clock.sleepMs(30);
    EXPECT_GE(clock.nowMs() - start, 30u);
}

TEST(PacedClock, WindowPassesNeedTheSimulatorsMark) {
    std::vector<std::uint8_t> memory(kWindowSize, 0);
    const Window window(memory.data(), memory.size());
    const PacedClock::Passes passes = windowPasses(window);
    window.store(kSimPassesOffset, 42);
    EXPECT_FALSE(passes().has_value());
    window.store(kSimMarkOffset, kSimMark);
    EXPECT_EQ(passes(), std::optional<std::uint64_t>(42));
    EXPECT_FALSE(windowPasses(Window())().has_value());
}

} // namespace
