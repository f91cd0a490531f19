#pragma once
// ipc::Service: the IPC client of one process. It finds the hub through its
// pid file, obtains a queue pair, announces the process's address and pid,
// hands every data message to the process's callback on the "IPC listener"
// thread, and sends messages at once or, while the hub's queue is full,
// through a 64 KiB ring that the "IPC sender" thread drains.
//
// When the hub stops or is restarted while the pair is open, the client
// notices (pid file gone or changed, process gone, failing sends, or the
// hub's stop message) and reconnects on its pair, once a hub of its own IPC
// namespace runs. A pair whose lock file was replaced under it is left for a
// fresh handle request, unless the client takes the new file's lock first.
//
// A forked child that does not exec holds nothing of the pair: its copies of
// the queue and lock descriptors are closed in the child at once, and its
// sends fail with 256 (not connected). The parent keeps its pair. The child
// may end with service_stop(), exit() or a return from main: its copy of the
// service then goes without a lock or a join (the locks and threads are the
// parent's).
//
// Every control message names the client's pid in its context. On the
// shared request pair the client takes the first answer it reads: answers
// are interchangeable, each naming a pair of its own (ipc_readAnswer). Before
// it opens that pair it takes the pair's lock (PairLock), without waiting:
// a pair whose lock another process holds is that process's, and the client
// asks again. It keeps the lock while it uses the pair, also across a
// restart of the hub (it then reconnects on the same pair), and lets go of it
// when it leaves the pair.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ipc/Message.hpp"
#include "ipc/MessageRing.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/Queue.hpp"
#include "utilities/LogThrottle.hpp"
#include "utilities/Path.hpp"
#include "utilities/Thread.hpp"
#include "utilities/UniqueFd.hpp"

namespace ipc {

// Called on the listener thread for each data message (types 1 and 2).
using MessageCallback = std::function<void(const ipc_msg_t &msg)>;
// The same with the message type, the payload and its length.
using PayloadCallback = std::function<void(uint32_t type, const uint8_t *payload, uint32_t length)>;

// Default time a send may take to place a message.
constexpr uint64_t SEND_TIMEOUT_NS = 1000000000ULL;

class Service {
public:
    // pidFilePath is already below the root folder (see service_start).
    Service(IpcAddress address, std::string pidFilePath, MessageCallback onMessage);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Places msg on the process's service: 0 into the queue or the ring,
    // 256 no service or no own pair yet, 4 not placed in time, 16 payload
    // longer than 1400 bytes.
    static int send(const ipc_msg_t &msg);
    static int send(const ipc_msg_t &msg, uint64_t timeoutNs);

    // Wraps a command message (type 1) or text line (type 2) into one data
    // message from the own address. With request, the answer goes to the
    // request's sender and carries the request's context; otherwise to the
    // destination of the command header (type 1) or to everybody (0).
    static int send(const uint8_t *payload, uint32_t length, const ipc_msg_t *request, uint32_t type = eIpcMsg_data,
                    uint64_t timeoutNs = SEND_TIMEOUT_NS);

    // Announces a new own address to the hub.
    static int setAddress(IpcAddress address);

    // Sends one of the client's own control messages; bounded like send,
    // since it runs on the listener thread too.
    static int queueMessage(const ipc_msg_t &msg);

    // The running service, or nullptr.
    static Service *instance();

    // Observers, for status lines and tests.
    uint32_t handle() const { return m_handle.load(); }
    bool isOpen() const { return m_open.load(); }
    IpcAddress address() const { return m_address.load(); }
    uint32_t sentCount() const { return m_queue.sent.load(); }
    uint32_t receivedCount() const { return m_queue.received.load(); }

    // Starts the sender, then the listener thread; false when one cannot start.
    bool start();

    // Fork handler (in the child): the service's copy holds no pair, runs
    // no thread and is let go of without locks.
    void forgetPairInChild();

private:
    int place(const ipc_msg_t &msg, uint64_t timeoutMs);
    bool placeLocked(const ipc_msg_t &msg);
    bool drainLocked();
    void wakeSender();

