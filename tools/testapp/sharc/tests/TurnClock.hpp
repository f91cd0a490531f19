#pragma once
// A clock for the mailbox waits that advances only as the DSP's loop turns,
// so the DSP always gets its turn before a request can time out, however
// long the machine keeps it off the core.
#include "sharc/Clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace tsharctest {

// For a DSP that counts its loop passes (vorn-sim in another process, or a
// thread of the test's own): a pause or a sleep counts its time only once
// the DSP's loop has made two more passes (passes() reads its count). The
// pass under way may have looked at the mailbox before the pause began; the
// one after it is the first that surely did. So a request times out only
// once the DSP has had a time-out's worth of passes to answer it.
class TurnClock final : public sharc::Clock {
public:
    explicit TurnClock(std::function<std::uint64_t()> passes) : passes_(std::move(passes)) {}
    std::uint64_t nowMs() override { return us_.load() / 1000; }
    void pollPause() override {
        awaitPasses();
        us_ += 20;
    }
    void sleepMs(unsigned ms) override {
        awaitPasses();
        us_ += 1000ull * ms;
    }

private:
    void awaitPasses() {
        const std::uint64_t target = passes_() + 2;
        // Bounds only a DSP whose loop stopped.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (passes_() < target && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }

    std::function<std::uint64_t()> passes_;
    std::atomic<std::uint64_t> us_{1000000};
};

} // namespace tsharctest
