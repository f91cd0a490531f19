#include "PipeDrain.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "utilities/Thread.hpp"

namespace orvex {

PipeDrain &PipeDrain::instance() {
    // Never destroyed: its thread may still be reading when the process
    // exits, and must not find the drain gone. Built in static storage of
    // its own, so nothing is allocated that is never freed.
    alignas(PipeDrain) static unsigned char storage[sizeof(PipeDrain)];
    static PipeDrain *const drain = ::new (storage) PipeDrain;
    return *drain;
}

void PipeDrain::adopt(UniqueFd readEnd) {
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_incoming.push_back(std::move(readEnd));
    // A process forked from one whose drain ran has the drain's state but
    // not its thread.
    if (m_running && m_process == ::getpid()) {
        m_wake.wake();
        return;
    }
    // The process's signals are for its own threads, whose handlers and
    // waits expect them: the thread starts with all of them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const int started = thread_createDetached([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    m_running = started == 0;
    m_process = ::getpid();
    if (!m_running)
        m_incoming.clear();
}

void PipeDrain::run() {
    std::vector<UniqueFd> pipes;
    std::vector<pollfd> fds;
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wake.clear();
            for (UniqueFd &fd : m_incoming)
                pipes.push_back(std::move(fd));
            m_incoming.clear();
            if (pipes.empty()) {
                m_running = false;
                return;
            }
        }
        fds.clear();
        for (const UniqueFd &fd : pipes)
            fds.push_back({fd.get(), POLLIN, 0});
        fds.push_back({m_wake.fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        for (size_t i = pipes.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            // One read a round, so a holder that writes without pause
            // keeps no other pipe waiting.
            const ssize_t n = ::read(pipes[i].get(), buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                pipes.erase(pipes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

} // namespace orvex
