#include "utilities/WakePipe.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>

namespace {

using orvex::wait_e;
using orvex::WakePipe;

const WakePipe *g_handlerPipe = nullptr;

void wakeFromHandler(int) {
    g_handlerPipe->wake();
}

} // namespace

// The case a flag cannot cover: the signal came and went before the wait
// began; the wait still ends at once, and keeps ending until cleared.
TEST(WakePipeTest, AWakeBeforeTheWaitEndsItUntilCleared) {
    WakePipe pipe;
    ASSERT_TRUE(pipe.valid());
    const WakePipe idle; // never readable
    EXPECT_FALSE(pipe.woken());

    g_handlerPipe = &pipe;
    struct sigaction action {
    }, old{};
    action.sa_handler = wakeFromHandler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    errno = EDOM;
    ASSERT_EQ(raise(SIGUSR1), 0);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(errno, EDOM) << "the handler's write keeps errno";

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
