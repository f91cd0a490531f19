// The worker's wait between passes: one epoll wait over everything that
// lets a pass make progress, with a time limit only when a deadline is due.
//
// A pass moves messages when a client's queue holds one (and its receive slot
// is free), when a client's queue that something waits for has room again,
// when a client's process has ended, when a message or a request that named
// no asker runs out of time, when askers are due to be asked after, or when
// the hub is to stop. Each of these is a descriptor
// turning ready or a deadline here, so a busy hub waits exactly as long as
// nothing can move, and an idle one sleeps until something happens.
//
// The descriptors stay in the wait set from one wait to the next; only a
// change of what the hub waits for (a receive slot taken, a queue found
// full) changes the set. A wait that listed them all anew would register
// and unregister every queue on each message.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Hub.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace hub {

namespace {

// A descriptor that turns readable when the process ends; -1 when the
// process is gone already or the system has no process descriptors.
int openProcessFd(int32_t pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Milliseconds from now to a deadline, 0 when it has passed.
long long untilMs(uint64_t deadline, uint64_t now) {
    return deadline > now ? (long long)(deadline - now) : 0;
}

uint64_t watchData(uint8_t what, uint32_t id) {
    return uint64_t(what) << 32 | id;
}

} // namespace

void Hub::openWaitSet() {
    m_waitSet.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!m_waitSet) {
        log_warning("IPC: no wait set (%s), the worker looks at its queues every %llu ms", strerror(errno),
                    (unsigned long long)GONE_CHECK_MS);
        return;
    }
    if (m_stop.valid()) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = watchData(uint8_t(waitFor_e::stop), 0);
        m_stopWatched = epoll_ctl(m_waitSet.get(), EPOLL_CTL_ADD, m_stop.fd(), &event) == 0;
    }
}

