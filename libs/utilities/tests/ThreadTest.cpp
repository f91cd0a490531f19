#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "TestSupport.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/testing/Emulator.hpp"
#include "utilities/testing/ThreadHold.hpp"

using namespace std::chrono_literals;
using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

std::atomic<int> g_cleanups{0};
std::atomic<int> g_cycles{0};
std::atomic<int> g_entries{0}; // bodies begun

void countingCleanup(void *thread) {
    thrd_cleanupUnlock(thread);
    ++g_cleanups;
}

// A body that keeps the contract.
void *wellBehavedBody(Thread *thread) {
    ++g_entries;
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    pthread_cleanup_push(countingCleanup, thread);
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        ++g_cycles;
        pthread_mutex_unlock(&thread->mutex);
        usleep(2000);
    }
    thread->running = 0;
    pthread_cleanup_pop(1);
    return nullptr;
}

// Reports running, then ignores the stop request (holding its mutex while it
// sleeps), so it can only be cancelled.
void *stubbornBody(Thread *thread) {
    pthread_cleanup_push(countingCleanup, thread);
    for (;;) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        usleep(1000);
        pthread_mutex_unlock(&thread->mutex);
    }
    pthread_cleanup_pop(1);
    return nullptr;
}

void *silentBody(Thread *thread) {
    pthread_cleanup_push(countingCleanup, thread);
    for (;;)
        usleep(1000);
    pthread_cleanup_pop(1);
    return nullptr;
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cleanups = 0;
        g_cycles = 0;
        g_entries = 0;
    }
    LogCapture capture;
};

const LogCapture *g_capture = nullptr;

void countCleanup(void *) {
    ++g_cleanups;
}

// Begins at once but is stalled, as a loaded machine stalls it, until the
// start has given up on it; then reports running before it reaches a
// cancellation point.
void *lateReportingBody(Thread *thread) {
    ++g_entries;
    int cancelState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    while (!g_capture->logger.contains("Timeout waiting for thread to start"))
        std::this_thread::sleep_for(1ms);
    thread->running = 1;
    pthread_setcancelstate(cancelState, nullptr);
    pthread_cleanup_push(countCleanup, thread);
    while (thread->stopRequest == 0)
        usleep(1000);
    thread->running = 0;
    pthread_cleanup_pop(1);
    return nullptr;
}

} // namespace

TEST_F(ThreadTest, RefusesBadPolicyAndPriority) {
    Thread t;
    thrd_setName(&t, "Bad");
    t.policy = 3;
    EXPECT_EQ(Thread::start(t, wellBehavedBody, nullptr), -1);
    EXPECT_TRUE(capture.logger.contains("Thread Bad: policy must be SCHED_FIFO, SCHED_RR, or SCHED_OTHER"));
    EXPECT_EQ(t.running, 0);

    t.policy = SCHED_FIFO;
    t.priority = 0;
    EXPECT_EQ(Thread::start(t, wellBehavedBody, nullptr), -1);
    EXPECT_TRUE(capture.logger.contains("Thread Bad, priority must be between 1 & 99"));
    EXPECT_EQ(g_cycles, 0);
}

TEST_F(ThreadTest, NamesAreBounded) {
    Thread t;
    const std::string forty(40, 'n');
    EXPECT_EQ(thrd_setName(&t, forty.c_str()), 0);
    EXPECT_EQ(std::string(t.name), std::string(31, 'n'));

    ASSERT_EQ(Thread::start(t, wellBehavedBody, nullptr), 0);
    char systemName[32] = {};
    pthread_getname_np(t.tid, systemName, sizeof systemName);
    EXPECT_EQ(std::string(systemName), std::string(15, 'n'));
    Thread::stop(t);
}

TEST_F(ThreadTest, JoinableStartStopAndRestart) {
    Thread t;
    thrd_setName(&t, "Worker");
    int value = 7;
    ASSERT_EQ(Thread::start(t, wellBehavedBody, false, &value), 0);
    EXPECT_EQ(t.arg, &value);
    EXPECT_EQ(t.running, 1);
    EXPECT_EQ(Thread::start(t, wellBehavedBody, nullptr), 0); // already running: no second thread
    EXPECT_TRUE(capture.logger.contains("Thread Worker started"));

    EXPECT_EQ(Thread::stop(t), 0);
    EXPECT_EQ(t.running, 0);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_TRUE(capture.logger.contains("Thread Worker stopped"));

    ASSERT_EQ(Thread::start(t, wellBehavedBody, nullptr), 0); // a stopped record starts again
    EXPECT_EQ(Thread::stop(t), 0);
    EXPECT_EQ(g_cleanups, 2);
}

