// One client's input cannot flood the log: repeated warnings and errors are
// written once, then counted and summarised at most once per second.
#include "ConnectionLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "log/Log.hpp"
#include "log/RepeatBound.hpp"
#include "log/testing/ForkTrial.hpp"
#include "log/testing/LogCapture.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/testing/Emulator.hpp"

namespace {

std::atomic<uint64_t> g_nowMs{10'000};
uint64_t steppedClock() {
    return g_nowMs.load();
}

class LimitedLog : public ::testing::Test {
protected:
    void SetUp() override {
        thrd_setMonotonicSource(steppedClock);
        // The capture is the sink; the limiting logger is the process logger in front of it.
        orvex::log::setLogger(&limited);
    }
    void TearDown() override {
        orvex::log::setLogger(nullptr);
        thrd_setMonotonicSource(nullptr);
    }
    std::vector<std::string> texts() { return capture.texts(); }

    orvex::log::testing::LogCapture capture;
    comm::RepeatLimitedLogger limited{std::shared_ptr<orvex::log::Logger>(&capture, [](orvex::log::Logger *) {})};
};

// Lines pass the process's bound of repeated lines (log/RepeatBound.hpp)
// first, then the connection's. A written line stands for itself, a summary
// for its count.
size_t accounted(const std::vector<std::string> &lines, const std::string &text) {
    const std::string prefix = text + " \u2026 repeated ";
    size_t total = 0;
    for (const std::string &line : lines) {
        if (line == text)
            ++total;
        else if (line.rfind(prefix, 0) == 0)
            total += std::stoul(line.substr(prefix.size()));
    }
    return total;
}

TEST_F(LimitedLog, RepeatsAreCountedAndSummarisedOncePerSecond) {
    {
        comm::ConnectionLog connection;
        comm::ConnectionLog::Scope scope(connection);
        for (int i = 0; i < 10000; ++i) {
            log_error("invalid message");
            if (i % 1000 == 999)
                g_nowMs += 300; // ten thousand lines over three seconds
        }
        log_info("Close connection %d", 2); // other levels pass the connection's limit
        log_info("Close connection %d", 2);
    }
    orvex::log::flushRepeats();
    std::vector<std::string> got = texts();
    EXPECT_EQ(got[0], "invalid message");
    EXPECT_EQ(std::count(got.begin(), got.end(), "Close connection 2"), 2);
    EXPECT_LE(got.size(), 10u) << ::testing::PrintToString(got);
    EXPECT_EQ(accounted(got, "invalid message"), 10000u) << "every line is accounted for";
}

TEST_F(LimitedLog, DifferentTextsAndConnectionsAreCountedApart) {
    comm::ConnectionLog a, b;
    for (int i = 0; i < 3; ++i) {
        comm::ConnectionLog::Scope sa(a);
        log_error("invalid message");
        log_critical("unkown message type: 0x%02X", 1);
        comm::ConnectionLog::Scope sb(b); // the inner scope holds while it lives
        log_error("invalid message");
    }
    log_error("invalid message"); // outside any connection: only the process's bound
    log_error("invalid message");
    EXPECT_EQ(texts(), (std::vector<std::string>{"invalid message", "unkown message type: 0x01", "invalid message",
                                                 "invalid message", "invalid message"}));
    a.flush();
    b.flush();
    EXPECT_EQ(texts().size(), 8u);
    EXPECT_EQ(texts()[5], "invalid message \u2026 repeated 2 times");
}

TEST_F(LimitedLog, EveryByteOfAFieldIsOneTextNotAFlood) {
    comm::ConnectionLog connection;
    {
        comm::ConnectionLog::Scope scope(connection);
        for (int round = 0; round < 50; ++round) {
            for (int type = 0; type < 256; ++type)
                log_critical("unkown message type: 0x%02X", type);
        }
    }
    connection.flush();
    orvex::log::flushRepeats();
    // The type is the client's choice: all 256 are one text to the process.
    auto got = texts();
    EXPECT_LE(got.size(), 2u * orvex::log::RepeatBound::kBurst + 2u) << ::testing::PrintToString(got);
    size_t total = 0;
    for (const std::string &line : got) {
        ASSERT_EQ(line.rfind("unkown message type: 0x", 0), 0u) << line;
        const size_t at = line.find(" \u2026 repeated ");
        total += at == std::string::npos ? 1 : std::stoul(line.substr(at + std::string(" \u2026 repeated ").size()));
    }
    EXPECT_EQ(total, 50u * 256u);
}

} // namespace

// A fork while another thread's line waits inside the service's logger (the
// limiter in front of the terminal sink, on a full pipe) returns, and the
// child logs once through the limiter. A trial program of its own, under a
// watchdog.
TEST(RepeatLimitedLoggerFork, AChildForkedWhileALineWaitsInsideLogsOnce) {
    ORVEX_SKIP_UNDER_EMULATOR("qemu-user does not show a thread's sleep in /proc");
    const orvex::log::testing::TrialResult result = orvex::log::testing::runTrial(ORVEX_LIMITER_FORK_TRIAL, {});
    EXPECT_EQ(result.status, 0) << result.report << (result.hung ? "(the trial hung)" : "");
}
