#pragma once
// The hub's queue table and the worker pass that moves every message:
// flush the rings, read at most one message per client, answer control
// messages, deliver data messages by address, free the pairs of clients
// that are gone.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>

#include "ClientQueue.hpp"

namespace hub {

// Time a message may wait for all its targets.
constexpr uint64_t DELIVERY_TIMEOUT_MS = 1000;
// Time a handed-out pair may wait for its client's pid before it is freed.
constexpr uint64_t RESERVATION_TIMEOUT_MS = 5000;
// Longest sleep of an idle worker; bounds how late a stop is noticed.
constexpr int IDLE_WAIT_MS = 10;
// Gone clients are looked for at most this often.
constexpr uint64_t GONE_CHECK_MS = 10;

class Hub {
public:
    Hub();
    ~Hub();

    // Creates pairs 0 to 10 (a pair that fails is logged and stays closed).
    void createQueues();
    // Closes and removes every queue.
    void destroyQueues();
    // Returns a pair to the free state and throws away everything still
    // waiting for or from its last client.
    void resetQueue(ClientQueue &queue);

    // Waits until some queue can move a message, at most IDLE_WAIT_MS (not at
    // all after a busy pass). Call without the registry mutex.
    void wait(bool busy);
    // One pass under the registry mutex; true when it was busy.
    bool pass();

    // The table, guarded by the registry mutex.
    std::mutex registry;
    std::array<std::unique_ptr<ClientQueue>, IPC_PAIR_COUNT> table;

private:
    bool flush();
    bool flushOne(ClientQueue &queue);
    bool receive();
    void handle(ClientQueue &from, long received);
    void route(ClientQueue &from);
    void assignHandle(ClientQueue &requests);
    void deliver(uint64_t now);
    bool deliverTo(ClientQueue &target, const ipc_msg_t &msg);
    void checkGoneClients(uint64_t now);

    std::array<pollfd, 2 * IPC_PAIR_COUNT> m_polls{};
    std::array<bool, IPC_PAIR_COUNT> m_waitingTarget{};
    std::array<bool, IPC_PAIR_COUNT> m_readable{};
    ipc_msg_t m_scratch{};
    uint64_t m_lastGoneCheckMs = 0;
};

} // namespace hub
