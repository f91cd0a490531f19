#include "Status.hpp"

#include <cstdio>

#include "Hub.hpp"
#include "utilities/Path.hpp"
#include "utilities/ThreadUtils.hpp"

namespace hub {

namespace {

QueueStatus queueStatus(ClientQueue &queue) {
    QueueStatus status;
    status.address = queue.address;
    status.id = queue.id;
    status.pid = queue.pid;
    status.messagesPending = queue.pending;
    {
        std::lock_guard<std::mutex> lock(queue.queueMutex);
        status.ramBuffer = queue.ring.size();
        status.tx = queue.queue.txWaiting();
        status.maximum = queue.queue.txDepth();
    }
    status.rx = queue.queue.rxWaiting();
    status.sent = queue.queue.sent.load() - uint32_t(status.tx);
    status.received = queue.queue.received.load();
    return status;
}

std::string format(const char *fmt, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

} // namespace

ServerStatus server_snapshot(Hub &hub, bool serverRunning) {
    ServerStatus status;
    if (!serverRunning)
        return status;
    std::lock_guard<std::mutex> lock(hub.registry);
    // What the clients hold now, by their locks: a pair let go of since the
    // last request is not shown as held.
    const uint64_t now = thrd_getMonotonicMs();
    hub.settleHolders(now);
    status.requestQueue = queueStatus(*hub.table[0]);
    status.totalReceived = status.requestQueue.received;
    status.totalSent = status.requestQueue.sent;
    status.waiting = uint32_t(hub.waitingClients(now));
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        // A pair is shown with the process that holds its lock: also one that
        // holds it without having named itself (a client that kept its pair
        // across a restart of the hub, one late to open its queues) and one
        // of the older handshake.
        const int32_t holder = hub.lockHolder(id);
        if (hub.table[id]->pid == PID_FREE && holder == 0)
            continue;
        status.active.push_back(queueStatus(*hub.table[id]));
        if (holder > 0)
            status.active.back().pid = holder;
        status.totalReceived += status.active.back().received;
        status.totalSent += status.active.back().sent;
    }
    return status;
}

std::string server_formatQueueStatus(const QueueStatus &s, const std::string &indent) {
    std::string text = format("queue %u pid(%d)", s.id, s.pid);
    text += indent + format("address         : %lld", (long long)s.address);
    text += indent + "messages pending: " + (s.messagesPending ? "yes" : "no");
    text += indent + format("ram buffer      : %u/%u", s.ramBuffer, IPC_RING_SIZE);
    text += indent + format("MQ TX[%ld/%ld]", s.tx, s.maximum);
    text += indent + format("MQ RX[%ld/%ld]", s.rx, s.maximum);
    text += indent + format("statistics      : sent[%u] recv[%u]", s.sent, s.received);
    return text;
}

std::string server_formatStatus(const ServerStatus &status) {
    const std::string indent = "\n  ";
    std::string text = format("IPC status R[%u] S[%u]", status.totalReceived, status.totalSent);
    text += indent + "Request Queue:";
    text += indent + server_formatQueueStatus(status.requestQueue, indent);
    text += indent + indent + format("Clients Waiting (%u)", status.waiting);
    text += indent + indent + format("Active Queues (%u):", unsigned(status.active.size()));
    for (const QueueStatus &queue : status.active)
        text += indent + indent + server_formatQueueStatus(queue, indent);
    return text;
}

void server_writeStatus(Hub &hub, bool serverRunning, const std::string &statusPath) {
    const std::string text = server_formatStatus(server_snapshot(hub, serverRunning));
    Path(statusPath, Path::type_e::file).write(text);
}

} // namespace hub
