#pragma once
// One queue pair as the hub keeps it: the queues, the ring of messages
// waiting for room in the client's queue, the message read from the client
// and not yet delivered everywhere, and the client's state.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/Message.hpp"
#include "ipc/MessageRing.hpp"
#include "ipc/Queue.hpp"

namespace hub {

// Client states in pid; any positive value is the connected client's pid.
constexpr int32_t PID_FREE = -1;
constexpr int32_t PID_RESERVED = 0;
constexpr int32_t PID_DEPRECATED = -2;

struct ClientQueue {
    explicit ClientQueue(uint32_t pairId) : id(pairId) { targets.reserve(IPC_PAIR_COUNT); }

    uint32_t id;
    mq::Queue queue; // sends on "/ipc_%02u_mosi", receives on "/ipc_%02u_miso"

    // Guards ring, send slot and the send descriptor.
    std::mutex queueMutex;
    ipc::MessageRing ring;
    ipc_msg_t sendSlot{};
    bool sendLoaded = false;

    // The message read from this client, until every target has it.
    ipc_msg_t receiveSlot{};
    bool pending = false;
    std::vector<uint32_t> targets;
    uint64_t receiveMs = 0;

    IpcAddress address = IPC_ADDRESS_NONE;
    int32_t pid = PID_FREE;
    // The process that last announced itself here; kept when the pair is
    // marked deprecated, so the pair is freed once that process is gone.
    int32_t lastPid = 0;
    // The process that holds this reserved pair's lock (found at a look at
    // the locks, or naming itself with its address before its pid): the pair
    // is that process's from then on. 0 while nobody has.
    int32_t askedBy = 0;
    // The answer that hands this reserved pair out waits unread on the
    // request pair: no client can know the pair yet.
    bool offered = false;
    // When that answer was read, in the order of reads (the hub's count);
    // the reservations read longest ago are the first to be freed when more
    // are read than live askers can hold.
    uint64_t readOrder = 0;
    // Freed while a live asker may still have read its answer: such a pair
    // is handed out again only once no other pair is free (a policy of who
    // goes first; the pair's lock decides who takes it).
    bool mayBeHeld = false;
    // The client's process has ended, but its queue still held messages (or
    // one waited in the receive slot): they are delivered before the pair is
    // freed, and nothing more is routed to it.
    bool leaving = false;
    // The process that said it closes the pair while it still held the
    // pair's lock (a clean exit: the close comes just before the lock goes).
    // When that process lets go of the lock or ends, the pair is freed as
    // closed, not as a client that stopped. 0 while nobody has.
    int32_t closedBy = 0;
    // The name the client gave when it marked the pair deprecated (empty: none).
    // A client of the older handshake never sends its pid: the name is how its
    // next start is recognised.
    std::string name;

    // Whether messages wait for room in the client's queue (ring or send slot).
    bool backlog() const { return sendLoaded || !ring.empty(); }
    // The process the pair belongs to: its connected client, the process that
    // named itself first on a reserved pair, or the last one that announced
    // itself on a pair now deprecated; 0 when the pair is free or nobody said
    // (a reservation not yet taken up, the older handshake).
    int32_t holder() const {
        if (pid > 0)
            return pid;
        if (pid == PID_RESERVED)
            return askedBy;
        return pid == PID_DEPRECATED && lastPid > 0 ? lastPid : 0;
    }
    // The process whose end frees the pair: the same.
    int32_t process() const { return holder(); }
    // Whether the client's last messages are still to be read or delivered.
    bool holdsUnread() const { return pending || queue.rxWaiting() > 0; }
    // A reservation whose answer some client has read and on which nobody
    // has named himself yet (the hub also asks whether its lock is held).
    bool readUnclaimed() const { return pid == PID_RESERVED && !offered && askedBy == 0; }
};

} // namespace hub
