// One client's input cannot flood the log: repeated warnings and errors are
// written once, then counted and summarised at most once per second.
#include "ConnectionLog.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "log/Log.hpp"
#include "log/testing/LogCapture.hpp"
#include "utilities/ThreadUtils.hpp"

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

TEST_F(LimitedLog, RepeatsAreCountedAndSummarisedOncePerSecond) {
    {
        comm::ConnectionLog connection;
        comm::ConnectionLog::Scope scope(connection);
        for (int i = 0; i < 10000; ++i) {
            log_error("invalid message");
            if (i % 1000 == 999)
                g_nowMs += 300; // ten thousand lines over three seconds
        }
        log_info("Close connection %d", 2); // other levels pass unchanged
        log_info("Close connection %d", 2);
    }
    // The first line, one summary per second that passed, and the rest when the connection ended.
    std::vector<std::string> got = texts();
    ASSERT_EQ(got.size(), 1u + 2u + 2u + 1u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "invalid message");
    EXPECT_EQ(got[3], "Close connection 2");
    EXPECT_EQ(got[4], "Close connection 2");
    size_t total = 1;
    for (size_t i : {1, 2, 5}) {
        const std::string prefix = "invalid message \u2026 repeated ";
        ASSERT_EQ(got[i].rfind(prefix, 0), 0u) << got[i];
        total += std::stoul(got[i].substr(prefix.size()));
    }
    EXPECT_EQ(total, 10000u) << "every line is accounted for";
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
    log_error("invalid message"); // outside any connection: never held back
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
    // Each of the 256 texts once, and once more with the count of its 49 repeats.
    auto got = texts();
    ASSERT_EQ(got.size(), 512u);
    EXPECT_EQ(got[255], "unkown message type: 0xFF");
    EXPECT_EQ(got[511], "unkown message type: 0xFF \u2026 repeated 49 times");
}

} // namespace
