#pragma once
// A clock for the event time-outs that moves only when the test steps it.
// A waiting timer looks at it again every millisecond, so a step reaches
// the timers without the test sleeping.
#include "voicefileplayer/TimerManager.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vfptest {

class SteppedTimerClock : public vfp::TimerClock {
public:
    std::chrono::milliseconds now() override { return std::chrono::milliseconds(m_now.load()); }
    void waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                   std::chrono::milliseconds deadline) override {
        if (now() < deadline)
            cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    void advance(std::chrono::milliseconds step) { m_now += step.count(); }

private:
    std::atomic<int64_t> m_now{0};
};

} // namespace vfptest
