#include "PipeDrain.hpp"
#include "CommandRunnerHooks.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/LogThrottle.hpp"
#include "utilities/Thread.hpp"

namespace orvex {

namespace {

// After a failed poll (too many pipes for the descriptor limit, no memory)
// the thread waits this long, then reads every pipe it holds without poll's
// word: they are non-blocking, so an empty one costs one read, and up to a
// pipe's worth (kReadsWithoutPoll reads) from each keeps their writers going
// until poll works again.
constexpr std::chrono::milliseconds kPollRetry{100};
constexpr int kReadsWithoutPoll = 16;
// A poll that keeps failing is logged once, and again after this long.
constexpr uint64_t kPollFailureReminderMs = 10 * 60 * 1000;

std::atomic<command_runner::DrainPoll> g_drainPoll{nullptr};

PipeDrain *g_drain = nullptr;

uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
}

} // namespace

void command_runner::setDrainPoll(DrainPoll poll) {
    g_drainPoll.store(poll);
}

PipeDrain::PipeDrain() {
    g_drain = this;
    // A fork waits until the thread has let go of the lock, so the child
    // finds the drain's lists whole; what it then does with them is
    // afterForkInChild's.
    if (const int rc = pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); rc != 0)
        log_error("pipe drain: cannot watch for forks: %s", std::strerror(rc));
}

PipeDrain &PipeDrain::instance() {
    // Never destroyed: its thread may still be reading when the process
    // exits, and must not find the drain gone. Built in static storage of
    // its own, so nothing is allocated that is never freed.
    alignas(PipeDrain) static unsigned char storage[sizeof(PipeDrain)];
    static PipeDrain *const drain = ::new (storage) PipeDrain;
    return *drain;
}

void PipeDrain::beforeFork() {
    g_drain->m_mutex.lock();
}

void PipeDrain::afterForkInParent() {
    g_drain->m_mutex.unlock();
}

// Only what is safe in the child of a process with threads: closes and a
// new pipe, nothing allocated.
void PipeDrain::afterForkInChild() {
    PipeDrain &drain = *g_drain;
    // The lock was copied held (beforeFork took it): the child starts on a
    // lock of its own instead of using that copy.
    ::new (&drain.m_mutex) std::mutex;
    // The parent's thread is not here, and its pipes stay the parent's to
    // read: copies left open here would hold a helper's pipe for as long as
    // this process lives.
    drain.m_incoming.clear();
    drain.m_held.clear();
    // A wake pipe shared with the parent would let either thread swallow the
    // other's wake-ups.
    drain.m_wake = WakePipe();
    drain.m_running = false;
}

void PipeDrain::adopt(UniqueFd readEnd) {
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_incoming.push_back(std::move(readEnd));
    // None could be made before (no descriptor left): the thread meanwhile
    // looks for new pipes every kPollRetry.
    if (!m_wake.valid())
        m_wake = WakePipe();
    if (m_running) {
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
    if (!m_running)
        m_incoming.clear();
}

bool PipeDrain::refresh(std::vector<pollfd> &fds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = std::min(m_held.size(), fds.size()); i-- > 0;)
        if (fds[i].fd < 0)
            m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(i));
    m_wake.clear();
    for (UniqueFd &fd : m_incoming)
        m_held.push_back(std::move(fd));
    m_incoming.clear();
    if (m_held.empty()) {
        m_running = false;
        return false;
    }
    fds.clear();
    for (const UniqueFd &fd : m_held)
        fds.push_back({fd.get(), POLLIN, 0});
    fds.push_back({m_wake.fd(), POLLIN, 0});
    return true;
}

bool PipeDrain::readMarked(std::vector<pollfd> &fds, int reads) {
    char buffer[4096];
    bool ended = false;
    // m_held changes only in this thread: no lock for reading through it.
    for (size_t i = 0; i < m_held.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        for (int round = 0; round < reads; ++round) {
            const ssize_t n = ::read(m_held[i].get(), buffer, sizeof buffer);
            if (n > 0)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                fds[i].fd = -1;
                ended = true;
            }
            break;
        }
    }
    return ended;
}

void PipeDrain::run() {
    std::vector<pollfd> fds;
    LogThrottle failureLog(kPollFailureReminderMs);
    // The lock is taken only when there is something to change: a pipe that
    // writes without pause then costs no lock a round, and a fork in another
    // thread need not wait for one.
    bool changed = true;
    for (;;) {
        if (changed && !refresh(fds))
            return;
        const command_runner::DrainPoll hook = g_drainPoll.load();
        const nfds_t count = static_cast<nfds_t>(fds.size());
        const bool woken = fds.back().fd >= 0;
        const int timeoutMs = woken ? -1 : static_cast<int>(kPollRetry.count());
        const int ready = hook ? hook(fds.data(), count, timeoutMs) : ::poll(fds.data(), count, timeoutMs);
        // One read a round, so a holder that writes without pause keeps no
        // other pipe waiting.
        int reads = 1;
        if (ready < 0) {
            const int error = errno;
            changed = false;
            if (error == EINTR)
                continue;
            if (failureLog.allow(monotonicMs()))
                log_error("pipe drain: cannot wait for its %zu pipes: %s; reads each every %lld ms", m_held.size(),
                          std::strerror(error), static_cast<long long>(kPollRetry.count()));
            std::this_thread::sleep_for(kPollRetry);
            for (pollfd &fd : fds)
                fd.revents = POLLIN; // the wake pipe's too: new pipes are looked for
            reads = kReadsWithoutPoll;
        } else {
            failureLog.reset();
        }
        // Without a wake pipe new pipes are looked for at every round.
        changed = !woken || fds.back().revents != 0;
        if (readMarked(fds, reads))
            changed = true;
    }
}

} // namespace orvex
