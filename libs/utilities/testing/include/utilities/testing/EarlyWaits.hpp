#pragma once
// Test support: whether a wait of a given length ever ends before it. Each
// wait is timed around the call on the steady clock, so what is measured can
// only be longer than the wait itself: a count above 0 is a wait that came
// back early, never the test's own overhead.
#include <algorithm>
#include <chrono>

namespace orvex::testing {

struct EarlyWaits {
    int early = 0; // waits shorter than asked
    std::chrono::steady_clock::duration shortest = std::chrono::steady_clock::duration::max();

    double shortestMs() const { return std::chrono::duration<double, std::milli>(shortest).count(); }
};

// Runs wait() count times; each is asked to last length.
template <typename Wait> EarlyWaits countEarlyWaits(int count, std::chrono::milliseconds length, Wait wait) {
    EarlyWaits seen;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        wait();
        const auto took = std::chrono::steady_clock::now() - start;
        seen.early += took < length;
        seen.shortest = std::min(seen.shortest, took);
    }
    return seen;
}

} // namespace orvex::testing
