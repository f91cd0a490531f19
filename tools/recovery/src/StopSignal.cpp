/*
 * Turns SIGINT, SIGTERM or a direct call into one recorded stop that also wakes sleepers. The
 * handler is a plain function, so it reaches the object through a global pointer, which the
 * destructor clears after restoring the default actions.
 */
#include "recovery/StopSignal.hpp"

#include <csignal>

namespace recovery {

namespace {
StopSignal *g_installed = nullptr;
} // namespace

StopSignal::~StopSignal() {
    if (g_installed == this) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        g_installed = nullptr;
    }
}

void StopSignal::stop() {
    int expected = 0;
    // Keeps a signal number that is already recorded; -1 is stored only if the value is still 0.
    m_signal.compare_exchange_strong(expected, -1);
    m_wake.wake();
}

void StopSignal::handler(int signal) {
    if (g_installed) {
        // Stored before the wake, so a woken thread finds the stop recorded.
        g_installed->m_signal.store(signal);
        g_installed->m_wake.wake();
    }
}

int StopSignal::installHandler() {
    if (!m_wake.valid())
        return m_wake.error();
    // Set before the handlers go in, since a signal may arrive at once.
    g_installed = this;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return 0;
}

bool StopSignal::sleepFor(long long ms) const {
    return !stopped() && m_wake.sleepFor(ms);
}

} // namespace recovery
