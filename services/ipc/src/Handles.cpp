// Handing out pairs and taking them back from clients that are gone.
#include <algorithm>
#include <cstring>

#include "Hub.hpp"
#include "Server.hpp"
#include "ipc/ServerPid.hpp"
#include "log/Log.hpp"

namespace hub {

// Longest client name a 0x8003 carries (without its NUL).
constexpr size_t IPC_NAME_MAX = 63;

// A handle request read from pair 0: reserve the first free pair and turn
// the request into its answer, delivered back on pair 0.
void Hub::assignHandle(ClientQueue &requests) {
    uint32_t handle = 0;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        // A pair whose queues could not be created would only strand its client.
        if (table[id]->pid == PID_FREE && table[id]->queue.isOpen()) {
            table[id]->pid = PID_RESERVED;
            table[id]->stateSinceMs = requests.receiveMs;
            handle = id;
            break;
        }
    }
    log_debug("give handle %u", handle);
    ipc_msg_t &answer = requests.receiveSlot;
    answer.length = sizeof handle;
    answer.type = eIpcMsg_handle;
    answer.source = 0;
    answer.destination = 0;
    std::memcpy(answer.payload, &handle, sizeof handle);
    requests.pending = true;
    requests.targets.assign(1, 0);
}

// A client's end is told by its process descriptor where there is one, and
// asked after with kill at most every m_askAfterMs where there is none.
void Hub::checkGoneClients(uint64_t now) {
    const bool askDue = now - m_lastGoneCheckMs >= m_askAfterMs;
    bool asked = false;
    for (auto &queue : table) {
        const int32_t pid = queue->process();
        if (pid > 0) {
            bool gone = processExited(queue->id, pid);
            if (!gone && !(m_processPid[queue->id] == pid && m_processFd[queue->id])) {
                if (!askDue)
                    continue;
                asked = true;
                gone = !ipc::processAlive(pid);
            }
            if (!gone)
                continue;
            log_warning("Client[%u] stopped (pid: %d), closing queue", queue->id, pid);
            server_resetQueue(*this, *queue);
        } else if (queue->pid == PID_RESERVED) {
            // No process to ask about: a client that never announced itself
            // gets a bounded time, then the pair is free again. A deprecated
            // pair without a process (the older handshake) has announced
            // itself and stays until its 0x8002 or its client's next start.
            if (now - queue->stateSinceMs <= RESERVATION_TIMEOUT_MS)
                continue;
            log_warning("queue[%u]: no client announced itself, freeing queue", queue->id);
            server_resetQueue(*this, *queue);
        }
    }
    if (asked)
        m_lastGoneCheckMs = now;
}

// 0x8003: the pair keeps receiving routed messages; its process (if one
// announced itself) still decides when it is gone. The payload, when there
// is one, is the client's name: a pair of the same name that no process
// guards is what a client left behind when it crashed, and is freed now.
void Hub::markDeprecated(ClientQueue &from, const ipc_msg_t &msg) {
    if (from.pid > 0)
        from.lastPid = from.pid;
    from.pid = PID_DEPRECATED;
    from.stateSinceMs = from.receiveMs;
    const size_t limit = std::min<size_t>(msg.length, IPC_NAME_MAX);
    from.name.assign(reinterpret_cast<const char *>(msg.payload),
                     strnlen(reinterpret_cast<const char *>(msg.payload), limit));
    log_warning("queue[%u]: set deprecated queue", from.id);
    if (from.name.empty())
        return;
    for (auto &other : table) {
        if (other->id == from.id || other->pid != PID_DEPRECATED || other->lastPid > 0 || other->name != from.name)
            continue;
        log_warning("queue[%u]: client announced again on queue[%u], freeing queue", other->id, from.id);
        server_resetQueue(*this, *other);
    }
}

} // namespace hub
