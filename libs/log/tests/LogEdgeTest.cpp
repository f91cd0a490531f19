// The log at its edges, each case a trial program of its own
// (LogEdgeTrial.cpp, ORVEX_LOG_EDGE_TRIAL names it) under a watchdog, so a
// line that waits for good fails the case instead of hanging the run.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "log/testing/ForkTrial.hpp"

namespace {

using orvex::log::testing::described;
using orvex::log::testing::runTrial;
using orvex::log::testing::TrialResult;

} // namespace

// The terminal sink that drops, on every kind of output that can fill, with
// lines shorter and longer than a pipe takes at once: every line read back
// is whole and in order, and the lines offered are those seen whole plus
// the counts said.
TEST(LogTerminalDrop, EveryLineIsWrittenWholeOrCounted) {
    for (const char *output : {"pty-unread", "pty-stopped", "pipe-slow", "socket", "file-full"}) {
        for (const char *lines : {"short", "long", "mixed"}) {
            const TrialResult result = runTrial(ORVEX_LOG_EDGE_TRIAL, {"drop", output, lines});
            EXPECT_EQ(result.status, 0) << output << " " << lines << ": " << described(result);
        }
    }
}

// Without /proc the sink still never waits: a terminal nobody reads, and a
// pipe read slowly. A write that waits once the terminal has less room than
// a line hangs a trial only when the threads come to it in that order, so
// the terminal's trial runs a few times.
TEST(LogTerminalDrop, WithoutProcNoLineWaits) {
    for (const auto &[output, runs] : {std::pair{"pty-unread", 8}, std::pair{"pipe-slow", 2}}) {
        for (int run = 0; run < runs; ++run) {
            const TrialResult result = runTrial(ORVEX_LOG_EDGE_TRIAL, {"drop", output, "long", "noproc"}, 20);
            EXPECT_EQ(result.status, 0) << output << ", run " << run << ": " << described(result);
        }
    }
}

#if !defined(__has_feature)
#define ORVEX_LOG_EDGE_TEST_TSAN 0
#elif __has_feature(thread_sanitizer)
#define ORVEX_LOG_EDGE_TEST_TSAN 1
#else
#define ORVEX_LOG_EDGE_TEST_TSAN 0
#endif
#if !ORVEX_LOG_EDGE_TEST_TSAN
// A handler that logs while its own thread is inside the library (the slot
// of the current logger, the bound of repeated lines, the sink's lock): no
// deadlock, and every line of the handler is written or counted. Not under
// ThreadSanitizer, which holds a signal back until its thread leaves the
// library and reports a handler's allocation.
TEST(LogSignalHandler, ALineFromAHandlerInsideTheLibraryNeverHangs) {
    const TrialResult result = runTrial(ORVEX_LOG_EDGE_TRIAL, {"reentry"}, 30);
    EXPECT_EQ(result.status, 0) << described(result);
}
#endif

// The stamps follow a change to summer time a minute after the sink was
// made, and the change back.
TEST(LogSyslog, StampsAreTheLocalTimeAcrossSummerTime) {
    const TrialResult result = runTrial(ORVEX_LOG_EDGE_TRIAL, {"dst"});
    EXPECT_EQ(result.status, 0) << described(result);
}

// Lines the system logger did not take while away are counted, and the
// count arrives once it is back: before the next line, or at a catch-up.
TEST(LogSyslog, LinesTheLoggerMissedAreSaidOnceItIsBack) {
    const TrialResult result = runTrial(ORVEX_LOG_EDGE_TRIAL, {"syslog-away"});
    EXPECT_EQ(result.status, 0) << described(result);
}
