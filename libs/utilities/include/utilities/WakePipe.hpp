#pragma once
// The race-free way for a signal handler to end a blocking wait. A flag set
// by the handler is seen only by a wait that the signal interrupts: one that
// comes just before the wait begins leaves the wait blocked. The handler
// calls wake() instead (or as well), which writes into a pipe that nobody
// drains, so its read end stays readable from then on; every wait polls that
// descriptor beside its own, and ends whether the signal came during the
// wait or at any time before it.
#include "utilities/UniqueFd.hpp"

namespace orvex {

enum class wait_e {
    ready,   // the descriptor waited for is readable, hung up or failed
    woken,   // the wake descriptor is readable
    timeout, // the time ran out
    error,   // poll(2) failed
};

// Waits up to timeoutMs (negative: with no end) until fd turns readable or
// wakeFd does; a negative descriptor takes no part. A wake that is due wins
// over a ready fd. An interrupted wait goes on with the time that is left,
// measured on the system's monotonic clock.
wait_e waitReadable(int fd, int wakeFd, long long timeoutMs);

class WakePipe {
public:
    // A non-blocking pipe, closed on exec; without one (no descriptors
    // left) waits still end on their own descriptor or their time.
    WakePipe();

    bool valid() const noexcept { return m_read.valid(); }
    // Why the pipe could not be made (errno of pipe2), 0 when it was.
    int error() const noexcept { return m_error; }
    // Readable once wake() was called.
    int fd() const noexcept { return m_read.get(); }
    // Async-signal-safe; errno is kept.
    void wake() const noexcept;
    bool woken() const noexcept;
    // Empties the pipe: woken() is false again.
    void clear() const noexcept;
    wait_e wait(int readFd, long long timeoutMs) const { return waitReadable(readFd, fd(), timeoutMs); }
    // Sleeps up to ms; false when woken first (or before).
    bool sleepFor(long long ms) const { return wait(-1, ms) != wait_e::woken; }

private:
    UniqueFd m_read;
    UniqueFd m_write;
    int m_error = 0;
};

} // namespace orvex
