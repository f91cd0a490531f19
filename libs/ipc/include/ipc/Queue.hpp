#pragma once
// mq::Queue: the two POSIX message queues of one pair as one side sees them:
// a send descriptor and a receive descriptor, both non-blocking, with
// counters. A client opens the pair the hub created; the hub creates it.
//
// The descriptors are pollable (POLLOUT: room to send, POLLIN: a message
// waits), so neither side has to poll the queues on a timer.
#include <atomic>
#include <cstdint>
#include <mqueue.h>
#include <string>

#include "ipc/Message.hpp"
#include "utilities/ErrorFlags.hpp"

namespace mq {

// "/ipc_%02u_mosi" (hub to client) and "/ipc_%02u_miso" (client to hub).
std::string mosiName(uint32_t handle);
std::string misoName(uint32_t handle);

class Queue {
public:
    Queue() = default;
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // Client side: opens pair handle for sending on its miso queue and
    // receiving on its mosi queue; returns 0 when both opened, 256 otherwise.
    // A forked child closes its copies of a client's descriptors at once,
    // whatever moment of an open or a close the fork fell on.
    // It logs nothing: a client that cannot reach the hub retries every
    // 100 ms and decides itself how often to say so (openErrno(), failedName()).
    uint32_t openClient(uint32_t handle);

    // Hub side: removes left-overs of pair handle and creates it (mode 0600,
    // 20 messages of 1528 bytes): sending on mosi, receiving on miso. A queue
    // that cannot be created is left closed (and logged unless logFailures
    // is false); createErrno() and failedName() tell why and which.
    uint32_t create(uint32_t handle, bool logFailures = true);

    // One non-blocking send of size bytes: 256 when the send queue is closed,
    // 512 when it is full, else 0 or the flag of the failure (logged).
    uint32_t send(const void *data, size_t size);
    uint32_t send(const ipc_msg_t &msg) { return send(&msg, ipc_msgSize(msg)); }

    // One non-blocking receive into msg: bytes received, 0 when the queue is
    // empty or closed, -1 on a failure (logged).
    long receive(ipc_msg_t &msg);

    // Hub side: takes back the oldest message still waiting in the send queue
    // (it opens that queue read-write): bytes, 0 when none waits, -1 on a
    // failure (logged).
    long takeBack(ipc_msg_t &msg);

    // Messages waiting in the send / receive queue and the send queue's depth;
    // 0 when closed or unreadable.
    long txWaiting() const;
    long rxWaiting() const;
    long txDepth() const;

    // Throws away every message waiting in both queues (the hub opens its
    // send queue read-write, so it can empty that one too).
    void drain();
    // Throws away only what waits in the send queue (hub side).
    void drainTx();

    // Closes both descriptors (debug "close mq %s", or a warning).
    void close();
    // Removes both queues from the system (hub side, after close()).
    void unlink();

    bool isOpen() const { return m_tx >= 0 && m_rx >= 0; }
    int txFd() const { return m_tx; }
    int rxFd() const { return m_rx; }
    int createErrno() const { return m_createErrno; }
    int openErrno() const { return m_openErrno; }
    // The first queue whose creation or opening failed last time.
    const std::string &failedName() const { return m_failedName; }
    const std::string &txName() const { return m_txName; }
    const std::string &rxName() const { return m_rxName; }

    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> received{0};

private:
    friend struct ClientQueues;
    // In a forked child: closes the descriptors, says nothing.
    void forgetInChild();
    mqd_t createOne(const std::string &name, int flags, bool logFailure);

    mqd_t m_tx = -1;
    mqd_t m_rx = -1;
    bool m_client = false; // opened by openClient: closed in a forked child
    std::string m_txName;
    std::string m_rxName;
    int m_createErrno = 0;
    int m_openErrno = 0;
    std::string m_failedName;
};

} // namespace mq
