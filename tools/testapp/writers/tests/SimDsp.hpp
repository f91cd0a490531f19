#pragma once
// The simulated SHARC cores running the test firmware in this process, on a
// window of their own that the writers' mailboxes are attached to.
#include "testapp/tsharc_window.hpp"

#include "sharc/Clock.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "simsharc/SharcCores.hpp"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace writertest {

// The writers' mailbox clock, driven by the cores' thread: a poll pause (20
// us) or a sleep ends only after the cores finished a whole pass begun
// after it started. A request thus times out only once the cores have had
// a time-out's worth of passes to answer it, however a loaded machine
// schedules the two threads (a wait of 3 ms in real time can pass while
// the cores' thread is off the core).
class ServedClock final : public sharc::Clock {
public:
    explicit ServedClock(const std::atomic<std::uint64_t> &passes) : passes_(passes) {}
    std::uint64_t nowMs() override { return us_.load() / 1000; }
    void pollPause() override {
        awaitPass();
        us_ += 20;
    }
    void sleepMs(unsigned ms) override {
        awaitPass();
        us_ += 1000ull * ms;
    }

private:
    void awaitPass() {
        // The pass under way may have looked at the mailbox before this
        // pause began: the one after it is the first that surely did.
        const std::uint64_t target = passes_.load() + 2;
        // Bounds only a cores' thread that stopped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (passes_.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }

    const std::atomic<std::uint64_t> &passes_;
    std::atomic<std::uint64_t> us_{1000000};
};

class SimDsp {
public:
    SimDsp() {
        window_.store(0, sharc::testfw::kStructSize);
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
    }
    ~SimDsp() {
        stop_ = true;
        dsp_.join();
        tsharc_detach();
    }
    SimDsp(const SimDsp &) = delete;
    SimDsp &operator=(const SimDsp &) = delete;

    simsharc::SharcCores &cores() { return cores_; }

private:
    std::unique_ptr<std::uint32_t[]> words_ = std::make_unique<std::uint32_t[]>(sharc::kWindowSize / 4);
    sharc::Window window_{reinterpret_cast<std::uint8_t *>(words_.get()), sharc::kWindowSize};
    simsharc::SharcCores cores_{window_};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> passes_{0};
    ServedClock clock_{passes_};
    std::thread dsp_;
};

// The words first.. of the last block of a type a SET stored since the
// cores' mark (INT32_MIN for each word when none was written).
inline std::vector<std::int32_t> written(const simsharc::SharcCores &cores, std::uint32_t type, std::uint32_t channel,
                                         std::uint32_t stage, std::size_t first, std::size_t count) {
    std::vector<std::int32_t> out(count, INT32_MIN);
    for (const auto &w : cores.logSinceMark())
        if (w.type == type && w.channel == channel && w.stage == stage)
            for (std::size_t i = 0; i < count; ++i)
                out[i] = static_cast<std::int32_t>(sharc::blockWord(w.block.data(), 4 * (first + i)));
    return out;
}

} // namespace writertest
