// The default pass and the DSP's muting against the simulated cores running
// the test firmware, read back from the cores' log of written blocks.
#include "testapp/tsharc_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include "TurnClock.hpp"
#include "sharc/Clock.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "simsharc/SharcCores.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tf = sharc::testfw;

// The pass reads each echo-canceller block back with a wait of 3 ms. On a
// loaded machine the thread that plays the DSP can be off the core longer
// than that, so the pass runs on a clock that advances only as the DSP's
// loop turns: a request times out only once the DSP had its time to answer.
using tsharctest::TurnClock;

class TsharcDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.store(0, tf::kStructSize);
        cores_.setCoreRunning(0, true);
        cores_.setCoreRunning(1, true);
        dsp_ = std::thread([this] {
            while (!stop_.load()) {
                cores_.service(1);
                ++passes_;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        tsharc_attach(window_, clock_);
        cores_.markLog();
    }
    void TearDown() override {
        stop_ = true;
        dsp_.join();
        tsharc_detach();
    }
    // "<type> <channel> <stage> <words 1..n>" of each block written since the mark.
    std::vector<std::string> log(std::size_t n = 3) {
        std::vector<std::string> out;
        for (const auto &w : cores_.logSinceMark()) {
            std::string line = std::to_string(w.type) + " " + std::to_string(w.channel) + " " + std::to_string(w.stage);
            for (std::size_t k = 1; k <= n; ++k)
                line += " " + std::to_string(static_cast<int32_t>(sharc::blockWord(w.block.data(), 4 * k)));
            out.push_back(line);
        }
        return out;
    }

    std::unique_ptr<std::uint32_t[]> words_ = std::make_unique<std::uint32_t[]>(sharc::kWindowSize / 4);
    sharc::Window window_{reinterpret_cast<std::uint8_t *>(words_.get()), sharc::kWindowSize};
    simsharc::SharcCores cores_{window_};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> passes_{0};
    TurnClock clock_{[this] { return passes_.load(); }};
    std::thread dsp_;
};

TEST_F(TsharcDefaultsTest, TypeOnePassInOrder) {
    tsharc_defaultPass(1);
    std::vector<std::string> expected;
    for (int k = 0; k < 4; ++k) {
        expected.push_back("32 " + std::to_string(182 + k) + " 3 0 0 0");
        expected.push_back("8 " + std::to_string(182 + k) + " 3 0 " + std::to_string(275 + k) + " " +
                           std::to_string(275 + k));
    }
    expected.push_back("29 181 0 1 0 0");
    expected.push_back("14 181 0 1 1000 0");
    expected.push_back("27 181 0 1 1000 0");
    for (int c = 93; c <= 172; ++c)
        expected.push_back("12 " + std::to_string(c) + " 0 0 -9000 50");
    for (int z = 1; z <= 32; ++z)
        expected.push_back("12 " + std::to_string(z) + " 1 0 -9000 50");
    EXPECT_EQ(log(), expected);
    const auto all = cores_.logSinceMark();
    ASSERT_GT(all.size(), 9u);
    EXPECT_EQ(sharc::blockWord(all[9].block.data(), 40), 1u) << "block 14: word 10 = 1";
    EXPECT_EQ(cores_.stats().gets, 8u) << "each echo-canceller block is read back";
}

TEST_F(TsharcDefaultsTest, OtherBoardTypesAndNoWindow) {
    tsharc_defaultPass(2);
    EXPECT_EQ(log(), (std::vector<std::string>{"29 181 0 1 0 0", "14 181 0 1 1000 0"}));
    cores_.markLog();
    tsharc_defaultPass(0);
    tsharc_defaultPass(3);
    tsharc_detach();
    tsharc_defaultPass(1);
    tsharc_muteDsp();
    EXPECT_TRUE(log().empty());
}

TEST_F(TsharcDefaultsTest, ASilentDspDoesNotStopThePassAndLeavesTheMailboxesIdle) {
    // A silent DSP costs the pass its time-outs, no more: eight echo-canceller
    // writes and read-backs of 3 ms, the generator's three blocks of 4 ms and
    // 112 volume blocks of 3 ms. Each wait counts from the millisecond it
    // starts in, so it ends up to 1 ms early or one 20 us step late.
    // Nothing answers, so nothing is waited for: the clock steps 20 us a poll.
    struct StepClock final : sharc::Clock {
        std::uint64_t nowMs() override { return us / 1000; }
        void pollPause() override { us += 20; }
        void sleepMs(unsigned ms) override { us += 1000ull * ms; }
        std::uint64_t us = 1000000;
    } clock;
    tsharc_attach(window_, clock);
    cores_.setFault(simsharc::Fault::Silent);
    const std::uint64_t start = clock.nowMs();
    tsharc_defaultPass(1);
    constexpr std::uint64_t kWaits = 16 + 3 + 112;
    constexpr std::uint64_t kTimeouts = 16 * 3 + 3 * 4 + 112 * 3;
    EXPECT_LE(clock.nowMs() - start, kTimeouts + kWaits * 20 / 1000 + 1);
    EXPECT_GE(clock.nowMs() - start, kTimeouts - kWaits);
    EXPECT_EQ(window_.load(tf::off::kMailboxA), tf::kIdle);
    EXPECT_EQ(window_.load(tf::off::kMailboxB), tf::kIdle);
    EXPECT_TRUE(log().empty());
}

TEST_F(TsharcDefaultsTest, MuteDspMutesTheDanteOutputsAndTheZones) {
    tsharc_muteDsp();
    const auto lines = log();
    ASSERT_EQ(lines.size(), 64u * 2 + 32);
    EXPECT_EQ(lines[0], "12 109 0 0 -9000 50");
    EXPECT_EQ(lines[1], "13 109 2 1 -9000 50");
    EXPECT_EQ(lines[127], "13 172 2 1 -9000 50");
    EXPECT_EQ(lines[128], "12 1 1 0 -9000 50");
    EXPECT_EQ(lines.back(), "12 32 1 0 -9000 50");
}

} // namespace
