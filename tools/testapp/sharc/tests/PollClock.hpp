#pragma once
// Clocks for the mailbox waits that advance only while the caller polls, so
// the DSP always gets its turn before a request can time out, however long
// the machine keeps it off the core.
//
// PollClock, for a DSP thread in the test's process: every pause gives real
// time away and counts 20 us.
#include "sharc/Clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace tsharctest {

class PollClock final : public sharc::Clock {
public:
    std::uint64_t nowMs() override { return us_.load() / 1000; }
    void pollPause() override {
        us_ += 20;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    void sleepMs(unsigned ms) override {
        us_ += 1000ull * ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    std::atomic<std::uint64_t> us_{1000000};
};

// The same for a DSP in another process (vorn-sim): a pause counts its 20 us
// only once the DSP's loop has made two more passes (passes() reads its
// count), so every pause gives it a whole look at the mailboxes.
class TurnClock final : public sharc::Clock {
public:
    explicit TurnClock(std::function<std::uint64_t()> passes) : passes_(std::move(passes)) {}
    std::uint64_t nowMs() override { return us_.load() / 1000; }
    void pollPause() override {
        const std::uint64_t seen = passes_();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (passes_() < seen + 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        us_ += 20;
    }
    void sleepMs(unsigned ms) override {
        us_ += 1000ull * ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    std::function<std::uint64_t()> passes_;
    std::atomic<std::uint64_t> us_{1000000};
};

} // namespace tsharctest
