// Event time-out timers with short time units: periods, kills, one timer per
// number, and kills racing time-outs under the lock a time-out needs.
#include "voicefileplayer/TimerManager.hpp"

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace vfp;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()> &condition) {
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(TimerManagerTest, RunsOutAfterItsPeriodsAndIsRemoved) {
    orvex::log::testing::LogCapture logs;
    std::atomic<int> timedOut{-1};
    std::atomic<int> calls{0};
    TimerManager timers(
        [&](int n) {
            timedOut = n;
            ++calls;
        },
        10ms);
    timers.start(7, 3, 2); // two periods of 30 ms
    timers.start(7, 1, 1); // a second start of the number is dropped
    EXPECT_TRUE(eventually([&] { return logs.contains("Scheduler removed Timer number 7"); }));
    EXPECT_EQ(timedOut.load(), 7);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(logs.count("Timer 7 missed wakeup"), 2u);
    EXPECT_EQ(logs.count("Timer 7 timed out"), 1u);
    EXPECT_TRUE(logs.contains("Scheduled timer 7 for removal"));
    EXPECT_FALSE(timers.has(7));
}

TEST(TimerManagerTest, KilledTimerNeverRunsOut) {
    orvex::log::testing::LogCapture logs;
    std::atomic<int> calls{0};
    {
        TimerManager timers([&](int) { ++calls; }, 1000ms);
        timers.start(3, 10000, 50);
        timers.start(4, 10000, 50);
        EXPECT_TRUE(timers.has(3));
        timers.kill(3);
        timers.kill(5); // none: nothing happens
        EXPECT_FALSE(timers.has(3));
        EXPECT_TRUE(logs.contains("Trying to kill timer 3"));
        EXPECT_TRUE(logs.contains("Timer 3 was killed"));
        EXPECT_TRUE(logs.contains("Timer 3 joined TimeManager"));
    } // the destructor stops timer 4
    EXPECT_TRUE(logs.contains("Attempting to join timers"));
    EXPECT_TRUE(logs.contains("Timer 4 was killed"));
    EXPECT_EQ(calls.load(), 0);
}

// A time-out takes the queue's lock; the queue kills timers while it holds
// that lock. Repeated with timers running out at the moment they are killed,
// under a watchdog: a deadlock fails the test instead of hanging it.
TEST(TimerManagerTest, KillsUnderTheQueueLockRaceTimeOutsWithoutDeadlock) {
    auto race = std::async(std::launch::async, [] {
        std::mutex queueMutex;
        std::atomic<int> timeOuts{0};
        TimerManager timers(
            [&](int) {
                std::lock_guard lock(queueMutex);
                ++timeOuts;
            },
            1ms);
        for (int i = 0; i < 300; ++i) {
            const int n = i % 4;
            timers.start(n, 1 + i % 3, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 5)));
            std::lock_guard lock(queueMutex);
            timers.kill(n);
        }
        return timeOuts.load();
    });
    if (race.wait_for(120s) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: timers killed under the queue lock never joined\n");
        std::abort();
    }
    EXPECT_GE(race.get(), 0);
}

} // namespace
