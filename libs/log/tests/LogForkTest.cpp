// Forks beside log lines, each case a trial program of its own
// (LogForkTrial.cpp, ORVEX_LOG_FORK_TRIAL names it) under a watchdog, so a
// fork that waits for good fails the case instead of hanging the run.
#include <gtest/gtest.h>

#include <string>

#include "log/testing/ForkTrial.hpp"
#include "utilities/testing/Emulator.hpp"

namespace {

using orvex::log::testing::described;
using orvex::log::testing::runTrial;
using orvex::log::testing::TrialResult;

const char *const kForkBesideThreadsUnderEmulator =
    "qemu-user does not show a thread's sleep in /proc, and a child forked beside running threads can abort there";

} // namespace

// A fork beside a line that waits inside its sink (the terminal sink on a
// full pipe, the Syslog sink on a full socket), or for a lock that the
// forking thread holds and a sink takes (standard output's stream lock, a
// sink's mutex), returns at once, and its child logs its line once through
// the same sink.
TEST(LogForkTest, AForkBesideAWaitingLineReturnsAndItsChildLogs) {
    ORVEX_SKIP_UNDER_EMULATOR(kForkBesideThreadsUnderEmulator);
    for (const char *mode : {"terminal", "syslog", "stream-lock", "sink-mutex"}) {
        const TrialResult result = runTrial(ORVEX_LOG_FORK_TRIAL, {mode});
        EXPECT_EQ(result.status, 0) << mode << ": " << described(result);
    }
}

// A sink that forks from inside its lines, beside a thread that forks from
// outside any line: no fork waits for the other, every child logs once.
TEST(LogForkTest, ASinkThatForksBesideAnotherForkingThread) {
    ORVEX_SKIP_UNDER_EMULATOR(kForkBesideThreadsUnderEmulator);
    const TrialResult result = runTrial(ORVEX_LOG_FORK_TRIAL, {"sink-forks"});
    EXPECT_EQ(result.status, 0) << described(result);
}

// Not in the ThreadSanitizer build: there the forks land while the other
// threads allocate, and the sanitizer's own allocator (clang 14's) takes no
// lock across a fork, so a child can find it held for good.
#if !defined(__has_feature)
#define ORVEX_LOG_FORK_TEST_TSAN 0
#elif __has_feature(thread_sanitizer)
#define ORVEX_LOG_FORK_TEST_TSAN 1
#else
#define ORVEX_LOG_FORK_TEST_TSAN 0
#endif
#if !ORVEX_LOG_FORK_TEST_TSAN
// main returns while a thread forks without pause and others log through a
// sink local to main: the sink is not used once destroyed ("pure virtual
// method called"), and exit() beside the forks does not abort.
TEST(LogForkTest, MainReturnsBesideForksAndLinesThroughItsLocalSink) {
    ORVEX_SKIP_UNDER_EMULATOR(kForkBesideThreadsUnderEmulator);
    constexpr int kTrials = 200;
    int failed = 0;
    std::string first;
    for (int trial = 0; trial < kTrials; ++trial) {
        const TrialResult result = runTrial(ORVEX_LOG_FORK_TRIAL, {"exit"});
        if (result.status == 0)
            continue;
        if (failed++ == 0)
            first = described(result);
    }
    EXPECT_EQ(failed, 0) << "of " << kTrials << " trials; the first: " << first;
}
#endif

// The terminal sink that drops what a full standard output cannot take at
// once: no line waits (standard output's own description stays blocking),
// and once the pipe is read the count is said in one line, before the next.
TEST(LogTerminalDrop, LinesAreDroppedAndTheirCountSaidOnceWritingWorks) {
    const TrialResult result = runTrial(ORVEX_LOG_FORK_TRIAL, {"drop"});
    EXPECT_EQ(result.status, 0) << described(result);
}

// A child forked while its parent holds back repeats of a line says none of
// them: they are the parent's, which says the count once.
TEST(LogForkTest, AForkedChildSaysNoRepeatsOfItsParent) {
    const TrialResult result = runTrial(ORVEX_LOG_FORK_TRIAL, {"child-repeats"});
    EXPECT_EQ(result.status, 0) << described(result);
}