// A body that does its work once and returns on its own.
void *oneShotBody(Thread *thread) {
    thread->running = 1;
    thread->running = 0;
    return nullptr;
}

// The process's mapped memory in KiB (VmSize in /proc/self/status).
long mappedKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = -1;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            break;
        }
        status.ignore(4096, '\n');
    }
    return kb;
}

// A joinable thread that has ended keeps its stack mapped until it is joined;
// the system forgets the task at once, so the stacks are what shows. Started
// and stopped again and again, a body that returns on its own costs nothing
// once stop() joins it: each start takes the stack the last join gave back.
TEST_F(ThreadTest, AJoinableBodyThatEndedOnItsOwnIsJoinedAtStop) {
    pthread_attr_t attr;
    size_t stackBytes = 0;
    ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
    pthread_attr_getstacksize(&attr, &stackBytes);
    pthread_attr_destroy(&attr);
    ASSERT_GT(stackBytes, 0u);

    Thread t;
    thrd_setName(&t, "OneShot");
    auto cycle = [&t] {
        ASSERT_EQ(Thread::start(t, oneShotBody, nullptr), 0);
        while (t.finished.load() == 0)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(Thread::stop(t), 0);
        EXPECT_EQ(t.tid, pthread_t{});
    };
    cycle();
    const long before = mappedKb();
    constexpr int kCycles = 32;
    for (int i = 0; i < kCycles; ++i)
        cycle();
    const long grownKb = mappedKb() - before;
    EXPECT_LT(grownKb, long(stackBytes / 1024) * kCycles / 4) << "stacks of ended threads left unjoined";
    EXPECT_TRUE(capture.logger.contains("Thread OneShot not running"));
}

TEST_F(ThreadTest, StoppingAnIdleRecordOnlyLogs) {
    Thread t;
    thrd_setName(&t, "Idle");
    EXPECT_EQ(Thread::stop(t), 0);
    EXPECT_TRUE(capture.logger.contains("Thread Idle not running"));
}

TEST_F(ThreadTest, DetachedBodyThatIgnoresStopIsCancelledAfterItsCleanUp) {
    Thread t;
    thrd_setName(&t, "Stubborn");
    ASSERT_EQ(Thread::start(t, stubbornBody, true, nullptr), 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Thread::stop(t), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms);
    EXPECT_TRUE(capture.logger.contains(" Timeout waiting for thread to stop"));
    // The clean-up ran before stop() returned and destroyed the mutex.
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(t.running, 0);
}

TEST_F(ThreadTest, DetachedWellBehavedStopWaitsForTheCleanUp) {
    Thread t;
    thrd_setName(&t, "Detached");
    ASSERT_EQ(Thread::start(t, wellBehavedBody, true, nullptr), 0);
    EXPECT_EQ(Thread::stop(t), 0);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_FALSE(capture.logger.contains("Timeout"));
}

TEST_F(ThreadTest, BodyThatNeverRunsFailsTheStart) {
    Thread t;
    thrd_setName(&t, "Silent");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Thread::start(t, silentBody, nullptr), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms);
    EXPECT_TRUE(capture.logger.contains("Thread Silent: Timeout waiting for thread to start"));
    EXPECT_EQ(g_cleanups, 1); // cancelled, and its clean-up ran
    EXPECT_EQ(t.running, 0);
}

TEST_F(ThreadTest, BodyThatReportsOnlyAfterTheStartGaveUpIsJoinedAndTheRecordStartsAgain) {
    g_capture = &capture;
    Thread t;
    thrd_setName(&t, "Slow");
    EXPECT_EQ(Thread::start(t, lateReportingBody, nullptr), -1);
    EXPECT_EQ(g_cleanups, 1) << "cancelled and ended before the start returned";
    EXPECT_EQ(t.running, 0) << "no thread runs on the record";
    // A new start starts a new thread, not a no-op on a flag left set.
    ASSERT_EQ(Thread::start(t, wellBehavedBody, nullptr), 0);
    EXPECT_EQ(g_entries, 2);
    EXPECT_EQ(Thread::stop(t), 0);
    EXPECT_EQ(t.running, 0);
}

