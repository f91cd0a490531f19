// The worker pass: flush, receive, deliver, gone clients.
//
// Routing rule: a data message read from pair i goes to every pair 1..10
// other than i whose client is connected (or marked deprecated) and whose
// address matches the destination (server_matchAddress). A message goes
// straight into a target's queue only while that target's ring is empty,
// otherwise behind the ring's contents, so every client receives its
// messages in the order the hub read them. A message that cannot reach all
// its targets within one second is dropped for the rest.

#include "Hub.hpp"
#include "Server.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace hub {

bool Hub::pass() {
    std::lock_guard<std::mutex> lock(registry);
    const bool moved = flush();
    const bool received = server_receive(*this);
    const uint64_t now = thrd_getMonotonicMs();
    if (m_queuesMissing && now >= m_queueRetryMs)
        retryQueues(now);
    deliver(now);
    settleAnswers(now);
    checkGoneClients(now);
    return moved || received;
}

bool Hub::flush() {
    bool moved = false;
    for (auto &queue : table) {
        // Only this thread fills or empties the rings, so it may look
        // without the lock; most passes find nothing waiting anywhere.
        if (!queue->backlog())
            continue;
        std::lock_guard<std::mutex> lock(queue->queueMutex);
        moved |= flushOne(*queue);
    }
    return moved;
}

// Queue mutex held: moves ring entries into the client's queue until it is full.
bool Hub::flushOne(ClientQueue &queue) {
    bool moved = false;
    for (;;) {
        if (!queue.sendLoaded) {
            if (!queue.ring.pop(queue.sendSlot))
                return moved;
            queue.sendLoaded = true;
        }
        if (queue.queue.txFd() < 0 || queue.queue.send(queue.sendSlot) != eErr_flag_ok)
            return moved; // kept loaded for the next pass
        queue.sendLoaded = false;
        moved = true;
    }
}

// At most one message from every client whose receive slot is free.
bool Hub::receive() {
    bool any = false;
    for (uint32_t id = 0; id < IPC_PAIR_COUNT; ++id) {
        ClientQueue &queue = *table[id];
        if (queue.pending || !m_readable[id])
            continue;
        m_readable[id] = false;
        // Straight into the free receive slot: a data message stays there
        // until every target has it, anything else is done with in handle().
        const long n = queue.queue.receive(queue.receiveSlot);
        if (n <= 0)
            continue;
        any = true;
        queue.targets.clear();
        queue.receiveMs = thrd_getMonotonicMs();
        handle(queue, n);
    }
    return any;
}

