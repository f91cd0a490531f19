#pragma once
// The test applications' IPC link: the older handshake (handle, address,
// name; never a pid message) on the hub's queue pairs, every control frame
// naming the process in its context and every handle assignment read by the
// rule all clients share (ipc_readAnswer), a 64 KiB out-ring that every
// thread posts into, and one IPC thread that moves one frame out and one in
// per pass, waiting on the receive queue and the ring's wake-up instead of
// sleeping.

#include <ipc/Message.hpp>
#include <ipc/MessageRing.hpp>
#include <ipc/PairLock.hpp>
#include <ipc/Queue.hpp>
#include <utilities/Path.hpp>
#include <utilities/Thread.hpp>
#include <utilities/UniqueFd.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/types.h>

struct tipc_client_t;
// Posts one frame (the client's send function); 0 or a result flag.
using tipc_sendFn = uint32_t (*)(tipc_client_t *client, const ipc_msg_t *frame, void *arg);
// Takes one received data frame (or handle request).
using tipc_receiveFn = void (*)(const ipc_msg_t *frame, void *arg);

uint32_t tipc_mqSend(tipc_client_t *client, const ipc_msg_t *frame, void *arg);

struct tipc_client_t {
    mq::Queue queue; // closed: not attached
    // The lock of the pair the client uses (none on the request pair): taken
    // before the pair's queues are opened, as every client of the hub does.
    ipc::PairLock lock;
    uint32_t handle = 0;
    IpcAddress address = 0;
    char name[64] = {};
    tipc_sendFn send = tipc_mqSend;
    void *sendArg = nullptr;
    // The hub that was running when the pair was opened (its pid file).
    Path pidFile;
    pid_t serverPid = 0;
    uint64_t lastServerCheckMs = 0;
    // The address last announced on the own pair at (repeated once a second,
    // so one forged in this client's name does not last).
    uint64_t announcedMs = 0;
    // A hub of another IPC namespace named by the pid file, said once.
    pid_t foreignHubSaid = 0;
};

// Opens the pair of the client's handle; on pair 0 asks for a handle, on
// another pair takes the pair's lock first (on the file now at its path) and
// announces address and name. 0, or 256 when the lock is another's or a
// queue cannot be opened (nothing stays open; a pair whose lock another
// holds leaves the handle at 0).
uint32_t tipc_attach(tipc_client_t *client);
// Announces the close (0x8002) and closes both queues; handle, address,
// name, send function and the pair's lock stay. 0.
uint32_t tipc_close(tipc_client_t *client);
// Leaves the pair for good without a close: queues closed, lock let go,
// handle 0 (the next attach asks for one).
void tipc_leave(tipc_client_t *client);
uint32_t tipc_requestHandle(tipc_client_t *client);
uint32_t tipc_sendAddress(tipc_client_t *client, IpcAddress address);
uint32_t tipc_sendName(tipc_client_t *client, const char *name);
// 0x8002 written straight to the send queue.
uint32_t tipc_sendClosed(tipc_client_t *client);
// Receives one frame and handles it: data frames and handle requests go to
// the callback, control frames change the client. 0, or 16 when nothing
// usable arrived (a malformed frame is dropped with one log line).
uint32_t tipc_receive(tipc_client_t *client, tipc_receiveFn callback, void *arg);

struct tipc_link_t {
    Thread thread;
    std::mutex ringMutex;
    ipc::MessageRing ring;
    std::atomic<bool> run{false};
    std::atomic<bool> busy{false};
    std::atomic<int32_t> queued{0};
    std::atomic<int32_t> sent{0};
    std::atomic<int32_t> received{0};
    tipc_receiveFn onReceive = nullptr;
    void *receiveArg = nullptr;
    bool pending = false;
    ipc_msg_t pendingFrame{};
    tipc_client_t client;
    // Written by every ring writer, read by the IPC thread's wait.
    orvex::UniqueFd wake;
    std::atomic<pthread_t> ipcThread{};
    // The pair the link is attached on after the last pass, -1 when detached.
    std::atomic<int32_t> attached{-1};
    // The process that started the link (0: not started).
    pid_t owner = 0;
};

// The ring's send function (arg: the link). One byte of the ring always stays
// free: 0, or 512 when the frame does not fit (nothing written), or 256 in a
// forked child of the process that started the link (its IPC thread, the
// ring's only reader, is the parent's, and the child holds nothing of the
// pair).
uint32_t tipc_ringSend(tipc_client_t *client, const ipc_msg_t *frame, void *arg);

// Starts the link and its thread "tipc" for the client address and name (cut
// at its first '_', at most 63 characters), probing pidFile (below the root)
// for the hub. 0, or 1 when the thread or its wake-up cannot be made.
uint32_t tipc_start(tipc_link_t *link, IpcAddress address, const char *programName, const Path &pidFile,
                    tipc_receiveFn onReceive, void *receiveArg);
// Lets the thread drain the ring while the hub takes frames, joins it and
// closes the client.
void tipc_stop(tipc_link_t *link);
// Whether the caller is the link's IPC thread.
bool tipc_onIpcThread(const tipc_link_t *link);
// Moves ring frames to the send queue as long as it takes them (IPC thread
// only); true when one moved.
bool tipc_flushRing(tipc_link_t *link);