// A thread that the machine runs only after the start window, or only after
// the clean-up wait that follows it (the hold counts the starter's waits).
class LateThread : public ThreadTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LateThread, IsWaitedForRunsOnceAndNeverOutlivesItsRecord) {
    const uint32_t holdMs = GetParam();
    auto t = std::make_unique<Thread>();
    thrd_setName(t.get(), "Late");
    orvex::testing::threadHold_arm(holdMs);
    EXPECT_EQ(Thread::start(*t, wellBehavedBody, nullptr), 0);
    EXPECT_GE(orvex::testing::threadHold_creatorWaitedMs(), holdMs);
    EXPECT_EQ(g_entries, 1);
    EXPECT_EQ(t->running, 1);
    EXPECT_TRUE(capture.logger.contains("[W]: Thread Late: not run yet by the system, waiting for it"));
    EXPECT_FALSE(capture.logger.contains("Timeout waiting for thread to start"));

    EXPECT_EQ(Thread::stop(*t), 0);
    EXPECT_EQ(t->running, 0);
    EXPECT_EQ(g_cleanups, 1);
    // Any thread still on the record now runs on freed memory, which the
    // sanitizer build reports.
    t.reset();
    orvex::testing::threadHold_release();
    EXPECT_TRUE(orvex::testing::threadHold_waitEnded(10000));
    EXPECT_EQ(g_entries, 1);
}

INSTANTIATE_TEST_SUITE_P(PastTheWindowAndPastTheCleanUpWait, LateThread, ::testing::Values(1500u, 7000u));

TEST_F(ThreadTest, CreateDetachedReturnsAfterTheStartDataWasTakenAndCallsAfterTheDelay) {
    std::atomic<int> calls{0};
    std::atomic<int64_t> calledAfterMs{-1};
    const auto begin = std::chrono::steady_clock::now();
    {
        // The function object dies with this scope, right after the call.
        auto keepAlive = std::make_shared<int>(0);
        ASSERT_EQ(thread_createDetached(
                      [&, keepAlive] {
                          calledAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - begin)
                                              .count();
                          ++calls;
                      },
                      100),
                  0);
    }
    for (int i = 0; i < 400 && calls == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(calls, 1);
    EXPECT_GE(calledAfterMs, 100);
    EXPECT_EQ(thread_createDetached(nullptr, 0), 0); // no function: nothing called
}

