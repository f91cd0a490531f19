#pragma once
// A mailbox clock paced by the simulated SHARC cores.
//
// On the device the cores are hardware and answer within microseconds; the
// firmware's waits (100 ms for an answer) are wall time. On the simulated
// board the cores are a loop in another process, which a busy machine can
// keep off a CPU for longer than a wait. This clock follows the wall clock
// but moves on by at most one idle pause of that loop for each pass it made
// since the clock last moved, and by at most two such pauses at once: a
// request times out only once the cores had a time-out's worth of looks at
// it, and a waiting thread that was itself kept off a CPU does not find its
// time gone when it wakes. A sleep the caller asks for counts whole.
//
// Where no simulator paces (passes() gives nothing: the device) it is the
// wall clock. A loop that made no pass for stallMs of wall time (a simulator
// that ended) no longer holds it back: it follows the wall clock again.
#include "sharc/Clock.hpp"
#include "sharc/Window.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace sharc {

class PacedClock final : public Clock {
public:
    using Passes = std::function<std::optional<std::uint64_t>()>;
    // The wall clock in microseconds (steady); tests give one they step.
    using WallUs = std::function<std::uint64_t()>;
    // stallMs 0: a loop without passes holds the clock for ever. Without
    // wallUs the wall clock is std::chrono::steady_clock.
    explicit PacedClock(Passes passes, unsigned stallMs = 0, WallUs wallUs = {});

    std::uint64_t nowMs() override;
    void pollPause() override;
    void sleepMs(unsigned ms) override;

    // The simulated cores' longest pause between two passes (idle).
    static constexpr std::uint64_t kIdlePauseUs = 5000;

private:
    void advance(std::uint64_t askedUs);

    Passes m_passes;
    unsigned m_stallMs;
    WallUs m_wallUs;
    std::mutex m_mutex;
    std::uint64_t m_us = 1000000;
    bool m_started = false;
    std::uint64_t m_lastPasses = 0;
    std::uint64_t m_wall = 0; // the wall clock when the clock last moved
};

// The passes the simulator keeps in the window's last words, while its mark
// is there; nothing otherwise.
PacedClock::Passes windowPasses(Window window);

} // namespace sharc
