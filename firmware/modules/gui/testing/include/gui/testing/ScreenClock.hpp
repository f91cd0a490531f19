#pragma once
// The stepped project clock of the panel tests. A step moves it only once
// every screen thread has done what the time so far made due, so a thread
// that was off the core for a while on a loaded machine misses no tick.
#include "gui/gui.hpp"
#include "gui/testing/SimDial.hpp"

#include <atomic>
#include <cstdint>

namespace guitest {

// Waits (real time, generously) until no screen thread has work due at the
// clock's time; false on time-out.
inline bool settle(int seconds = 60) {
    return waitFor(GUI_threadsIdle, seconds);
}

// Settles, then moves the clock by ms; false when the threads never settled.
inline bool stepClock(std::atomic<uint64_t> &now, uint64_t ms) {
    const bool settled = settle();
    now.fetch_add(ms);
    return settled;
}

} // namespace guitest
