// The command runner in a program that forks beside it. Built twice: into
// the sanitized unit tests, and under ThreadSanitizer (where any report in
// the program or in a child it forks fails the run). The trials start a
// fresh process each (ForkTrial.cpp, ORVEX_FORK_TRIAL names it) so that
// what the runner sets up once per process is set up afresh every time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "utilities/CommandRunner.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/testing/Emulator.hpp"

namespace {

constexpr auto kTrialLimit = std::chrono::seconds(120);

// One run of the trial program in mode; its result, under a time limit
// that a trial which hangs for good runs into.
orvex::CommandResult forkTrial(const std::string &mode) {
    orvex::CommandOptions options;
    options.timeLimit = kTrialLimit;
    return orvex::CommandRunner().run({ORVEX_FORK_TRIAL, mode}, options);
}

const char *const kForkBesideThreadsUnderEmulator =
    "qemu-user aborts a child forked beside a running thread once the child starts a thread of its own, as its "
    "drain does";

} // namespace

// Not in the ThreadSanitizer build: its forks land while the other thread
// allocates, at any point, and the sanitizer's own allocator (clang 14's)
// takes no lock across a fork, so a child can find it held for good. The
// sanitized unit tests run it with the trial built without a sanitizer.
#if !defined(__has_feature)
#define ORVEX_FORK_TEST_TSAN 0
#elif __has_feature(thread_sanitizer)
#define ORVEX_FORK_TEST_TSAN 1
#else
#define ORVEX_FORK_TEST_TSAN 0
#endif
#if !ORVEX_FORK_TEST_TSAN
// A fork that lands while another thread makes the drain's first use, at
// any moment of it, leaves a child whose runs (and drain) work: one thread
// forks without pause beside the first use, a fresh process per trial.
TEST(CommandRunnerForkTest, AForkBesideTheDrainsFirstUseLeavesAChildThatWorks) {
    ORVEX_SKIP_UNDER_EMULATOR(kForkBesideThreadsUnderEmulator);
    constexpr int kTrials = 20;
    for (int trial = 0; trial < kTrials; ++trial) {
        const orvex::CommandResult result = forkTrial("first-use");
        ASSERT_TRUE(result.ok()) << "trial " << trial << ": " << result.output << result.errors
                                 << (result.timedOut ? "(the trial hung)" : "");
    }
}
#endif

// A fork while another thread is inside a log line leaves a child that
// logs: a thread that holds the logger's lock forks from inside a line, or
// from outside any, while the runner cannot start the drain's thread (and
// logs that, waiting for the lock), and a fork comes while the drain's
// thread writes through a slow logger. Each child logs once.
TEST(CommandRunnerForkTest, AForkBesideALineInProgressLeavesAChildThatLogs) {
    ORVEX_SKIP_UNDER_EMULATOR(kForkBesideThreadsUnderEmulator);
    for (const char *mode : {"thread-fails", "held-lock", "slow-line"}) {
        const orvex::CommandResult result = forkTrial(mode);
        EXPECT_TRUE(result.ok()) << mode << ": " << result.output << result.errors
                                 << (result.timedOut ? "(the trial hung)" : "");
    }
}

// A process forked from another thread while a run is in progress, and
// that lives on without exec, holds none of the run's pipes: `cat` fed
// 1 MB sees the end of its input and the run ends while that process still
// lives.
TEST(CommandRunnerForkTest, AForkedWorkerHoldsNoPipeOfARunInProgress) {
    ORVEX_SKIP_UNDER_EMULATOR(kForkBesideThreadsUnderEmulator);
    char folder[] = "/tmp/orvex-fork-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string started = std::string(folder) + "/started", go = std::string(folder) + "/go";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    // Held open for reading and writing, so neither side's open waits.
    const orvex::UniqueFd startedFd(open(started.c_str(), O_RDWR | O_CLOEXEC));
    const orvex::UniqueFd goFd(open(go.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(startedFd.valid() && goFd.valid());

    const std::string input(1 << 20, 'x');
    std::future<orvex::CommandResult> run = std::async(std::launch::async, [&] {
        orvex::CommandOptions options;
        options.inputText = input;
        options.timeLimit = std::chrono::seconds(60);
        return orvex::CommandRunner().run(
            {"/bin/sh", "-c", "echo > \"$1\"; read line < \"$2\"; exec cat", "sh", started, go}, options);
    });
    pollfd ready{startedFd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "the command did not start";

    int release[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    const pid_t worker = fork();
    if (worker == 0) {
        close(release[1]);
        char byte;
        while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(release[0]);
    ASSERT_EQ(write(goFd.get(), "\n", 1), 1);
    // The worker lives until the run has ended, or up to this bound.
    const bool endedBeside = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    close(release[1]);
    const orvex::CommandResult result = run.get();
    int status = 0;
    EXPECT_EQ(waitpid(worker, &status, 0), worker);
    EXPECT_TRUE(endedBeside) << "the run waited for the forked worker to end";
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.output.size(), input.size());
    unlink(started.c_str());
    unlink(go.c_str());
    rmdir(folder);
}
