#pragma once
// The time source of the mailbox and of the DSP parameter API. Requests wait
// on it with short pauses; tests give a clock that steps instead of sleeping.
#include <cstdint>

namespace sharc {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time in milliseconds (CLOCK_MONOTONIC).
    virtual std::uint64_t nowMs() = 0;
    // A short pause between two polls of a mailbox: long enough to give the
    // core away, short against the DSP's answer time.
    virtual void pollPause() = 0;
    virtual void sleepMs(unsigned ms) = 0;
};

// The process's clock: thrd_getMonotonicMs() and nanosleep.
Clock &systemClock();

} // namespace sharc