void Hub::handle(ClientQueue &from, long received) {
    const ipc_msg_t &msg = from.receiveSlot;
    if (const char *why = ipc_checkReceived(msg, received)) {
        log_warning("queue[%u]: dropping malformed IPC message: %s (type [%u], length [%u], %ld bytes received)",
                    from.id, why, received >= 8 ? msg.type : 0U, received >= 4 ? msg.length : 0U, received);
        return;
    }
    const int32_t sender = int32_t(ipc_senderPid(msg));
    // Whether the answer that hands this pair out has been read by now.
    if (from.offered)
        noteTakenAnswers();
    switch (msg.type) {
    case eIpcMsg_data:
    case eIpcMsg_text:
        from.pending = true;
        route(from);
        return;
    case eIpcMsg_address: {
        uint64_t address = 0;
        if (!ipc_payloadU64(msg, address))
            break;
        if (!fromHolder(from, msg, sender))
            return;
        takeUp(from, sender);
        // Clients repeat their address about once a second: only a change
        // is worth a line.
        if (from.address == address)
            return;
        from.address = address;
        log_notice("client address changed on queue[%u] ==>  0x%016llX", from.id, (unsigned long long)address);
        return;
    }
    case eIpcMsg_close:
        if (!fromHolder(from, msg, sender))
            return;
        // A close in the name of a process that still holds the pair's lock
        // (said just before it lets go, or forged) frees the pair once the
        // lock is gone (settleHolders) or the process ends, quietly, as its
        // clean exit: until then the pair is that process's.
        if (from.id != 0 && sender > 0 && speaksFor(from) == sender) {
            from.closedBy = sender;
            return;
        }
        // On the request pair: the sender asks no more (it stopped, or asks
        // anew) and holds no answer.
        if (from.id == 0)
            askerServed(sender);
        else
            log_notice("client closed queue %u", from.id);
        server_resetQueue(*this, from);
        return;
    case eIpcMsg_deprecated:
        if (!fromHolder(from, msg, sender))
            return;
        takeUp(from, sender);
        markDeprecated(from, msg);
        return;
    case eIpcMsg_handleRequest:
        if (from.id == 0) {
            assignHandle(from);
        } else {
            log_warning("received handle request on queue: %d", int(from.id));
        }
        return;
    case eIpcMsg_pid: {
        uint32_t pid = 0;
        // Ids of 0 or less would make the liveness test ask about process groups.
        if (!ipc_payloadU32(msg, pid) || int32_t(pid) <= 0)
            break;
        // The pid named must be the one that holds the pair, whoever stamped it.
        if (!fromHolder(from, msg, int32_t(pid)))
            return;
        announce(from, msg, int32_t(pid));
        return;
    }
    case 0:
    case eIpcMsg_addressRequest:
    case eIpcMsg_handle:
    case eIpcMsg_serverStopped:
    case eIpcMsg_invalid:
        log_warning("client sent an invalid IPC message: type [%u]", msg.type);
        return;
    default:
        return; // 3..0x7FFF and above 0x8008: dropped
    }
    log_warning("queue[%u]: dropping malformed IPC message: type [%u] with payload length [%u]", from.id, msg.type,
                msg.length);
}

void Hub::route(ClientQueue &from) {
    const IpcAddress destination = from.receiveSlot.destination;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        const ClientQueue &candidate = *table[id];
        if (id == from.id || candidate.pid == PID_RESERVED || candidate.pid == PID_FREE || candidate.leaving)
            continue;
        if (server_matchAddress(destination, candidate.address))
            from.targets.push_back(id);
    }
}

void Hub::deliver(uint64_t now) {
    m_waitingTarget.fill(false);
    for (auto &source : table) {
        if (!source->pending)
            continue;
        const ipc_msg_t &msg = source->receiveSlot;
        auto &targets = source->targets;
        size_t kept = 0;
        for (uint32_t t : targets) {
            ClientQueue &target = *table[t];
            if (t != 0 && (target.pid == PID_RESERVED || target.pid == PID_FREE || target.leaving)) {
                log_warning("discarding message with destination queue[%u]", t);
                continue;
            }
            if (!(t == 0 ? offer(msg) : deliverTo(target, msg))) {
                targets[kept++] = t;
                m_waitingTarget[t] = true;
            }
        }
        targets.resize(kept);
        if (targets.empty()) {
            source->pending = false;
        } else if (now - source->receiveMs > DELIVERY_TIMEOUT_MS) {
            source->pending = false;
            targets.clear();
            log_warning("message couldn't be sent to all queues, discarded after timeout");
            // An answer that never reached the request pair hands out nothing.
            uint32_t handle = 0;
            if (source->id == 0 && msg.type == eIpcMsg_handle && ipc_payloadU32(msg, handle))
                withdraw(handle);
        }
    }
}

// Into the target's queue when nothing waits before it, else into its ring;
// false when neither has room.
bool Hub::deliverTo(ClientQueue &target, const ipc_msg_t &msg) {
    std::lock_guard<std::mutex> lock(target.queueMutex);
    if (!target.backlog() && target.queue.txFd() >= 0 && target.queue.send(msg) == eErr_flag_ok)
        return true;
    return target.ring.push(msg);
}

} // namespace hub
