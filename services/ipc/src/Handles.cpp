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
// the request into its answer, delivered back on pair 0. The answer keeps
// the request's context, which names the asker and its request, so on the
// shared pair each client takes its own answer and drops the others.
//
// An asker that holds a pair already gets that pair again: a client that
// missed its answer and asked anew, or that lost sight of the hub for a
// moment, never holds two pairs, and every answer it may still find on pair
// 0 names the same one.
void Hub::assignHandle(ClientQueue &requests) {
    const int32_t asker = int32_t(ipc_senderPid(requests.receiveSlot));
    uint32_t handle = 0;
    for (uint32_t id = 1; asker > 0 && id < IPC_PAIR_COUNT; ++id) {
        if (table[id]->holder() == asker && !table[id]->leaving) {
            handle = id;
            if (table[id]->pid == PID_RESERVED)
                table[id]->stateSinceMs = requests.receiveMs;
            break;
        }
    }
    for (uint32_t id = 1; handle == 0 && id < IPC_PAIR_COUNT; ++id) {
        // A pair whose queues could not be created would only strand its client.
        if (table[id]->pid == PID_FREE && table[id]->queue.isOpen()) {
            table[id]->pid = PID_RESERVED;
            table[id]->askedBy = asker;
            table[id]->stateSinceMs = requests.receiveMs;
            handle = id;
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

// Whether a control message on pair comes from a process other than the live
// one the pair belongs to (a client that took a handle not meant for it, or
// that announces itself late on a pair given to another since): it must not
// change that pair. A message that names no sender, or a pair that names no
// holder, is taken as it comes.
bool Hub::fromAnother(const ClientQueue &pair, const ipc_msg_t &msg, int32_t sender) const {
    const int32_t holder = pair.holder();
    if (pair.id == 0 || sender <= 0 || holder <= 0 || sender == holder || !ipc::processAlive(holder))
        return false;
    log_warning("queue[%u]: message type [%u] of pid %d ignored, the queue belongs to pid %d", pair.id, msg.type,
                sender, holder);
    return true;
}

// 0x8007: the pair is the announcing process's, unless another live process
// holds it or was handed it; then the announcer is told, on the pair itself,
// with an assignment of no handle that names it. A client repeats its
// announcement about once a second, so one that was refused learns of it
// even when the refusal went to the pair's rightful client (which drops it).
void Hub::announce(ClientQueue &from, const ipc_msg_t &msg, int32_t pid) {
    if (fromAnother(from, msg, pid)) {
        refuse(from, pid);
        return;
    }
    from.askedBy = 0;
    if (from.pid == pid)
        return; // said again: nothing changes
    from.pid = pid;
    from.lastPid = pid;
    log_notice("client (pid: %d) connected to queue[%u]", pid, from.id);
}

void Hub::refuse(ClientQueue &pair, int32_t pid) {
    ipc_msg_t answer = ipc_controlMsg32(eIpcMsg_handle, 0);
    ipc_setSender(answer, uint32_t(pid));
    deliverTo(pair, answer);
}

// A client's end is told by its process descriptor where there is one, and
// asked after with kill at most every m_askAfterMs where there is none.
// What a client sent before it ended is read and delivered first: the pair
// is freed (and what still waits for the client dropped) once its queue is
// empty and its last message has left the receive slot.
void Hub::checkGoneClients(uint64_t now) {
    const bool askDue = now - m_lastGoneCheckMs >= m_askAfterMs;
    bool asked = false;
    for (auto &queue : table) {
        const int32_t pid = queue->process();
        if (pid > 0) {
            bool gone = queue->leaving || processExited(queue->id, pid);
            if (!gone && !(m_processPid[queue->id] == pid && m_processFd[queue->id])) {
                if (!askDue)
                    continue;
                asked = true;
                gone = !ipc::processAlive(pid);
            }
            if (!gone)
                continue;
            if (queue->holdsUnread()) {
                queue->leaving = true;
                continue;
            }
            log_warning("Client[%u] stopped (pid: %d), closing queue", queue->id, pid);
            server_resetQueue(*this, *queue);
        } else if (queue->pid == PID_RESERVED) {
            // No process to ask about: a client that never announced itself
            // gets a bounded time, then the pair is free again. A deprecated
            // pair without a process (the older handshake) has announced
            // itself and stays until its 0x8002 or its client's next start.
            // The time counts only once the pair's queue has been read: an
            // announcement that waits behind a stall of the hub is taken, not
            // thrown away with the pair.
            if (now - queue->stateSinceMs <= RESERVATION_TIMEOUT_MS || queue->holdsUnread())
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
