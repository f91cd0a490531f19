#pragma once
// A window in plain memory with the simulated cores answering it from their
// own thread, a clock that steps instead of sleeping, and a log capture.
#include "sharc/Clock.hpp"
#include "sharc/McdataLayout.hpp"
#include "sharc/Window.hpp"
#include "simsharc/SharcCores.hpp"

#include "log/testing/LogCapture.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sharctest {

// Time moves only when the code under test waits: each poll pause is 1 ms,
// each sleep its length. The cores' thread keeps answering in real time, so
// a poll pause also yields briefly to let it run.
class StepClock final : public sharc::Clock {
public:
    std::uint64_t nowMs() override { return now_.load(); }
    void pollPause() override {
        now_ += 1;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    void sleepMs(unsigned ms) override {
        now_ += ms;
        sleeps_.fetch_add(1);
    }
    int sleeps() const { return sleeps_.load(); }

private:
    std::atomic<std::uint64_t> now_{1000};
    std::atomic<int> sleeps_{0};
};

class Memory {
public:
    Memory() : words_(std::make_unique<std::uint32_t[]>(sharc::kWindowSize / 4)) {}
    sharc::Window window() const { return {reinterpret_cast<std::uint8_t *>(words_.get()), sharc::kWindowSize}; }

private:
    std::unique_ptr<std::uint32_t[]> words_;
};

// The simulated cores serving a window until destroyed.
class CoresThread {
public:
    explicit CoresThread(sharc::Window window) : cores_(window) {
        cores_.setCoreRunning(0, true);
        cores_.setCoreRunning(1, true);
        thread_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            while (!stop_.load()) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                cores_.service(static_cast<std::uint64_t>(ms.count()));
                started_ = true;
                std::this_thread::sleep_for(std::chrono::microseconds(10));
            }
        });
        // The first request must not wait for the thread to be scheduled.
        while (!started_.load())
            std::this_thread::yield();
    }
    ~CoresThread() {
        stop_ = true;
        thread_.join();
    }
    simsharc::SharcCores &cores() { return cores_; }

private:
    simsharc::SharcCores cores_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
};

using LogCapture = orvex::log::testing::LogCapture;

} // namespace sharctest
