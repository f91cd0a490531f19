#pragma once
// The stepped project clock of the panel tests. A step moves it only once
// every screen thread has done what the time so far made due, so a thread
// that was off the core for a while on a loaded machine misses no tick.
#include "gui/gui.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace guitest {

// Waits (real time, generously) until no screen thread has work due at the
// clock's time; false on time-out.
inline bool settle(int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!GUI_threadsIdle()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Settles, then moves the clock by ms; false when the threads never settled.
inline bool stepClock(std::atomic<uint64_t> &now, uint64_t ms) {
    const bool settled = settle();
    now.fetch_add(ms);
    return settled;
}

} // namespace guitest
