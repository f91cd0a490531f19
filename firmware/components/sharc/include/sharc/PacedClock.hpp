#pragma once
// The mailbox clock: the wall clock on the device, and on the simulated board
// a clock paced by the simulated SHARC cores.
//
// On the device the cores are hardware and answer within microseconds; the
// firmware's waits (100 ms for an answer) are wall time. Every read of the
// clock (nowMs, a poll pause, a sleep) brings it up to the wall clock, so a
// wait that starts after an idle spell starts from now and ends after its
// own time-out of wall time. A sleep counts its own wall time and nothing on
// top: another thread that waits on the clock meanwhile loses none of its
// time-out, and the clock never runs ahead of the wall clock.
//
// On the simulated board the cores are a loop in another process, which a
// busy machine can keep off a CPU for longer than a wait. There the clock
// follows the wall clock but moves on by at most one idle pause of that loop
// for each pass it made since the clock last moved, and by at most two such
// pauses at once: a request times out only once the cores had a time-out's
// worth of looks at it, and a waiting thread that was itself kept off a CPU
// does not find its time gone when it wakes. Each read moves it too, so an
// idle spell before a wait counts for at most two pauses, and for nothing
// in the wait itself. A sleep the caller asks for counts whole there, as the
// cores' passes may not show it, and once: after a sleep of n ms the clock
// stands where it stood when the sleep began plus n ms, or where the reads
// of other threads during the sleep brought it, whichever is later.
//
// Which of the two applies is read at every step: where no simulator paces
// (passes() gives nothing: the device) it is the wall clock. A loop that made
// no pass for stallMs of wall time (a simulator that ended) no longer holds
// it back: it follows the wall clock again until the loop makes a pass.
#include "sharc/Clock.hpp"
#include "sharc/Window.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sharc {

class PacedClock final : public Clock {
public:
    using Passes = std::function<std::optional<std::uint64_t>()>;
    // The wall clock in microseconds (steady); tests give one they step.
    using WallUs = std::function<std::uint64_t()>;
    // The pause of sleepMs (nanosleep); tests give one that steps their
    // wall clock.
    using SleepMs = std::function<void(unsigned ms)>;

    // The simulated cores' longest pause between two passes (idle), with the
    // device firmware and with the test firmware.
    static constexpr std::uint64_t kIdlePauseUs = 5000;
    static constexpr std::uint64_t kTestIdlePauseUs = 500;

    // stallMs 0: a loop without passes holds the clock for ever. Without
    // wallUs the wall clock is std::chrono::steady_clock, without sleep the
    // process's clock sleeps. pauseUs: the cores' idle pause (what one pass
    // counts for at most).
    explicit PacedClock(Passes passes, unsigned stallMs = 0, WallUs wallUs = {}, std::uint64_t pauseUs = kIdlePauseUs,
                        SleepMs sleep = {});

    std::uint64_t nowMs() override;
    void pollPause() override;
    void sleepMs(unsigned ms) override;

private:
    // Moves the clock to now (see above); where the cores pace it, to no
    // less than atLeastUs (a sleep's end; 0 for a read). The new time.
    std::uint64_t advance(std::uint64_t atLeastUs);

    Passes m_passes;
    unsigned m_stallMs;
    WallUs m_wallUs;
    std::uint64_t m_pauseUs;
    SleepMs m_sleep;
    std::mutex m_mutex;
    std::uint64_t m_us = 1000000;
    bool m_started = false;
    std::uint64_t m_wall = 0;       // the wall clock when the clock last moved
    bool m_counting = false;        // m_lastPasses holds a count
    std::uint64_t m_lastPasses = 0; // the count when the clock last read one that moved
    std::uint64_t m_passWall = 0;   // the wall clock when the count last moved
};

// The passes the simulator keeps in the window's last words, while its mark
// is there; nothing otherwise.
PacedClock::Passes windowPasses(Window window);

// The clock of the mailboxes of a mapped window: paced by the passes the
// window carries (a loop without passes for 5 s no longer holds it), else
// the wall clock. pauseUs as above.
std::unique_ptr<PacedClock> windowClock(Window window, std::uint64_t pauseUs = PacedClock::kIdlePauseUs);

} // namespace sharc
