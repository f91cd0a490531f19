// Event time-out timers on a stepped clock: periods, kills, one timer per
// number, every order of run-out, kill, re-arm and stop, and kills racing
// time-outs under the lock a time-out needs.
#include "voicefileplayer/TimerManager.hpp"
#include "SteppedTimerClock.hpp"

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace vfp;
using namespace std::chrono_literals;
using vfptest::SteppedTimerClock;

// Generous: a step of the clock reaches a timer within a millisecond or two on an idle machine.
constexpr auto kPatience = 20s;

// Polls condition for up to kPatience.
bool eventually(const std::function<bool()> &condition) {
    for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

// The queue as the time-outs reach it: the handler takes the queue's lock and
// counts, per number, the time-outs begun and carried out. A test holds the
// lock to keep a time-out under way, as the queue holds it while it kills.
class QueueStandIn {
public:
    void onTimeout(int number) {
        bump(m_entered, number);
        std::lock_guard queue(queueMutex);
        bump(m_done, number);
    }
    int entered(int number) { return read(m_entered, number); }
    int done(int number) { return read(m_done, number); }

    std::mutex queueMutex;

private:
    void bump(std::map<int, int> &counts, int number) {
        std::lock_guard lock(m_mutex);
        ++counts[number];
    }
    int read(std::map<int, int> &counts, int number) {
        std::lock_guard lock(m_mutex);
        return counts[number];
    }

    std::mutex m_mutex;
    std::map<int, int> m_entered, m_done;
};

TEST(TimerManagerTest, RunsOutAfterItsPeriodsAndIsRemoved) {
    orvex::log::testing::LogCapture logs;
    SteppedTimerClock clock;
    QueueStandIn queue;
    TimerManager timers([&](int n) { queue.onTimeout(n); }, clock);
    timers.start(7, 3, 2); // two periods of 3 s
    timers.start(7, 1, 1); // a second start of the number is dropped
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return logs.count("Timer 7 missed wakeup") == 1; }));
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return queue.done(7) == 1; }));
    EXPECT_TRUE(eventually([&] { return logs.contains("Scheduler removed Timer number 7"); }));
    EXPECT_EQ(logs.count("Timer 7 missed wakeup"), 2u);
    EXPECT_EQ(logs.count("Timer 7 timed out"), 1u);
    EXPECT_TRUE(logs.contains("Scheduled timer 7 for removal"));
    EXPECT_FALSE(timers.has(7));
}

