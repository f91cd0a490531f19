#pragma once
// Driving the front panel's dial on vorn-sim from a panel test: a wait on a
// condition, and one dial action through the simulated expander and the
// "Rotary" thread, shared by the device's screens and the test panel.
#include "front/front.hpp"
#include "simtest/SimProcess.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <pthread.h>
#include <string>
#include <thread>

namespace guitest {

// Waits (generously) until pred holds; false on time-out.
inline bool waitFor(const std::function<bool()> &pred, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether no thread holds the mutex now (a thread that holds it but while it
// waits is then in its wait).
inline bool mutexFree(pthread_mutex_t *mutex) {
    if (pthread_mutex_trylock(mutex) != 0)
        return false;
    pthread_mutex_unlock(mutex);
    return true;
}

// One dial action ("right", "left", "press", "release"). The dial drops a
// turn within 50 ms of a button change, so the stepped clock now moves past
// that first; lastDial keeps the clock reading of the previous action.
inline void simDial(simtest::SimProcess &sim, std::atomic<uint64_t> &now, uint64_t &lastDial,
                    const std::string &action) {
    const uint64_t since = now.load() - lastDial;
    if (since < 60)
        now.fetch_add(60 - since);
    sim.control("dial " + action);
    waitFor([&sim] { return sim.value("dial line") == "high"; });
    // The dial thread has read the expander; wait until it delivered.
    waitFor([] { return mutexFree(&front_rotary()->mutex); });
    lastDial = now.load();
}

} // namespace guitest
