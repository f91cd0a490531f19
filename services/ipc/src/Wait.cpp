// The worker's wait between passes: one poll over everything that lets a
// pass make progress, with a time limit only when a deadline is due.
//
// A pass moves messages when a client's queue holds one (and its receive slot
// is free), when a client's queue that something waits for has room again,
// when a client's process has ended, when a message or a reserved pair runs
// out of time, or when the hub is to stop. Each of these is a descriptor
// turning ready or a deadline here, so a busy hub waits exactly as long as
// nothing can move, and an idle one sleeps until something happens.
//
// The queues take part in the poll only while the hub waits: a queue kept in
// a wait set for good would cost every send and receive on it a wake-up call
// into that set, even while the hub is busy elsewhere.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

#include "Hub.hpp"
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

} // namespace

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
    if (pid > 0)
        m_processFd[id].reset(openProcessFd(pid));
}

bool Hub::processExited(uint32_t id, int32_t pid) const {
    return m_processPid[id] == pid && m_processFd[id] && m_processEnded[id];
}

// The longest the wait may last: the caller's limit, the nearest deadline of
// a pass (a delivery or a reservation running out, a client without a
// process descriptor to ask after), or GONE_CHECK_MS without a stop pipe.
int Hub::waitTimeout(int timeoutMs, uint64_t now) const {
    long long limit = timeoutMs;
    auto within = [&limit](long long ms) {
        if (limit < 0 || ms < limit)
            limit = ms;
    };
    if (!m_stop.valid())
        within((long long)GONE_CHECK_MS);
    for (const auto &queue : table) {
        // Strictly more than the time-out: the first pass after it decides.
        if (queue->pending)
            within(untilMs(queue->receiveMs + DELIVERY_TIMEOUT_MS + 1, now));
        if (queue->pid == PID_RESERVED && queue->id != 0)
            within(untilMs(queue->stateSinceMs + RESERVATION_TIMEOUT_MS + 1, now));
        if (queue->process() > 0 && !m_processFd[queue->id])
            within(untilMs(m_lastGoneCheckMs + GONE_CHECK_MS, now));
    }
    return int(std::min<long long>(limit, INT_MAX));
}

void Hub::wait(int timeoutMs) {
    size_t count = 0;
    auto listen = [this, &count](int fd, short events, waitFor_e what, uint32_t id) {
        if (fd < 0)
            return;
        m_pollFds[count] = pollfd{fd, events, 0};
        m_waitFor[count] = WaitEntry{what, id};
        ++count;
    };
    listen(m_stop.fd(), POLLIN, waitFor_e::stop, 0);
    for (uint32_t id = 0; id < IPC_PAIR_COUNT; ++id) {
        const ClientQueue &queue = *table[id];
        watchProcess(id);
        // A client whose message still waits in its slot is not read.
        if (!queue.pending)
            listen(queue.queue.rxFd(), POLLIN, waitFor_e::message, id);
        if (queue.backlog() || m_waitingTarget[id])
            listen(queue.queue.txFd(), POLLOUT, waitFor_e::room, id);
        if (m_processFd[id] && !m_processEnded[id])
            listen(m_processFd[id].get(), POLLIN, waitFor_e::processEnd, id);
    }
    m_readable.fill(false);
    const int ready = ::poll(m_pollFds.data(), nfds_t(count), waitTimeout(timeoutMs, thrd_getMonotonicMs()));
    if (ready < 0 && errno != EINTR) {
        // Out of kernel memory for the wait: pause, then let the pass look
        // at every queue.
        usleep(useconds_t(GONE_CHECK_MS) * 1000);
        m_readable.fill(true);
        return;
    }
    if (ready <= 0)
        return; // time is up, or a signal came: the pass sees what is due
    for (size_t i = 0; i < count; ++i) {
        if (m_pollFds[i].revents == 0)
            continue;
        const WaitEntry &entry = m_waitFor[i];
        if (entry.what == waitFor_e::message)
            m_readable[entry.id] = true;
        else if (entry.what == waitFor_e::processEnd)
            m_processEnded[entry.id] = true;
    }
}

} // namespace hub
