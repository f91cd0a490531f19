// Finding the hub, the handshake on a pair, and noticing the hub's loss.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "ipc/ServerPid.hpp"
#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace ipc {

namespace {

// How often an open pair looks at the hub's pid file.
constexpr uint64_t SERVER_CHECK_MS = 100;
// A handle request that got no answer in this time is sent again (the hub
// may have been held up; it takes back the answers nobody needs).
constexpr uint64_t HANDLE_ANSWER_MS = 1000;
// How often the client repeats its address and pid on its own pair, so that
// a pair the hub gave to another process is noticed, and an address forged
// in its name is put right, within about this time.
constexpr uint64_t ANNOUNCE_MS = 1000;

} // namespace

// Called with the service mutex held, while the pair is closed.
int Service::connect() {
    if (m_open)
        return eErr_flag_ok;
    sleepUnlessStopped(100, m_listener);
    if (!m_running || m_listener.stopRequest)
        return eErr_flag_unavailable;
    const pid_t pid = readServerPid(m_pidFile);
    if (pid == 0)
        return eErr_flag_unavailable;
    // The queues of this namespace are this namespace's hub's (or a dead
    // one's leftovers): a hub of another run over the same root is none.
    if (!inOwnIpcNamespace(pid)) {
        if (m_foreignHubSaid != pid)
            log_notice("IPC: the hub (pid %d) runs in another IPC namespace, waiting for one of this one", int(pid));
        m_foreignHubSaid = pid;
        return eErr_flag_unavailable;
    }
    m_foreignHubSaid = 0;
    m_serverPid = pid;
    const int result = openQueues(m_handleToOpen, m_address);
    // Said once for each hub, not at every request of a client that waits.
    if (result == eErr_flag_ok && !m_startSaid) {
        log_info("IPC Client started");
        m_startSaid = true;
    }
    return result;
}

int Service::openQueues(uint32_t handle, IpcAddress address) {
    // Leaving the request pair for the pair just read: nothing to tell the
    // hub, which learns of it from the announcement there. A close on the
    // request pair says that this client asks no more.
    if (m_open)
        closeQueues(false);
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_handle = handle;
    // The pair's lock before its queues: the one who holds it is the pair's
    // only reader. A pair whose lock another took is that one's: ask again.
    // On the request pair the client holds none.
    if (handle == 0) {
        m_pairLock.release();
    } else if (m_pairLock.holds(handle) && !m_pairLock.keepCurrent()) {
        // Kept across a restart, on a lock file that is no longer the one at
        // its path: the pair may be another's now.
        log_notice("IPC queue %u: its lock file was removed or replaced, asking for a new handle", handle);
        m_handle = 0;
        m_handleToOpen = 0;
        return eErr_flag_unavailable;
    } else if (!m_pairLock.take(handle)) {
        const int error = m_pairLock.error();
        if (m_takenLog.allow(thrd_getMonotonicMs())) {
            if (error == EAGAIN || error == EACCES || error == EBUSY)
                log_notice("IPC queue %u belongs to another client, asking for a new handle", handle);
            else
                log_error("couldn't lock %s (%s)", pairLockPath(handle).c_str(), std::strerror(error));
            if (const uint64_t held = m_takenLog.takeHeld())
                log_notice("IPC: %llu more queue(s) found taken or unlockable", (unsigned long long)held);
        }
        m_handle = 0;
        m_handleToOpen = 0;
        return eErr_flag_unavailable;
    }
    if (m_queue.openClient(handle) != eErr_flag_ok) {
        // Tried again every 100 ms: said once, then once a minute with the
        // count of the failures held back.
        if (m_unreachableLog.allow(thrd_getMonotonicMs())) {
            log_error("couldn't open mq: %s (%s)", m_queue.failedName().c_str(), std::strerror(m_queue.openErrno()));
            if (const uint64_t held = m_unreachableLog.takeHeld())
                log_error("IPC: %llu more failed opens of a queue", (unsigned long long)held);
        }
        // Both queues are needed; start over with a handle request.
        m_queue.close();
        m_pairLock.release();
        m_handleToOpen = 0;
        return eErr_flag_unavailable;
    }
    m_ring.clear();
    m_isStaged = false;
    m_queue.sent = 0;
    m_queue.received = 0;
    m_sendFailed = false;
    m_open = true;
    m_lastCheckMs = thrd_getMonotonicMs();
    log_debug("ipc opening queue with handle [%u]", handle);

    uint32_t result;
    if (handle == 0) {
        result = m_queue.send(own(ipc_controlMsg(eIpcMsg_handleRequest)));
        m_requestSentMs = thrd_getMonotonicMs();
    } else {
        result = m_queue.send(own(ipc_controlMsg64(eIpcMsg_address, address)));
        if (result == eErr_flag_ok)
            result = m_queue.send(own(ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid()))));
        m_announcedMs = thrd_getMonotonicMs();
    }
    if (result != eErr_flag_ok) {
        // A handshake that did not reach the hub leaves the pair useless:
        // close it, let go of it and ask for a new handle later.
        m_open = false;
        m_queue.close();
        m_pairLock.release();
        m_handleToOpen = 0;
    } else if (handle != 0) {
        // The wait is over only on an own pair: the way back to the request
        // pair between two tries is part of it, so its lines stay once a minute.
        m_takenLog.reset();
        m_unreachableLog.reset();
        m_waitSaid = false;
    }
    return int(result);
}

