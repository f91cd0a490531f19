#pragma once
// The simulated SHARC cores running the test firmware in this process, on a
// window of their own that the writers' mailboxes are attached to.
#include "testapp/tsharc_window.hpp"

#include "../../sharc/tests/TurnClock.hpp"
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
    // The writers' mailbox clock runs on the cores' passes.
    tsharctest::TurnClock clock_{[this] { return passes_.load(); }};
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