TEST(TimerManagerTest, KilledTimerNeverRunsOut) {
    orvex::log::testing::LogCapture logs;
    SteppedTimerClock clock;
    std::atomic<int> calls{0};
    {
        TimerManager timers([&](int) { ++calls; }, clock);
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

// Every order in which a timer's run-out, a kill, a new start of its number
// (a new trigger, with other settings or the same), its manager's stop and
// the queue's lock can meet. Timer 7 runs 2 s (or 4 s when re-armed with the
// changed settings); a time-out of number 99 that waits for the queue's lock
// keeps the manager busy, so a run-out of 7 waits in the removal list.
enum class Step {
    Arm,       // start(7, 2 s × 1)
    ArmLonger, // start(7, 2 s × 2): the settings changed
    Hold,      // the test takes the queue's lock: a time-out that begins now waits for it
    Busy,      // Hold, and a time-out of 99 is under way: the manager carries out no other
    RunOut,    // the clock reaches 7's deadline; waits until 7 is handed over / under way / carried out
    Pass,      // the clock moves on 10 s: nothing is due
    Kill,      // kill(7), under the queue's lock as the queue does it
    Release,   // the test lets go of the queue's lock; waits until the manager is idle
    Stop,      // the manager is destroyed (while the lock is held: from another thread, then released)
};

struct Order {
    const char *name;
    std::vector<Step> steps;
    bool runningAtEnd; // a timer of 7 still runs before the final stop
    int timeOuts;      // time-outs of 7 carried out in all
};

class TimerOrder {
public:
    explicit TimerOrder(const Order &order) : m_order(order) {
        m_timers = std::make_unique<TimerManager>([this](int n) { m_queue.onTimeout(n); }, m_clock);
    }

    void run() {
        for (Step step : m_order.steps) {
            do_(step);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        if (m_timers) {
            do_(Step::Release);
            EXPECT_EQ(m_timers->has(7), m_order.runningAtEnd) << m_order.name;
            do_(Step::Stop);
        }
        EXPECT_EQ(m_queue.done(7), m_order.timeOuts) << m_order.name;
        EXPECT_EQ(m_queue.entered(7), m_queue.done(7)) << m_order.name;
    }

private:
    void do_(Step step) {
        switch (step) {
        case Step::Arm:
        case Step::ArmLonger:
            m_timers->start(7, 2, step == Step::Arm ? 1 : 2);
            if (!m_deadline) // a running timer stays as it is
                m_deadline = m_clock.now() + (step == Step::Arm ? 2s : 4s);
            break;
        case Step::Hold:
            m_held.emplace(m_queue.queueMutex);
            break;
        case Step::Busy:
            m_held.emplace(m_queue.queueMutex);
            m_timers->start(99, 0, 1); // runs out at once
            ASSERT_TRUE(eventually([&] { return m_queue.entered(99) == 1; })) << m_order.name;
            m_busy = true;
            break;
        case Step::RunOut: {
            ASSERT_TRUE(m_deadline) << m_order.name << ": nothing to run out";
            const int begun = m_queue.entered(7);
            m_clock.advance(*m_deadline - m_clock.now());
            m_deadline.reset();
            if (m_busy) // handed over, waiting behind 99
                ASSERT_TRUE(eventually([&] { return !m_timers->has(7); })) << m_order.name;
            else if (m_held) // under way, waiting for the queue's lock
                ASSERT_TRUE(eventually([&] { return m_queue.entered(7) == begun + 1; })) << m_order.name;
            else
                ASSERT_TRUE(eventually([&] { return m_queue.done(7) == begun + 1; })) << m_order.name;
            break;
        }
        case Step::Pass:
            m_clock.advance(10s);
            break;
        case Step::Kill:
            if (m_held) {
                m_timers->kill(7);
            } else {
                std::lock_guard queue(m_queue.queueMutex);
                m_timers->kill(7);
            }
            m_deadline.reset();
            break;
        case Step::Release:
            if (m_held) {
                m_held.reset();
                m_busy = false;
                // Time-outs are carried out in the order they were handed over:
                // once this one is done, so is everything handed over before it.
                const int sentinels = m_queue.done(98);
                m_timers->start(98, 0, 1);
                ASSERT_TRUE(eventually([&] { return m_queue.done(98) == sentinels + 1; })) << m_order.name;
            }
            break;
        case Step::Stop:
            if (m_held) {
                auto stopping = std::async(std::launch::async, [&] { m_timers.reset(); });
                ASSERT_TRUE(eventually([&] { return m_logs.contains("TimerManager destructor is attempting"); }));
                m_held.reset();
                m_busy = false;
                stopping.get();
            } else {
                m_timers.reset();
            }
            break;
        }
    }

    const Order &m_order;
    orvex::log::testing::LogCapture m_logs; // installed before any timer thread logs
    SteppedTimerClock m_clock;
    QueueStandIn m_queue;
    std::optional<std::unique_lock<std::mutex>> m_held;
    bool m_busy = false;
    std::optional<std::chrono::milliseconds> m_deadline;
    std::unique_ptr<TimerManager> m_timers;
};

TEST(TimerManagerTest, EveryOrderOfRunOutKillReArmAndStop) {
    using S = Step;
    const Order orders[] = {
        {"runs out", {S::Arm, S::RunOut}, false, 1},
        {"killed before it runs out", {S::Arm, S::Kill, S::Pass}, false, 0},
        {"stopped before it runs out", {S::Arm, S::Stop}, false, 0},
        {"settings changed while it runs: the first timer stays", {S::Arm, S::ArmLonger, S::RunOut}, false, 1},
        {"killed, then re-armed", {S::Arm, S::Kill, S::ArmLonger, S::RunOut}, false, 1},
        {"re-armed after it ran out", {S::Arm, S::RunOut, S::ArmLonger, S::RunOut}, false, 2},
        {"killed while its time-out waits", {S::Arm, S::Busy, S::RunOut, S::Kill, S::Release}, false, 0},
        {"re-armed while its time-out waits: the new timer runs",
         {S::Arm, S::Busy, S::RunOut, S::ArmLonger, S::Release},
         true,
         0},
        {"re-armed while its time-out waits, then the new one runs out",
         {S::Arm, S::Busy, S::RunOut, S::ArmLonger, S::Release, S::RunOut},
         false,
         1},
        {"stopped while its time-out waits", {S::Arm, S::Busy, S::RunOut, S::Stop}, false, 0},
        {"killed while its time-out is under way", {S::Arm, S::Hold, S::RunOut, S::Kill, S::Release}, false, 1},
        {"re-armed while its time-out is under way", {S::Arm, S::Hold, S::RunOut, S::ArmLonger, S::Release}, true, 1},
        {"re-armed while its time-out is under way, then the new one runs out",
         {S::Arm, S::Hold, S::RunOut, S::ArmLonger, S::Release, S::RunOut},
         false,
         2},
        {"re-armed and killed while its time-out is under way",
         {S::Arm, S::Hold, S::RunOut, S::Arm, S::Kill, S::Release, S::Pass},
         false,
         1},
        {"stopped while its time-out is under way", {S::Arm, S::Hold, S::RunOut, S::Stop}, false, 1},
        {"stopped while re-armed and its old time-out is under way",
         {S::Arm, S::Hold, S::RunOut, S::ArmLonger, S::Stop},
         false,
         1},
    };
    // Under a watchdog: a deadlock fails the test instead of hanging it.
    auto all = std::async(std::launch::async, [&] {
        for (const Order &order : orders) {
            SCOPED_TRACE(order.name);
            TimerOrder(order).run();
        }
    });
    if (all.wait_for(300s) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: an order of run-out, kill, re-arm and stop never ended\n");
        std::abort();
    }
    all.get();
}

// A time-out takes the queue's lock; the queue kills timers while it holds
// that lock. Repeated on the steady clock with timers running out at the
// moment they are killed, under a watchdog: a deadlock fails the test
// instead of hanging it.
TEST(TimerManagerTest, KillsUnderTheQueueLockRaceTimeOutsWithoutDeadlock) {
    auto race = std::async(std::launch::async, [] {
        std::mutex queueMutex;
        std::atomic<int> timeOuts{0};
        TimerManager timers([&](int) {
            std::lock_guard lock(queueMutex);
            ++timeOuts;
        });
        for (int i = 0; i < 300; ++i) {
            const int n = i % 4;
            timers.start(n, 0, 1 + i % 3);
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 5)));
            std::lock_guard lock(queueMutex);
            if (i % 7 == 0)
                timers.start(n, 0, 1); // re-armed: a new trigger of the number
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
