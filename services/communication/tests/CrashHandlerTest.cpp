// The crash handler ends the service with its line, whatever the crashing
// thread held: here the log library's own lock, as a thread inside a log
// line (or inside malloc, under the line) holds it. A handler that logged
// would wait for that lock for good; the watchdog then ends the child by
// SIGALRM instead of its own exit. Each case in a fresh process (a death
// test, started anew).
#include "CrashHandler.hpp"
#include "ConnectionLog.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "log/Logger.hpp"
#include "log/RepeatBound.hpp"

namespace {

// Bounds only a handler that hangs: the crash itself takes milliseconds.
constexpr unsigned kWatchdogS = 20;

enum class Crash { raised, fault };

[[noreturn]] void crashHoldingTheLogsLock(Crash crash) {
    ::alarm(kWatchdogS);
    // The handler's line goes to standard output: here to standard error,
    // which the death test matches.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The service's logger, as its main makes it.
    orvex::log::installLogger(std::make_unique<comm::RepeatLimitedLogger>(
        std::make_shared<orvex::log::Terminal>(orvex::log::kDebug, "-comm- ", true)));
    comm::installCrashHandler();
    log_info("before the crash");
    orvex::log::processBound().holdForFork();
    if (crash == Crash::fault) {
        void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char *>(page) = 1;
    } else {
        std::raise(SIGSEGV);
    }
    ::_exit(3); // not reached
}

TEST(CrashHandler, ACrashWhileTheLogsLockIsHeldEndsTheServiceWithItsLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Crash crash : {Crash::raised, Crash::fault}) {
        SCOPED_TRACE(crash == Crash::raised ? "SIGSEGV raised" : "a real fault");
        EXPECT_EXIT(crashHoldingTheLogsLock(crash), ::testing::ExitedWithCode(1),
                    "-comm- \\[E\\]: Segmentation fault occurred in communication pid [0-9]+\n");
    }
}

} // namespace
