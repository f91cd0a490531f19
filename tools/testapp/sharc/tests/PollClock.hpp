#pragma once
// A clock for the mailbox waits that advances only while the caller polls:
// every pause gives real time away and counts 20 us, so the DSP always gets
// its turn before a request can time out, however long the machine keeps it
// off the core.
#include "sharc/Clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace tsharctest {

class PollClock final : public sharc::Clock {
public:
    // realPause: the real time each pause gives away (at least the 20 us it counts).
    explicit PollClock(std::chrono::microseconds realPause = std::chrono::microseconds(20)) : realPause_(realPause) {}
    std::uint64_t nowMs() override { return us_.load() / 1000; }
    void pollPause() override {
        us_ += 20;
        std::this_thread::sleep_for(realPause_);
    }
    void sleepMs(unsigned ms) override {
        us_ += 1000ull * ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    const std::chrono::microseconds realPause_;
    std::atomic<std::uint64_t> us_{1000000};
};

} // namespace tsharctest