void Service::closeQueues(bool sendClose) {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (sendClose && m_queue.txFd() >= 0)
        m_queue.send(own(ipc_controlMsg(eIpcMsg_close)));
    if (m_open) {
        m_open = false;
        m_queue.close();
    }
}

// The client leaves its pair for good (it asks anew): queues first, then the
// lock, so that no other process can take the pair while it still reads.
void Service::leavePair() {
    closeQueues(false);
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_pairLock.release();
    m_handleToOpen = 0;
}

// Listener, service mutex held, pair open: whether the hub that handed out
// the pair is gone or was replaced. Only a positive sign counts: the pid file
// names another process, or the hub's process has ended. A pid file that
// cannot be read (no descriptor left, the file away for a moment) says
// nothing. The pair's queues are closed; its lock and handle are kept, and
// the next connect reopens the same pair on the new hub (which hands out no
// pair whose lock is held).
bool Service::serverLost() {
    const uint64_t now = thrd_getMonotonicMs();
    const bool failed = m_sendFailed.exchange(false);
    if (m_handle == 0 && now - m_requestSentMs >= HANDLE_ANSWER_MS) {
        log_debug("no handle assignment, asking again");
        closeQueues(true);
        m_handleToOpen = 0;
        return true;
    }
    if (m_handle != 0 && now - m_announcedMs >= ANNOUNCE_MS)
        announceAgain(now);
    if (!failed && now - m_lastCheckMs < SERVER_CHECK_MS)
        return false;
    m_lastCheckMs = now;
    if (m_handle != 0 && !m_pairLock.keepCurrent()) {
        // The lock file was removed or replaced, and the new one's lock is
        // another's (or no new one was made yet): the pair may be another's.
        log_notice("IPC queue %u: its lock file was removed or replaced, asking for a new handle", m_handle.load());
        leavePair();
        return true;
    }
    const pid_t named = readNamedPid(m_pidFile);
    if ((named == 0 || named == m_serverPid) && processAlive(m_serverPid))
        return false;
    log_notice("IPC server lost (pid %d), reconnecting", int(m_serverPid));
    const uint32_t kept = m_handle;
    closeQueues(false);
    m_handleToOpen = kept;
    m_startSaid = false;
    return true;
}

// Listener, service mutex held, own pair open: the address and the pid once
// more, in line behind what waits to go out. When neither fits now, the next
// round tries again.
void Service::announceAgain(uint64_t now) {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!placeLocked(own(ipc_controlMsg64(eIpcMsg_address, m_address))))
        return;
    m_announcedMs = now;
    placeLocked(own(ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid()))));
}

// A control message of this client: its pid in the context.
ipc_msg_t Service::own(ipc_msg_t msg) const {
    ipc_setSender(msg, uint32_t(getpid()));
    return msg;
}

} // namespace ipc
