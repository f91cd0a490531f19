#include "utilities/WakePipe.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvex {

namespace {

constexpr long long NS_PER_S = 1000000000LL;

// The system's clock itself, not the replaceable one of ThreadUtils: a
// process that steps its own time still sleeps on the real one. Kept at its
// own resolution: a deadline on whole milliseconds would be reached up to a
// millisecond early.
long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

} // namespace

wait_e waitReadable(int fd, int wakeFd, long long timeoutMs) {
    // Longer limits (over a century) wait that long: the sum stays in range.
    const long long limitMs = std::min(timeoutMs, LLONG_MAX / 2000000);
    const long long deadline = timeoutMs < 0 ? 0 : monotonicNs() + limitMs * 1000000;
    for (;;) {
        // What is left of the time, measured afresh after every interruption.
        timespec left{};
        if (timeoutMs >= 0) {
            const long long ns = std::max(deadline - monotonicNs(), 0LL);
            left = {static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, timeoutMs < 0 ? nullptr : &left, nullptr);
        if (ready < 0 && errno != EINTR)
            return wait_e::error;
        if (ready > 0 && fds[0].revents != 0)
            return wait_e::woken;
        if (ready > 0)
            return wait_e::ready;
        if (ready == 0 && left.tv_sec == 0 && left.tv_nsec == 0)
            return wait_e::timeout;
    }
}

WakePipe::WakePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read.reset(ends[0]);
        m_write.reset(ends[1]);
    } else {
        m_error = errno;
    }
}

void WakePipe::wake() const noexcept {
    const int saved = errno;
    const char byte = 1;
    // A full pipe is readable already: a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(m_write.get(), &byte, 1);
    errno = saved;
}

bool WakePipe::woken() const noexcept {
    pollfd pending{m_read.get(), POLLIN, 0};
    return valid() && ::poll(&pending, 1, 0) > 0;
}

void WakePipe::clear() const noexcept {
    char bytes[64];
    while (::read(m_read.get(), bytes, sizeof bytes) > 0) {
    }
}

} // namespace orvex
