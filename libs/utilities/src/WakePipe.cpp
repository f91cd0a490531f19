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

// The system's clock itself, not the replaceable one of ThreadUtils: a
// process that steps its own time still sleeps on the real one.
long long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

wait_e waitReadable(int fd, int wakeFd, long long timeoutMs) {
    const long long deadline = timeoutMs < 0 ? 0 : monotonicMs() + timeoutMs;
    for (;;) {
        int waitMs = -1;
        if (timeoutMs >= 0)
            waitMs = static_cast<int>(std::clamp(deadline - monotonicMs(), 0LL, static_cast<long long>(INT_MAX)));
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, waitMs);
        if (ready < 0 && errno != EINTR)
            return wait_e::error;
        if (ready > 0 && fds[0].revents != 0)
            return wait_e::woken;
        if (ready > 0)
            return wait_e::ready;
        if (ready == 0 && waitMs == 0)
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
