#include "recovery/StopSignal.hpp"

#include "utilities/ThreadUtils.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace recovery {

namespace {
StopSignal *g_installed = nullptr;

long long nowMs() {
    return static_cast<long long>(thrd_getMonotonicMs());
}
} // namespace

StopSignal::StopSignal() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = ends[0];
        m_write = ends[1];
    }
}

StopSignal::~StopSignal() {
    if (g_installed == this) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        g_installed = nullptr;
    }
    if (m_read >= 0)
        ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

void StopSignal::stop() {
    int expected = 0;
    m_signal.compare_exchange_strong(expected, -1);
    const char byte = 1;
    // Never read: the descriptor stays readable for every waiter.
    [[maybe_unused]] const ssize_t n = ::write(m_write, &byte, 1);
}

void StopSignal::handler(int signal) {
    const int saved = errno;
    if (g_installed) {
        g_installed->m_signal.store(signal);
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_installed->m_write, &byte, 1);
    }
    errno = saved;
}

void StopSignal::installHandler() {
    g_installed = this;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignal::sleepFor(long long ms) const {
    const long long deadline = nowMs() + ms;
    for (;;) {
        if (stopped())
            return false;
        const long long left = deadline - nowMs();
        if (left <= 0)
            return true;
        pollfd fds{m_read, POLLIN, 0};
        const int ready = ::poll(&fds, 1, static_cast<int>(left));
        if (ready > 0)
            return false;
    }
}

} // namespace recovery
