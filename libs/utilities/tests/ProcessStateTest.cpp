// What /proc tells a test of a child process: alive while it runs, sleeps or
// is stopped; not alive as a zombie, which kill(pid, 0) still finds.
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

using orvex::testing::processAlive;
using orvex::testing::procState;

// A child that sleeps until a signal ends it.
pid_t sleeper() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;)
            ::pause();
    }
    return pid;
}

// Waits until the child has ended, leaving it unreaped (a zombie).
bool waitEndedUnreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
}

TEST(ProcessState, ARunningOrStoppedChildIsAliveAZombieIsNot) {
    const pid_t pid = sleeper();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processAlive(pid));
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(orvex::testing::waitStopped(pid));
    EXPECT_TRUE(processAlive(pid)) << "a stopped process is alive";

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitEndedUnreaped(pid));
    EXPECT_EQ(procState(pid), 'Z');
    EXPECT_EQ(::kill(pid, 0), 0) << "kill(pid, 0) finds the zombie";
    EXPECT_FALSE(processAlive(pid));

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(processAlive(pid)) << "reaped";
}

TEST(ProcessState, AChildThatExitedIsNotAliveNorIsNoProcess) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(3);
    ASSERT_TRUE(waitEndedUnreaped(pid));
    EXPECT_FALSE(processAlive(pid));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(processAlive(0));
    EXPECT_FALSE(processAlive(-1));
}

} // namespace
