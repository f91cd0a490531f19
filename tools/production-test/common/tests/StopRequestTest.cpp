// A stop request (SIGINT, SIGTERM) ends the program through its exit steps
// with status 0 from any of its waits, whether the signal came before the
// wait began or while it waits; the exit steps' own waits run in full. A
// program that cannot make its stop descriptor ends at once and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Console.hpp"
#include "prodcommon/StopFlag.hpp"
#include "utilities/testing/Emulator.hpp"
#include "utilities/testing/ProcessState.hpp"

namespace {

constexpr uint32_t kExitPauseMs = 100;

void exitSteps() {
    const auto start = std::chrono::steady_clock::now();
    prod_sleepMs(kExitPauseMs);
    const bool full = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kExitPauseMs);
    std::fputs(full ? "\nexit application, its pause in full\n" : "\nexit application, its pause cut short\n", stderr);
}

// The fault itself, named, in place of a wait with no end.
void onAlarm(int) {
    const char text[] = "the wait went on after the stop request\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(3);
}

// Whether thread tid of this process sleeps in poll(2), where the
// program's waits block.
bool blockedInPoll(pid_t tid) {
    if (orvex::testing::procState(tid) != 'S')
        return false;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    in >> number;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

// Sends signo to the main thread (tid) once it waits in poll(2).
void signalOnceWaiting(pid_t tid, int signo) {
    std::thread([tid, signo] {
        if (!orvex::testing::waitForProc(
                tid, "a wait in poll(2)", [tid] { return blockedInPoll(tid); }, std::chrono::seconds(20))) {
            const char text[] = "the wait never began\n";
            (void)!write(STDERR_FILENO, text, sizeof text - 1);
            _exit(6);
        }
        ::syscall(SYS_tgkill, ::getpid(), tid, signo);
    }).detach();
}

// In the death test's child: standard input a pipe that never brings a key,
// the program's handlers and exit steps, then the wait, with the signal
// raised before it or sent while it waits.
void stopAndWait(int signo, bool duringTheWait, void (*wait)()) {
    int keys[2];
    if (pipe(keys) != 0 || dup2(keys[0], STDIN_FILENO) < 0)
        _exit(4);
    std::signal(SIGALRM, onAlarm);
    alarm(30);
    prod_installSignalHandlers();
    prod_setExitSteps(exitSteps);
    if (duringTheWait)
        signalOnceWaiting(static_cast<pid_t>(::syscall(SYS_gettid)), signo);
    else
        raise(signo);
    wait();
    std::fputs("the wait returned\n", stderr);
    _exit(5);
}

bool stopFdReadable() {
    pollfd pending{prod_stopFd(), POLLIN, 0};
    return ::poll(&pending, 1, 0) > 0;
}

} // namespace

// Each child runs in a process of its own (the threadsafe style executes
// the program again): a forked child would share this process's stop pipe,
// and its handler's wake would end every later wait of this process.
TEST(StopRequest, EndsTheProgramFromAWaitItCameBeforeOrDuring) {
    // A signal during the wait is sent once /proc shows the thread in
    // poll(2); under qemu-user that file shows the emulator's own system
    // call, in this machine's numbering.
    ORVEX_SKIP_UNDER_EMULATOR("/proc/self/task/<tid>/syscall shows the host's system call, not the program's");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    prod_setStopRequested(false); // this process's own stop pipe, empty
    ASSERT_GE(prod_stopFd(), 0);
    const struct {
        const char *name;
        void (*wait)();
    } waits[] = {
        {"key read", [] { console_readKey(); }},
        {"sleep", [] { prod_sleepMs(60000); }},
    };
    for (const auto &wait : waits) {
        for (const bool during : {false, true}) {
            for (int signo : {SIGINT, SIGTERM}) {
                SCOPED_TRACE(std::string(wait.name) + (during ? ", signal during the wait " : ", signal before it ") +
                             std::to_string(signo));
                EXPECT_EXIT(stopAndWait(signo, during, wait.wait), testing::ExitedWithCode(0),
                            "exit application, its pause in full");
            }
        }
    }
    EXPECT_FALSE(prod_stopRequested());
    EXPECT_FALSE(stopFdReadable()) << "a child's stop request reached this process's waits";
}

// At the descriptor limit the program says so and ends before it installs
// a handler whose stop its waits could miss.
TEST(StopRequest, NoStopPipeEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto atTheLimit = [] {
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(4);
        while (dup(STDERR_FILENO) >= 0) {
        }
        prod_installSignalHandlers();
        std::fputs("the program went on without a stop pipe\n", stderr);
        _exit(5);
    };
    EXPECT_EXIT(atTheLimit(), testing::ExitedWithCode(EXIT_FAILURE), "can't make the stop pipe: Too many open files");
}
