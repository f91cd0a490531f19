// Sending: straight into the queue while nothing waits, otherwise through
// the ring that the "IPC sender" thread drains, so messages leave in the
// order they were placed.
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace ipc {

namespace {

constexpr int WAIT_MS = 10;

uint16_t be16(const uint8_t *p) {
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

int Service::send(const ipc_msg_t &msg) {
    return send(msg, SEND_TIMEOUT_NS);
}

int Service::send(const ipc_msg_t &msg, uint64_t timeoutNs) {
    Service *service = instance();
    if (!LIB_ASSERT(service != nullptr))
        return eErr_flag_unavailable;
    return service->place(msg, (timeoutNs + 999999) / 1000000);
}

int Service::send(const uint8_t *payload, uint32_t length, const ipc_msg_t *request, uint32_t type,
                  uint64_t timeoutNs) {
    Service *service = instance();
    if (!LIB_ASSERT(service != nullptr))
        return eErr_flag_unavailable;
    if (!LIB_ASSERT(length <= IPC_PAYLOAD_MAX) || !LIB_ASSERT(payload != nullptr || length == 0))
        return eErr_flag_invalid;
    ipc_msg_t msg = ipc_controlMsg(type);
    msg.length = length;
    if (length > 0)
        std::memcpy(msg.payload, payload, length);
    msg.source = service->address();
    if (request != nullptr) {
        msg.destination = request->source;
        std::memcpy(msg.context, request->context, sizeof msg.context);
    } else if (type == eIpcMsg_data && length >= 6) {
        // Command header: destination device type (32 bits) and index (16 bits).
        msg.destination = (uint64_t(be32(payload)) << 16) | be16(payload + 4);
    }
    return service->place(msg, (timeoutNs + 999999) / 1000000);
}

int Service::setAddress(IpcAddress address) {
    Service *service = instance();
    if (!LIB_ASSERT(service != nullptr))
        return eErr_flag_unavailable;
    log_info("Changin IPC Address: 0x%llX -> 0x%llX", (unsigned long long)service->m_address.load(),
             (unsigned long long)address);
    service->m_address = address;
    return queueMessage(service->own(ipc_controlMsg64(eIpcMsg_address, address)));
}

int Service::queueMessage(const ipc_msg_t &msg) {
    Service *service = instance();
    if (!LIB_ASSERT(service != nullptr))
        return eErr_flag_unavailable;
    return service->place(msg, SEND_TIMEOUT_NS / 1000000);
}

int Service::place(const ipc_msg_t &msg, uint64_t timeoutMs) {
    // The request pair is shared and only for asking for a handle: what was
    // placed there would clog other clients' requests or be thrown away
    // with the ring when the own pair opens.
    if (!m_open || m_handle == 0) {
        if (m_serverUp.exchange(false))
            log_warning("trying access the IPC while the server is down");
        return eErr_flag_unavailable;
    }
    m_serverUp = true;
    if (!LIB_ASSERT(msg.length <= IPC_PAYLOAD_MAX))
        return eErr_flag_invalid;
    const uint64_t start = thrd_getMonotonicMs();
    uint32_t pauseMs = 10;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            if (!m_open || m_handle == 0)
                return eErr_flag_unavailable;
            if (placeLocked(msg))
                return eErr_flag_ok;
            const uint32_t dataLen = uint32_t(ipc_msgSize(msg));
            // A ring still full is the load the clients put on the device.
            LIB_ASSERT_INPUT(dataLen <= m_ring.free());
            drainLocked();
        }
        // Whole milliseconds: only a difference above the limit is sure to
        // be at least the limit in real time.
        const uint64_t waited = thrd_getMonotonicMs() - start;
        if (waited > timeoutMs)
            return eErr_flag_timeout;
        usleep(useconds_t(std::min<uint64_t>(pauseMs, timeoutMs - waited + 1)) * 1000);
        pauseMs *= 2;
    }
}

// Send mutex held: msg straight into the queue while nothing waits before
// it, else at the end of the ring. False when the ring has no room for it.
bool Service::placeLocked(const ipc_msg_t &msg) {
    if (m_ring.empty() && !m_isStaged) {
        const uint32_t result = m_queue.send(msg);
        if (result == eErr_flag_ok)
            return true;
        if (result != eErr_flag_full)
            m_sendFailed = true;
    }
    if (!m_ring.push(msg))
        return false;
    wakeSender();
    return true;
}

// Send mutex held. Moves messages from the ring into the queue until it is
// full; true when at least one left.
bool Service::drainLocked() {
    bool moved = false;
    for (;;) {
        if (!m_isStaged) {
            if (!m_ring.pop(m_staged))
                break;
            m_isStaged = true;
        }
        const uint32_t result = m_queue.send(m_staged);
        if (result != eErr_flag_ok) {
            if (result != eErr_flag_full)
                m_sendFailed = true;
            break;
        }
        m_isStaged = false;
        moved = true;
    }
    return moved;
}

void Service::wakeSender() {
    const uint64_t one = 1;
    if (m_wakeFd && write(m_wakeFd.get(), &one, sizeof one) < 0) {
        // The counter is saturated: the sender is awake anyway.
    }
}

void *Service::sendBody(Thread *thread) {
    auto *self = static_cast<Service *>(thread->arg);
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    while (!thread->stopRequest && self->m_running) {
        thread->running = 1;
        self->sendRound();
    }
    thread->running = 0;
    return nullptr;
}

void Service::sendRound() {
    // Wait for new messages in the ring, or for room in the queue while
    // some are waiting; at most 10 ms so a stop is noticed.
    pollfd waits[2] = {{m_wakeFd.get(), POLLIN, 0}, {-1, POLLOUT, 0}};
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (m_open && (m_isStaged || !m_ring.empty()))
            waits[1].fd = m_queue.txFd();
    }
    poll(waits, 2, WAIT_MS);
    uint64_t count;
    if ((waits[0].revents & POLLIN) && read(m_wakeFd.get(), &count, sizeof count) < 0) {
        // Another round took the count already.
    }
    {
        // With nothing waiting the round has nothing to do: it leaves the
        // service mutex to the listener, whose rounds carry the traffic.
        std::lock_guard<std::mutex> sendLock(m_sendMutex);
        if (!m_isStaged && m_ring.empty())
            return;
    }
    std::lock_guard<std::mutex> lock(m_serviceMutex);
    if (!m_open)
        return;
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    drainLocked();
}

} // namespace ipc
