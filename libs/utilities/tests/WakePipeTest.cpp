#include "utilities/WakePipe.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/testing/EarlyWaits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using orvex::wait_e;
using orvex::WakePipe;

const WakePipe *g_handlerPipe = nullptr;

void wakeFromHandler(int) {
    g_handlerPipe->wake();
}

// The fault itself, named, in place of a test with no end.
void onAlarm(int) {
    const char text[] = "the handler's wake blocked on a full pipe\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(3);
}

// Raises SIGUSR1 with wakeFromHandler installed for pipe; errno as the
// handler left it to the interrupted code.
int errnoAfterAWakeFromTheHandler(const WakePipe &pipe) {
    g_handlerPipe = &pipe;
    struct sigaction action {
    }, old{};
    action.sa_handler = wakeFromHandler;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGUSR1, &action, &old) != 0)
        return -1;
    errno = EDOM;
    raise(SIGUSR1);
    const int seen = errno;
    sigaction(SIGUSR1, &old, nullptr);
    return seen;
}

} // namespace

// The case a flag cannot cover: the signal came and went before the wait
// began; the wait still ends at once, and keeps ending until cleared.
TEST(WakePipeTest, AWakeBeforeTheWaitEndsItUntilCleared) {
    WakePipe pipe;
    ASSERT_TRUE(pipe.valid());
    const WakePipe idle; // never readable
    EXPECT_FALSE(pipe.woken());

    ASSERT_GE(errnoAfterAWakeFromTheHandler(pipe), 0) << "the handler was installed";
    EXPECT_TRUE(pipe.woken());
    // No end of their own: only the wake can end these waits.
    EXPECT_EQ(pipe.wait(idle.fd(), -1), wait_e::woken);
    EXPECT_EQ(pipe.wait(-1, -1), wait_e::woken);
    EXPECT_FALSE(pipe.sleepFor(60000));
    // Woken twice, cleared once.
    pipe.wake();
    pipe.clear();
    EXPECT_FALSE(pipe.woken());
    EXPECT_EQ(pipe.wait(idle.fd(), 0), wait_e::timeout);
}

TEST(WakePipeTest, WhatEndsAWait) {
    WakePipe pipe;
    const WakePipe idle;
    WakePipe data;
    data.wake();
    const orvex::UniqueFd endOfInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(endOfInput.valid());

    EXPECT_EQ(pipe.wait(data.fd(), -1), wait_e::ready);
    EXPECT_EQ(pipe.wait(endOfInput.get(), -1), wait_e::ready);
    EXPECT_EQ(orvex::waitReadable(data.fd(), -1, -1), wait_e::ready) << "no wake descriptor";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pipe.wait(idle.fd(), 30), wait_e::timeout);
    EXPECT_TRUE(pipe.sleepFor(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "each wait ran its time";

    // A due wake wins over a ready descriptor: a stop beats a waiting key.
    pipe.wake();
    EXPECT_EQ(pipe.wait(data.fd(), -1), wait_e::woken);
}

// A pipe that is full (a flood of stop requests) fails the handler's write
// with EAGAIN: the handler neither blocks on it nor leaves that errno to the
// code it interrupted, and the wait still ends.
TEST(WakePipeTest, AWakeIntoAFullPipeKeepsErrnoAndDoesNotBlock) {
    WakePipe pipe;
    ASSERT_TRUE(pipe.valid());
    const int size = ::fcntl(pipe.fd(), F_SETPIPE_SZ, 4096);
    ASSERT_GT(size, 0) << std::strerror(errno);
    for (int i = 0; i < size; ++i)
        pipe.wake();
    int queued = 0;
    ASSERT_EQ(::ioctl(pipe.fd(), FIONREAD, &queued), 0);
    ASSERT_EQ(queued, size) << "the pipe is full";

    const auto previous = std::signal(SIGALRM, onAlarm);
    ::alarm(30);
    EXPECT_EQ(errnoAfterAWakeFromTheHandler(pipe), EDOM) << "the failed write's errno reached the interrupted code";
    ::alarm(0);
    std::signal(SIGALRM, previous);
    EXPECT_EQ(pipe.wait(-1, -1), wait_e::woken);
}

// A wait of N ms lasts at least N ms however often a signal cuts its poll
// short: the rest is measured afresh at the clock's own resolution, never
// from a reading cut to whole milliseconds.
TEST(WakePipeTest, ASignalledWaitNeverEndsBeforeItsTime) {
    struct sigaction action {
    }, old{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &old), 0);
    const pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        while (!done.load()) {
            pthread_kill(waiter, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const WakePipe idle;
    constexpr auto kWait = std::chrono::milliseconds(20);
    int results = 0;
    const orvex::testing::EarlyWaits seen = orvex::testing::countEarlyWaits(
        200, kWait, [&] { results += idle.wait(-1, kWait.count()) == wait_e::timeout; });
    done = true;
    signaller.join();
    sigaction(SIGUSR2, &old, nullptr);
    EXPECT_EQ(results, 200) << "every wait ran out";
    EXPECT_EQ(seen.early, 0) << "shortest wait " << seen.shortestMs() << " ms";
}
