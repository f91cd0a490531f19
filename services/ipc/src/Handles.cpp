// Handing out pairs and taking them back from clients that are gone.
#include <cstring>

#include "Hub.hpp"
#include "Server.hpp"
#include "ipc/ServerPid.hpp"
#include "log/Log.hpp"

namespace hub {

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

void Hub::checkGoneClients(uint64_t now) {
    if (now - m_lastGoneCheckMs < GONE_CHECK_MS)
        return;
    m_lastGoneCheckMs = now;
    for (auto &queue : table) {
        if (queue->pid > 0 || (queue->pid == PID_DEPRECATED && queue->lastPid > 0)) {
            const int32_t pid = queue->pid > 0 ? queue->pid : queue->lastPid;
            if (ipc::processAlive(pid))
                continue;
            log_warning("Client[%u] stopped (pid: %d), closing queue", queue->id, pid);
            server_resetQueue(*this, *queue);
        } else if (queue->pid == PID_RESERVED || queue->pid == PID_DEPRECATED) {
            // No process to ask about: a client that never announced itself
            // gets a bounded time, then the pair is free again.
            if (now - queue->stateSinceMs <= RESERVATION_TIMEOUT_MS)
                continue;
            log_warning("queue[%u]: no client announced itself, freeing queue", queue->id);
            server_resetQueue(*this, *queue);
        }
    }
}

} // namespace hub
