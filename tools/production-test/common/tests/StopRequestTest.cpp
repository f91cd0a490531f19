// A stop request (SIGINT, SIGTERM) ends the program through its exit steps
// with status 0 from any of its waits, also when the signal came before the
// wait began; the exit steps' own waits run in full.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Console.hpp"
#include "prodcommon/StopFlag.hpp"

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

// In the death test's child: standard input a pipe that never brings a key,
// the program's handlers and exit steps, the signal, and only then the wait.
void stopThenWait(int signo, void (*wait)()) {
    int keys[2];
    if (pipe(keys) != 0 || dup2(keys[0], STDIN_FILENO) < 0)
        _exit(4);
    std::signal(SIGALRM, onAlarm);
    alarm(30);
    prod_installSignalHandlers();
    prod_setExitSteps(exitSteps);
    raise(signo);
    wait();
    std::fputs("the wait returned\n", stderr);
    _exit(5);
}

} // namespace

TEST(StopRequest, EndsTheProgramFromAWaitItCameBefore) {
    const struct {
        const char *name;
        void (*wait)();
    } waits[] = {
        {"key read", [] { console_readKey(); }},
        {"sleep", [] { prod_sleepMs(60000); }},
    };
    for (const auto &wait : waits) {
        for (int signo : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(wait.name) + ", signal " + std::to_string(signo));
            EXPECT_EXIT(stopThenWait(signo, wait.wait), testing::ExitedWithCode(0),
                        "exit application, its pause in full");
        }
    }
}
