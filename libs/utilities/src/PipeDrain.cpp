#include "PipeDrain.hpp"
#include "CommandRunnerHooks.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/LogThrottle.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

namespace orvex {

namespace {

// After a failed poll (too many pipes for the descriptor limit, no memory)
// the thread waits this long, then reads every pipe it holds without poll's
// word: they are non-blocking, so an empty one costs one read, and up to a
// pipe's worth (kReadsWithoutPoll reads) from each keeps their writers going
// until poll works again.
constexpr std::chrono::milliseconds kPollRetry{100};
constexpr int kReadsWithoutPoll = 16;
// A poll that fails, off and on, is said once when it begins, again after
// kPollFailureReminderMs while it goes on, and once it has worked for
// kPollQuietMs: each time with the count of failures since the line before.
constexpr uint64_t kPollFailureReminderMs = 10 * 60 * 1000;
constexpr uint64_t kPollQuietMs = 60 * 1000;

std::atomic<command_runner::DrainPoll> g_drainPoll{nullptr};

// Never destroyed: its thread may still be reading when the process exits,
// and must not find the drain gone. Built in static storage of its own, so
// nothing is allocated that is never freed.
alignas(PipeDrain) unsigned char g_storage[sizeof(PipeDrain)];
PipeDrain *g_drain = nullptr;
pthread_once_t g_made = PTHREAD_ONCE_INIT;

// Built when the program is loaded (see PipeDrain.hpp: Fork safety).
[[maybe_unused]] PipeDrain &g_loaded = PipeDrain::instance();

} // namespace

void command_runner::setDrainPoll(DrainPoll poll) {
    g_drainPoll.store(poll);
}

void PipeDrain::make() {
    g_drain = ::new (g_storage) PipeDrain;
    if (const int rc = pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); rc != 0)
        log_error("pipe drain: cannot watch for forks: %s", std::strerror(rc));
}

PipeDrain &PipeDrain::instance() {
    pthread_once(&g_made, make);
    return *g_drain;
}

void PipeDrain::beforeFork() {
    g_drain->m_mutex.lock();
}

void PipeDrain::afterForkInParent() {
    g_drain->m_mutex.unlock();
}

// Only what is safe in the child of a process with threads: closes,
// nothing allocated.
void PipeDrain::afterForkInChild() {
    PipeDrain &drain = *g_drain;
    // The parent's thread is not here, and its pipes stay the parent's to
    // read: copies left open here would hold a helper's pipe for as long as
    // this process lives.
    drain.m_incoming.clear();
    drain.m_held.clear();
    // A wake pipe shared with the parent would let either thread swallow the
    // other's wake-ups; the child makes its own when it needs one.
    drain.m_wake.reset();
    drain.m_running = false;
    // The runs of the parent's other threads go on there; this thread's own
    // run (a fork from inside it) goes on here.
    const pthread_t self = pthread_self();
    RunPipes *own = nullptr;
    for (RunPipes *run = drain.m_runs; run != nullptr; run = run->m_next) {
        if (pthread_equal(run->m_thread, self)) {
            own = run;
            continue;
        }
        for (int &fd : run->m_fds)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
    }
    drain.m_runs = own;
    if (own)
        own->m_prev = own->m_next = nullptr;
    // Copied held, by this same thread: unlocked, not rebuilt.
    drain.m_mutex.unlock();
}

RunPipes::RunPipes() : m_thread(pthread_self()) {
    std::fill(std::begin(m_fds), std::end(m_fds), -1);
    PipeDrain::instance().enter(*this);
}

RunPipes::~RunPipes() {
    PipeDrain::instance().leave(*this);
}

bool RunPipes::make(end_e readEnd, end_e writeEnd) {
    PipeDrain &drain = PipeDrain::instance();
    std::lock_guard<std::mutex> lock(drain.m_mutex);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    m_fds[readEnd] = ends[0];
    m_fds[writeEnd] = ends[1];
    return true;
}

void RunPipes::close(end_e end) {
    if (m_fds[end] < 0)
        return;
    PipeDrain &drain = PipeDrain::instance();
    std::lock_guard<std::mutex> lock(drain.m_mutex);
    ::close(std::exchange(m_fds[end], -1));
}

