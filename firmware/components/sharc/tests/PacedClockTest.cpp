// The mailbox clock paced by the simulated cores' passes. Each case bounds
// the clock from one side only (a loaded machine only adds wall time).
#include "sharc/PacedClock.hpp"
#include "sharc/McdataLayout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace sharc;
using namespace std::chrono_literals;

std::uint64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Without a simulator, and once the loop stalled past the limit, the clock
// moves at least as far as the wall clock did (the sleep only sets a least
// wall time; a loaded machine makes it longer, never shorter).
TEST(PacedClock, FollowsTheWallClockWithoutASimulatorOrOnceTheLoopStalled) {
    struct Case {
        const char *name;
        std::optional<std::uint64_t> passes;
        unsigned stallMs;
    };
    for (const Case &c : {Case{"no simulator", std::nullopt, 0}, Case{"stalled loop", 1, 50}}) {
        SCOPED_TRACE(c.name);
        PacedClock clock([&] { return c.passes; }, c.stallMs);
        clock.pollPause();
        const std::uint64_t start = clock.nowMs();
        const auto wall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(80ms);
        const std::uint64_t wallMs = elapsedMs(wall);
        clock.pollPause();
        EXPECT_GE(clock.nowMs() - start, wallMs);
    }
}

TEST(PacedClock, StandsWhileTheCoresMakeNoPassAndMovesBoundedByTheirPasses) {
    std::optional<std::uint64_t> passes = 100;
    PacedClock clock([&] { return passes; });
    clock.pollPause();
    const std::uint64_t start = clock.nowMs();

    // Off a CPU: wall time goes, the passes do not.
    std::this_thread::sleep_for(60ms);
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
        std::this_thread::sleep_for(60ms);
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
