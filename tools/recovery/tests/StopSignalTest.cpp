// The tool's stop: a signal ends every wait, whenever it came; without its
// pipe the tool installs nothing and says why, as a stop could be lost.
#include "recovery/StopSignal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(StopSignalTest, ASignalBeforeTheSleepEndsItAtOnce) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        recovery::StopSignal stop;
        ASSERT_EQ(stop.installHandler(), 0);
        ASSERT_EQ(raise(signal), 0);
        EXPECT_TRUE(stop.stopped());
        EXPECT_EQ(stop.signalNumber(), signal);
        // A minute unless the stop ends it.
        EXPECT_FALSE(stop.sleepFor(60000));
    }
}

TEST(StopSignalTest, WithoutItsPipeNothingIsInstalledAndTheReasonIsGiven) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto atTheLimit = [] {
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(4);
        while (dup(STDERR_FILENO) >= 0) {
        }
        recovery::StopSignal stop;
        if (stop.installHandler() != EMFILE)
            _exit(5);
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        _exit(now.sa_handler == SIG_DFL ? 0 : 6);
    };
    EXPECT_EXIT(atTheLimit(), testing::ExitedWithCode(0), "");
}

} // namespace