void RunPipes::drain(end_e end) {
    if (m_fds[end] >= 0)
        PipeDrain::instance().adopt(*this, end);
}

void PipeDrain::enter(RunPipes &run) {
    std::lock_guard<std::mutex> lock(m_mutex);
    run.m_next = m_runs;
    if (m_runs)
        m_runs->m_prev = &run;
    m_runs = &run;
}

void PipeDrain::leave(RunPipes &run) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int &fd : run.m_fds)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    if (run.m_prev)
        run.m_prev->m_next = run.m_next;
    else if (m_runs == &run)
        m_runs = run.m_next;
    if (run.m_next)
        run.m_next->m_prev = run.m_prev;
    run.m_prev = run.m_next = nullptr;
}

void PipeDrain::adopt(RunPipes &run, RunPipes::end_e end) {
    // A read end of the run's own pipe: its flags are the runner's to set.
    const int fd = run.m_fds[end];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_incoming.emplace_back(std::exchange(run.m_fds[end], -1));
        // None could be made before (no descriptor left): the thread
        // meanwhile looks for new pipes every kPollRetry.
        if (!m_wake || !m_wake->valid())
            m_wake.emplace();
        if (m_running) {
            m_wake->wake();
            return;
        }
        // This call starts the thread; later ones meanwhile only wake it.
        m_running = true;
    }
    // Outside the lock: a thread start may log, and a sink may take its
    // time (or wait for a lock a forking thread holds); a fork must never
    // wait for that. The process's signals are for its own threads, whose
    // handlers and waits expect them: the thread starts with all of them
    // blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const int started = thread_createDetached([this] { this->run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (started == 0)
        return;
    std::vector<UniqueFd> closed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        closed.swap(m_incoming);
    }
    log_error("pipe drain: no thread to read %zu pipes: closed", closed.size());
}

bool PipeDrain::refresh(std::vector<pollfd> &fds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = std::min(m_held.size(), fds.size()); i-- > 0;)
        if (fds[i].fd < 0)
            m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(i));
    if (m_wake)
        m_wake->clear();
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
    fds.push_back({m_wake ? m_wake->fd() : -1, POLLIN, 0});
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
    FailureSpell pollFailures(kPollFailureReminderMs, kPollQuietMs);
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
        int timeoutMs = woken ? -1 : static_cast<int>(kPollRetry.count());
        // A spell of failures is said to be over in time, also when no pipe
        // stirs meanwhile.
        if (const auto left = pollFailures.leftMs(thrd_getMonotonicMs());
            left && (timeoutMs < 0 || *left < static_cast<uint64_t>(timeoutMs)))
            timeoutMs = static_cast<int>(*left);
        const int ready = hook ? hook(fds.data(), count, timeoutMs) : ::poll(fds.data(), count, timeoutMs);
        // One read a round, so a holder that writes without pause keeps no
        // other pipe waiting.
        int reads = 1;
        if (ready < 0) {
            const int error = errno;
            changed = false;
            if (error == EINTR)
                continue;
            switch (pollFailures.failed(thrd_getMonotonicMs())) {
            case FailureSpell::say_e::begins:
                log_error("pipe drain: cannot wait for its %zu pipes: %s; reads each every %lld ms", m_held.size(),
                          std::strerror(error), static_cast<long long>(kPollRetry.count()));
                break;
            case FailureSpell::say_e::goesOn:
                log_error("pipe drain: still cannot wait for its %zu pipes: %s; %llu failures since the last line",
                          m_held.size(), std::strerror(error), static_cast<unsigned long long>(pollFailures.count()));
                break;
            default:
                break;
            }
            std::this_thread::sleep_for(kPollRetry);
            for (pollfd &fd : fds)
                fd.revents = POLLIN; // the wake pipe's too: new pipes are looked for
            reads = kReadsWithoutPoll;
        } else if (pollFailures.worked(thrd_getMonotonicMs()) == FailureSpell::say_e::ended) {
            log_notice("pipe drain: waits for its pipes again; %llu failures since the last line",
                       static_cast<unsigned long long>(pollFailures.count()));
        }
        // Without a wake pipe new pipes are looked for at every round.
        changed = !woken || fds.back().revents != 0;
        if (readMarked(fds, reads))
            changed = true;
    }
}

} // namespace orvex
