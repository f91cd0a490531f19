// The "IPC listener" thread: connects, receives, answers the hub's control
// messages and hands data messages to the process's callback.
#include <poll.h>
#include <unistd.h>

#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace ipc {

namespace {

// Longest wait for a message; also bounds how late a stop is noticed.
constexpr int WAIT_MS = 10;

} // namespace

void *Service::listenBody(Thread *thread) {
    auto *self = static_cast<Service *>(thread->arg);
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    while (!thread->stopRequest && self->m_running) {
        thread->running = 1;
        self->listenRound();
    }
    thread->running = 0;
    return nullptr;
}

void Service::listenRound() {
    if (m_open) {
        pollfd wait{m_queue.rxFd(), POLLIN, 0};
        poll(&wait, 1, WAIT_MS);
    }
    std::lock_guard<std::mutex> lock(m_serviceMutex);
    if (!m_open) {
        connect();
        return;
    }
    // One message per round: the wait above returns at once while more are
    // waiting, and on the shared request pair the next message may be the
    // answer to another client's request.
    const long n = m_queue.receive(m_message);
    if (n > 0)
        handleMessage(m_message, n);
    if (m_open)
        serverLost();
}

void Service::handleMessage(const ipc_msg_t &msg, long received) {
    if (const char *why = ipc_checkReceived(msg, received)) {
        log_warning("IPC message dropped: %s (type [%u], length [%u], %ld bytes received)", why,
                    received >= 8 ? msg.type : 0U, received >= 4 ? msg.length : 0U, received);
        return;
    }
    switch (msg.type) {
    case eIpcMsg_data:
    case eIpcMsg_text:
        if (m_onMessage)
            m_onMessage(msg);
        return;
    case eIpcMsg_addressRequest:
        queueMessage(own(ipc_controlMsg64(eIpcMsg_address, m_address)));
        log_debug("IPC server requested address");
        return;
    case eIpcMsg_handle: {
        uint32_t handle = 0;
        switch (ipc_readAnswer(msg, m_handle, uint32_t(getpid()), handle)) {
        case ipc_answer_e::take:
            m_handleToOpen = handle;
            openQueues(handle, m_address);
            return;
        case ipc_answer_e::askAgain:
            // No pair free: back to the request pair, ask again after the
            // connect pause instead of in a tight loop. Said once while it
            // lasts.
            if (!m_waitSaid)
                log_notice("IPC: no free queue, waiting for one");
            m_waitSaid = true;
            closeQueues(true);
            m_handleToOpen = 0;
            return;
        case ipc_answer_e::refused:
            // Another live process holds the own pair. Leave it without a
            // close, which would free that process's pair.
            log_notice("IPC queue %u belongs to another client, asking for a new handle", m_handle.load());
            leavePair();
            return;
        case ipc_answer_e::notMine:
            log_debug("handle assignment for another request dropped");
            return;
        case ipc_answer_e::invalid:
            break;
        }
        log_warning("IPC Server sent an invalid message: type [%u]", msg.type);
        return;
    }
    case eIpcMsg_serverStopped: {
        log_notice("IPC server stopped");
        m_startSaid = false;
        // The pair's lock is kept: the hub that comes back gives this pair to
        // nobody else, and the client reconnects on it.
        const uint32_t kept = m_handle;
        closeQueues(false);
        m_handleToOpen = kept;
        return;
    }
    case 0:
    case eIpcMsg_address:
    case eIpcMsg_close:
    case eIpcMsg_deprecated:
    case eIpcMsg_handleRequest:
    case eIpcMsg_pid:
    case eIpcMsg_invalid:
        log_warning("IPC Server sent an invalid message: type [%u]", msg.type);
        return;
    default:
        return;
    }
}

} // namespace ipc