bool Hub::watch(Watch &entry, int fd, uint32_t events, waitFor_e what, uint32_t id) {
    if (watching(entry, fd, events))
        return true;
    if (!m_waitSet)
        return false;
    if (entry.fd >= 0 && entry.fd != fd) {
        epoll_ctl(m_waitSet.get(), EPOLL_CTL_DEL, entry.fd, nullptr);
        entry = Watch{};
    }
    if (fd < 0 || events == 0) {
        if (entry.fd >= 0)
            epoll_ctl(m_waitSet.get(), EPOLL_CTL_DEL, entry.fd, nullptr);
        // A closed queue is remembered as such, so it is not looked at again.
        entry = Watch{-1, fd < 0 ? events : 0U};
        return true;
    }
    epoll_event event{};
    event.events = events;
    event.data.u64 = watchData(uint8_t(what), id);
    if (epoll_ctl(m_waitSet.get(), entry.fd >= 0 ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
        if (entry.fd >= 0)
            epoll_ctl(m_waitSet.get(), EPOLL_CTL_DEL, entry.fd, nullptr);
        entry = Watch{};
        return false;
    }
    entry = Watch{fd, events};
    return true;
}

void Hub::requestStop() {
    m_stopRequested = true;
    m_stop.wake();
}

// Keeps pair id's process descriptor on the process that guards the pair now.
void Hub::watchProcess(uint32_t id) {
    const int32_t pid = table[id]->process();
    if (pid == m_processPid[id])
        return;
    m_processFd[id].reset();
    m_processEnded[id] = false;
    m_processPid[id] = pid;
    // A process that has ended already gives no descriptor: the gone-client
    // check asks after it with kill, as after any process without one.
    if (pid <= 0)
        return;
    m_processFd[id].reset(openProcessFd(pid));
    if (!m_processFd[id])
        return;
    // Closing the descriptor takes it out of the wait set again.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = watchData(uint8_t(waitFor_e::processEnd), id);
    if (!m_waitSet || epoll_ctl(m_waitSet.get(), EPOLL_CTL_ADD, m_processFd[id].get(), &event) != 0)
        m_processFd[id].reset(); // asked after with kill instead
}

bool Hub::processExited(uint32_t id, int32_t pid) const {
    return m_processPid[id] == pid && m_processFd[id] && m_processEnded[id];
}

// The longest the wait may last: the caller's limit, the nearest deadline of
// a pass (a delivery or a request that named no asker running out, a client
// or an asker to ask after), or GONE_CHECK_MS while the stop pipe or a queue
// is not in the wait set.
int Hub::waitTimeout(int timeoutMs, uint64_t now) const {
    long long limit = timeoutMs;
    auto within = [&limit](long long ms) {
        if (limit < 0 || ms < limit)
            limit = ms;
    };
    if (!m_stopWatched || m_watchFailed)
        within((long long)GONE_CHECK_MS);
    if (m_queuesMissing)
        within(untilMs(m_queueRetryMs, now));
    for (const auto &queue : table) {
        // Strictly more than the time-out: the first pass after it decides.
        if (queue->pending)
            within(untilMs(queue->receiveMs + DELIVERY_TIMEOUT_MS + 1, now));
        if (queue->process() > 0 && !m_processFd[queue->id] && !queue->leaving)
            within(untilMs(m_lastGoneCheckMs + m_askAfterMs, now));
    }
    // Askers are asked after while an answer or a reservation waits for them;
    // a request that named nobody counts for a bounded time.
    bool untaken = !m_offered.empty();
    for (uint32_t id = 1; id < IPC_PAIR_COUNT && !untaken; ++id)
        untaken = table[id]->pid == PID_RESERVED && table[id]->askedBy == 0;
    for (const auto &asker : m_askers) {
        if (asker.pid == 0)
            within(untilMs(asker.sinceMs + RESERVATION_TIMEOUT_MS + 1, now));
        else if (untaken)
            within(untilMs(m_lastAskerCheckMs + ASKER_CHECK_MS, now));
    }
    return int(std::min<long long>(limit, INT_MAX));
}

// Brings the wait set up to what the next wait listens to. In a busy hub
// nothing changes from one wait to the next, and this makes no system call.
void Hub::updateWatches() {
    m_watchFailed = false;
    for (uint32_t id = 0; id < IPC_PAIR_COUNT; ++id) {
        const ClientQueue &queue = *table[id];
        if (queue.process() != m_processPid[id])
            watchProcess(id);
        // A client whose message still waits in its slot is not read.
        const int rxFd = queue.queue.rxFd(), txFd = queue.queue.txFd();
        const uint32_t rx = queue.pending ? 0U : uint32_t(EPOLLIN);
        const uint32_t tx = queue.backlog() || m_waitingTarget[id] ? uint32_t(EPOLLOUT) : 0U;
        if (!watching(m_rxWatch[id], rxFd, rx) && !watch(m_rxWatch[id], rxFd, rx, waitFor_e::message, id))
            m_watchFailed = true;
        if (!watching(m_txWatch[id], txFd, tx) && !watch(m_txWatch[id], txFd, tx, waitFor_e::room, id))
            m_watchFailed = true;
    }
}

void Hub::wait(int timeoutMs) {
    updateWatches();
    // A queue that is not in the wait set is tried by every pass.
    m_readable.fill(m_watchFailed);
    const int timeout = waitTimeout(timeoutMs, thrd_getMonotonicMs());
    if (!m_waitSet) {
        if (timeout != 0)
            usleep(useconds_t(std::min<long long>(timeout < 0 ? GONE_CHECK_MS : timeout, GONE_CHECK_MS)) * 1000);
        return;
    }
    std::array<epoll_event, 3 * IPC_PAIR_COUNT + 1> events;
    const int ready = epoll_wait(m_waitSet.get(), events.data(), int(events.size()), timeout);
    if (ready < 0 && errno != EINTR) {
        // The wait failed: pause, then let the pass look at every queue.
        usleep(useconds_t(GONE_CHECK_MS) * 1000);
        m_readable.fill(true);
        return;
    }
    for (int i = 0; i < ready; ++i) {
        const auto what = waitFor_e(events[size_t(i)].data.u64 >> 32);
        const auto id = uint32_t(events[size_t(i)].data.u64 & 0xffffffffU);
        if (what == waitFor_e::message) {
            m_readable[id] = true;
        } else if (what == waitFor_e::processEnd && !m_processEnded[id]) {
            // It stays readable: out of the set until the pass frees the pair.
            m_processEnded[id] = true;
            epoll_ctl(m_waitSet.get(), EPOLL_CTL_DEL, m_processFd[id].get(), nullptr);
        }
    }
}

} // namespace hub
