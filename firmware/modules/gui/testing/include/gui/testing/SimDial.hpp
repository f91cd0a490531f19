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
// Returns "" once the action was delivered, else what it waited for in vain
// (the harness fails the test with it).
inline std::string simDial(simtest::SimProcess &sim, std::atomic<uint64_t> &now, uint64_t &lastDial,
                           const std::string &action, int seconds = 60) {
    const uint64_t since = now.load() - lastDial;
    if (since < 60)
        now.fetch_add(60 - since);
    const std::string request = "dial " + action;
    const std::string answer = sim.control(request);
    if (answer.rfind("ok", 0) != 0)
        return "vorn-sim did not do '" + request + "': " + answer;
    if (!waitFor([&sim] { return sim.value("dial line") == "high"; }, seconds))
        return "the dial's interrupt line was still low " + std::to_string(seconds) + " s after '" + request +
               "' (the dial thread did not read the expander)";
    // The dial thread has read the expander; wait until it delivered.
    if (!waitFor([] { return mutexFree(&front_rotary()->mutex); }, seconds))
        return "the rotary mutex was still held " + std::to_string(seconds) + " s after '" + request +
               "' (the dial thread did not finish delivering it: a page change waiting on a page thread?)";
    lastDial = now.load();
    return "";
}

} // namespace guitest
