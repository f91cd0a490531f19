#pragma once
// The hub's queue table and the worker pass that moves every message:
// flush the rings, read at most one message per client, answer control
// messages, deliver data messages by address, free the pairs of clients
// that are gone.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ClientQueue.hpp"
#include "utilities/UniqueFd.hpp"

namespace hub {

// Time a message may wait for all its targets.
constexpr uint64_t DELIVERY_TIMEOUT_MS = 1000;
// Time a handed-out (reserved) pair may wait for its client to announce
// itself before it is freed. A deprecated pair is never freed by time.
constexpr uint64_t RESERVATION_TIMEOUT_MS = 5000;
// Longest sleep of an idle worker; bounds how late a stop is noticed.
constexpr int IDLE_WAIT_MS = 10;
// Gone clients are looked for at most this often.
constexpr uint64_t GONE_CHECK_MS = 10;

class Hub {
public:
    Hub();
    ~Hub();

    // Creates pairs 0 to 10 (a pair of 1 to 10 that fails is logged and
    // stays closed). Without pair 0 no client can reach the hub: then it
    // stops at once, logs nothing and returns false; requestPairErrno() tells why.
    bool createQueues();
    int requestPairErrno() const { return table[0]->queue.createErrno(); }
    // Closes and removes every queue.
    void destroyQueues();
    // Returns a pair to the free state and throws away everything still
    // waiting for or from its last client.
    void resetQueue(ClientQueue &queue);

    // Waits until some queue can move a message, at most timeoutMs. Every
    // condition under which a pass can make progress is an event here (a
    // message to read, room in a queue something waits for), so the worker
    // never has to pass again just in case. Call without the registry mutex.
    void wait(int timeoutMs);
    // One pass under the registry mutex; true when it was busy.
    bool pass();
    // The receive step of a pass (registry mutex held): at most one message
    // from every client whose receive slot is free; true when one was read.
    bool receive();

    // The table, guarded by the registry mutex.
    std::mutex registry;
    std::array<std::unique_ptr<ClientQueue>, IPC_PAIR_COUNT> table;

private:
    bool flush();
    bool flushOne(ClientQueue &queue);
    void handle(ClientQueue &from, long received);
    void route(ClientQueue &from);
    void assignHandle(ClientQueue &requests);
    void deliver(uint64_t now);
    bool deliverTo(ClientQueue &target, const ipc_msg_t &msg);
    void checkGoneClients(uint64_t now);
    void markDeprecated(ClientQueue &from, const ipc_msg_t &msg);

    void watch(uint32_t slot, int fd, uint32_t events);

    // One epoll set over all queues: waiting costs the same however many
    // pairs there are. Slot 2n is pair n's hub-bound queue, 2n+1 its
    // client-bound queue; the events each slot is registered for now (0: not
    // in the set).
    orvex::UniqueFd m_epoll;
    std::array<uint32_t, 2 * IPC_PAIR_COUNT> m_watched{};
    std::array<bool, IPC_PAIR_COUNT> m_waitingTarget{};
    std::array<bool, IPC_PAIR_COUNT> m_readable{};
    ipc_msg_t m_scratch{};
    uint64_t m_lastGoneCheckMs = 0;
};

} // namespace hub