    int connect();
    int openQueues(uint32_t handle, IpcAddress address);
    void closeQueues(bool sendClose);
    void leavePair();
    bool serverLost();
    void announceAgain(uint64_t now);
    ipc_msg_t own(ipc_msg_t msg) const;
    void sleepUnlessStopped(uint32_t ms, const Thread &thread);

    void listenRound();
    void handleMessage(const ipc_msg_t &msg, long received);
    void sendRound();

    static void *listenBody(Thread *thread);
    static void *sendBody(Thread *thread);

    mq::Queue m_queue;                 // descriptors, names, counters
    std::atomic<uint32_t> m_handle{0}; // pair now open
    MessageRing m_ring;                // messages waiting for room in the queue
    ipc_msg_t m_staged{};              // taken out of the ring, not yet accepted
    bool m_isStaged = false;
    std::mutex m_sendMutex; // ring, staged message, send descriptor
    std::atomic<bool> m_open{false};
    uint32_t m_handleToOpen = 0;        // 0 until the hub assigns one
    std::atomic<bool> m_serverUp{true}; // the loss is logged once
    Path m_pidFile;
    std::atomic<IpcAddress> m_address;
    MessageCallback m_onMessage;
    std::atomic<bool> m_running{false};
    bool m_forkedCopy = false; // this process is a child forked beside the service
    std::mutex m_serviceMutex; // serialises the listener's and the sender's rounds

    pid_t m_serverPid = 0;      // hub the pair belongs to
    pid_t m_foreignHubSaid = 0; // hub of another IPC namespace, said once
    uint64_t m_lastCheckMs = 0; // last look at the hub's pid file
    // A hub that cannot be reached is reported at once, then once a minute;
    // likewise a pair whose lock another process took first.
    orvex::LogThrottle m_unreachableLog{60000};
    orvex::LogThrottle m_takenLog{60000};
    PairLock m_pairLock;          // the only opener of the lock files in this process
    uint64_t m_requestSentMs = 0; // handle request on pair 0 sent at
    uint64_t m_announcedMs = 0;   // address and pid last announced on the own pair at
    bool m_startSaid = false;     // "IPC Client started" logged for this hub
    bool m_waitSaid = false;      // logged that no pair is free, none taken since
    std::atomic<bool> m_sendFailed{false};
    orvex::UniqueFd m_wakeFd; // wakes the sender when the ring fills
    ipc_msg_t m_message{};    // the one being handled

    Thread m_sender;
    Thread m_listener;
};

} // namespace ipc

// Creates and starts the process's single service. pidFilePath is the
// device path of the hub's pid file ("/var/run/ipc.pid" by default); it is
// resolved below the root folder. 0 on success, 1024 when a service exists
// already ("s_service.get() == nullptr") or cannot start.
int service_start(IpcAddress ownAddress, const std::string &pidFilePath, ipc::MessageCallback onMessage);
// The address as its low and high 32-bit words.
int service_start(uint32_t addressLow, uint32_t addressHigh, const std::string &pidFilePath,
                  ipc::MessageCallback onMessage);
int service_start(uint32_t addressLow, uint32_t addressHigh, const std::string &pidFilePath,
                  ipc::PayloadCallback onMessage);

// Stops and releases the process's service: its threads end, the hub is
// told that the pair is closed. Reports "s_service.get() != nullptr" when
// there is none.
void service_stop();

// The hub's process id from its pid file (device path, resolved below the
// root folder) when the file holds a decimal number and that process
// exists; 0 otherwise.
pid_t ipc_serverPid(const std::string &pidFilePath = "/var/run/ipc.pid");

// Whether the hub runs: its pid file names a live process.
bool ipc_serverRunning(const std::string &pidFilePath = "/var/run/ipc.pid");