TEST(RobustMutex, OwnerThatDiedIsRepaired) {
    // The kernel reports the dead owner from the thread's robust list, which
    // the program registers with set_robust_list(2); qemu-user refuses that
    // call, so the lock below would wait for ever.
    ORVEX_SKIP_UNDER_EMULATOR("no robust list (set_robust_list), so a dead owner is never reported");
    LogCapture capture;
    pthread_mutex_t mutex;
    ASSERT_EQ(thrd_initRobustMutex(&mutex), 0);
    std::thread([&] { pthread_mutex_lock(&mutex); }).join(); // ends holding it

    EXPECT_EQ(thrd_lockRobustMutex(&mutex), -1);
    EXPECT_TRUE(capture.logger.contains("[W]:  pthread mutex owner dead"));
    EXPECT_EQ(pthread_mutex_trylock(&mutex), EBUSY) << "the caller holds the mutex";
    EXPECT_EQ(pthread_mutex_unlock(&mutex), 0);
    EXPECT_EQ(thrd_lockRobustMutex(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
}

TEST(CleanUps, UnlockTheRecordAndReportFailures) {
    LogCapture capture;
    Thread t;
    thrd_setName(&t, "Dante");
    ASSERT_EQ(thrd_initRobustMutex(&t.mutex), 0);
    for (auto cleanup : {thrd_cleanupUpdate, thrd_cleanupUsrmain, thrd_cleanupUnlock, thrd_cleanupPublisher,
                         thrd_cleanupAudio, thrd_cleanupUsrdai, thrd_cleanupPrio, thrd_cleanupPaging}) {
        pthread_mutex_lock(&t.mutex);
        cleanup(&t);
        EXPECT_EQ(pthread_mutex_trylock(&t.mutex), 0);
        pthread_mutex_unlock(&t.mutex);
    }
    EXPECT_EQ(capture.logger.size(), 0u);
    thrd_cleanupUnlock(&t); // not held: the unlock fails
    EXPECT_TRUE(capture.logger.contains("[E]: Mutex unlock"));

    pthread_mutex_t link[2];
    thrd_initRobustMutex(&link[0]);
    thrd_initRobustMutex(&link[1]);
    thrd_setDanteMutexes(&link[0], &link[1]);
    pthread_mutex_lock(&link[1]);
    thrd_cleanupDante(&t); // record and first link mutex not held, second is
    EXPECT_TRUE(capture.logger.contains("Thread Dante: Thread unlock error"));
    EXPECT_TRUE(capture.logger.contains("[E]:  mutex unlock error"));
    EXPECT_EQ(pthread_mutex_trylock(&link[1]), 0) << "every unlock is tried";
    pthread_mutex_unlock(&link[1]);
    thrd_setDanteMutexes(nullptr, nullptr);
    pthread_mutex_destroy(&t.mutex);
}

namespace {
uint64_t g_fakeNow = 0;
uint64_t fakeClock() {
    return g_fakeNow;
}
} // namespace

TEST(MonotonicClock, AdvancesAndComparesByDifference) {
    const uint64_t a = thrd_getMonotonicMs();
    std::this_thread::sleep_for(20ms);
    const uint64_t b = thrd_getMonotonicMs();
    EXPECT_GE(b - a, 20u);
    EXPECT_LT(b - a, 2000u);

    // Readings 4000 ms apart across a wrap of the counter.
    thrd_setMonotonicSource(fakeClock);
    g_fakeNow = UINT64_MAX - 1000;
    const uint64_t before = thrd_getMonotonicMs();
    g_fakeNow += 4000;
    const uint64_t after = thrd_getMonotonicMs();
    EXPECT_EQ(after - before, 4000u);
    EXPECT_TRUE(thrd_reached(after, before + 3000));
    EXPECT_FALSE(thrd_reached(before, before + 3000));
    thrd_setMonotonicSource(nullptr);
    EXPECT_GE(thrd_getMonotonicMs(), b);
}

TEST(CpuLoad, FromStatLines) {
    uint32_t load = 99;
    CpuLoadState state{1000, 2000};
    // total 2100 (idle 1050 plus 1050 in other fields), idle 1050: half busy.
    EXPECT_EQ(sys_cpuLoadFromLine("cpu  500 0 550 1050 0 0 0 0 0 0", state, &load), 0u);
    EXPECT_EQ(load, 500u);
    EXPECT_EQ(state.idle, 1050u);
    EXPECT_EQ(state.total, 2100u);

    // Same readings again: no time passed.
    EXPECT_EQ(sys_cpuLoadFromLine("cpu  500 0 550 1050 0 0 0 0 0 0", state, &load), 0u);
    EXPECT_EQ(load, 0u);

    // 1 busy tick in 3: 33.33..% rounds up to 334 tenths.
    EXPECT_EQ(sys_cpuLoadFromLine("cpu  501 0 550 1052 0 0 0 0 0 0", state, &load), 0u);
    EXPECT_EQ(load, 334u);
}

TEST(CpuLoad, ReadsStatBelowTheRoot) {
    TempDir root;
    std::filesystem::create_directories(root / "proc");
    setenv("ORVEX_ROOT", root.path.c_str(), 1);
    uint32_t load = 7;
    EXPECT_EQ(sys_getCpuLoad(&load), 1024u); // no stat file: defined result
    EXPECT_EQ(load, 0u);
    {
        std::FILE *f = std::fopen((root / "proc/stat").c_str(), "w");
        std::fputs("cpu  100 0 100 200 0 0 0 0 0 0\ncpu0 1 2 3 4\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(sys_getCpuLoad(&load), 0u);
    EXPECT_EQ(load, 500u); // since boot: 200 idle of 400
    unsetenv("ORVEX_ROOT");
}

TEST(DelayedCall, CallsTheCallbackWithItsArgumentAfterSettingStarted) {
    std::atomic<int> value{0};
    thrd_delayedCall_t record;
    record.delayMs = 10;
    record.callback = [](void *arg) { static_cast<std::atomic<int> *>(arg)->store(42); };
    record.arg = &value;
    pthread_t tid;
    ASSERT_EQ(pthread_create(&tid, nullptr, thrd_delayedCall, &record), 0);
    void *result = reinterpret_cast<void *>(1);
    pthread_join(tid, &result);
    EXPECT_EQ(record.started, 1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(result, nullptr);

    thrd_delayedCall_t empty; // no callback: nothing called, no fault
    ASSERT_EQ(pthread_create(&tid, nullptr, thrd_delayedCall, &empty), 0);
    pthread_join(tid, nullptr);
    EXPECT_EQ(empty.started, 1);
}
