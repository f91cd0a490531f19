#pragma once
// The hub's queue table and the worker pass that moves every message:
// flush the rings, read at most one message per client, answer control
// messages, deliver data messages by address, free the pairs of clients
// that are gone.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientQueue.hpp"
#include "utilities/LogThrottle.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/WakePipe.hpp"

namespace hub {

// Time a message may wait for all its targets.
constexpr uint64_t DELIVERY_TIMEOUT_MS = 1000;
// How long a handle request that names no asker (a client of the older
// handshake) counts as a client that may still take up a reserved pair.
// Nothing else frees a pair by time: a reservation lasts while a live
// process may hold its answer, a deprecated pair while its process lives.
constexpr uint64_t RESERVATION_TIMEOUT_MS = 5000;
// While answers wait unread or reservations are not taken up, how often the
// hub asks whether the processes that asked for a pair still live.
constexpr uint64_t ASKER_CHECK_MS = 100;
// Where the system cannot tell the hub that a client's process ended (no
// process descriptors), such clients are asked after at most this often (the
// hub's default, see its constructor); the same bound holds an idle worker's
// sleep when it has no stop descriptor.
constexpr uint64_t GONE_CHECK_MS = 10;
// A warning of one kind said again within this time is held back and counted.
constexpr uint64_t LOG_REPEAT_MS = 10000;
// How long the file at a pair's lock path must have stood there before the
// hub counts the pair's lock as free: a holder whose file was replaced moves
// its lock to the new file within a client's look (100 ms), and meanwhile it
// may hold a file the hub never saw. Until then the pair is neither freed
// nor handed out.
constexpr uint64_t LOCK_SETTLE_MS = 500;
// How often a pair whose queues could not be made is tried again: soon when
// the user's queue memory was short (clients of a hub before this one let go
// of its queues within a tenth of a second), else once a second.
constexpr uint64_t QUEUE_RETRY_MS = 100;
constexpr uint64_t QUEUE_RETRY_OTHER_MS = 1000;

class Hub {
public:
    // askAfterMs: how often a client whose process has no descriptor is
    // asked after with kill (GONE_CHECK_MS). A hub that asks far less often
    // than a test waits learns of a process's end only from its descriptor.
    explicit Hub(uint64_t askAfterMs = GONE_CHECK_MS);
    ~Hub();

    // Creates pairs 0 to 10 and opens the lock files of 1 to 10, quietly
    // (openLockFiles). A pair of 1 to 10 whose queues fail is logged, tried
    // again by the worker (retryQueues) and handed out once made. Without
    // pair 0 no client can reach the hub: then it stops at once, logs nothing
    // and returns false; requestPairErrno() tells why.
    bool createQueues();
    int requestPairErrno() const { return table[0]->queue.createErrno(); }
    // Opens the lock files that are not open yet (registry mutex not held):
    // how many pairs have one now. Quiet: at the start the hub says once what
    // it waits for; sayLockFileTroubles() then says each path that cannot be
    // used, once. Without its lock file a pair is not handed out.
    size_t openLockFiles(bool quiet = true);
    void sayLockFileTroubles() { openLockFiles(false); }
    // The first pair whose lock file could not be opened at the last look (0:
    // none), and the errno of that failure.
    uint32_t lockFileFailed() const { return m_lockFileFailed; }
    int lockFileErrno() const { return m_lockFileErrno; }
    // Closes and removes every queue. The lock files stay: a client that
    // holds a pair keeps it for the next hub.
    void destroyQueues();
    // Returns a pair to the free state and throws away everything still
    // waiting for or from its last client. keepIncoming: what waits from the
    // client side (a new holder's first messages) stays.
    void resetQueue(ClientQueue &queue, bool keepIncoming = false);

    // The process that holds pair id's lock (PairLock): its pid, 0 when
    // nobody does or the pair has no lock file. A process that still holds
    // the lock of the pair's file removed or replaced since counts (LockFiles.cpp).
    int32_t lockHolder(uint32_t id) const;
    // Whether nobody holds pair id's lock for sure: its file has stood at
    // the path for LOCK_SETTLE_MS at the last look, and no process holds a
    // lock on it or on an older file of the pair.
    bool lockFree(uint32_t id) const;
    // Looks at every pair's lock path (registry mutex held): a file removed
    // or replaced is made anew and the old one kept open while locked.
    void lookAtLockFiles(uint64_t now);
    // Brings the table up to the locks (registry mutex held), after a look
    // at the lock paths: a pair that its process let go of, or a reservation
    // somebody took, is seen as such.
    void settleHolders(uint64_t now);
    // The clients that wait for a pair now (registry mutex held): askers
    // left without an answer that names a pair, and processes refused one
    // that asked within RESERVATION_TIMEOUT_MS and hold none since.
    // Requests that name nobody count as one.
    size_t waitingClients(uint64_t now);

    // Waits until a pass can make progress, at most timeoutMs (negative: as
    // long as it takes). Every such condition is an event or a deadline here:
    // a message to read, room in a queue something waits for, the end of a
    // client's process, a delivery or an asker running out of time, a
    // stop. An idle hub therefore sleeps until something happens, and the
    // worker never passes just in case. Call without the registry mutex.
    void wait(int timeoutMs);
    // Ends the current wait and every later one at once (any thread).
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(); }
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
    bool offer(const ipc_msg_t &answer);
    uint32_t freePair() const;
    void warnNoPair(uint32_t handle, uint64_t now);
    void noteRefused(int32_t pid, uint64_t now);
    bool noteAsker(int32_t pid, uint64_t now);
    void askerServed(int32_t pid);
    size_t liveAskers(uint64_t now);
    struct Asker;
    static bool askerLives(const Asker &asker, uint64_t now);
    void noteTakenAnswers();
    void answerRead(uint32_t handle);
    size_t readUnclaimed() const;
    bool unclaimed(const ClientQueue &pair) const;
    size_t handedOut() const;
    size_t unreadAnswers() const;
    bool fromHolder(ClientQueue &pair, const ipc_msg_t &msg, int32_t sender);
    void letGo(ClientQueue &pair, int32_t process, bool keepIncoming);
    bool lockSettled(uint32_t id, uint64_t now) const;
    int32_t speaksFor(const ClientQueue &pair) const;
    bool lookAtLockFile(uint32_t id, uint64_t now, bool quiet);
    void noteQueueTrouble(ClientQueue &pair, uint64_t now);
    void retryQueues(uint64_t now);
    bool holdsALock(int32_t pid) const;
    void ignored(const ClientQueue &pair, const ipc_msg_t &msg, int32_t sender, int32_t holder);
    bool freeOldestRead(bool mayBeHeld);
    void settleAnswers(uint64_t now);
    void withdraw(uint32_t handle);
    void deliver(uint64_t now);
    bool deliverTo(ClientQueue &target, const ipc_msg_t &msg);
    void checkGoneClients(uint64_t now);
    void markDeprecated(ClientQueue &from, const ipc_msg_t &msg);
    void announce(ClientQueue &from, const ipc_msg_t &msg, int32_t pid);
    void takeUp(ClientQueue &pair, int32_t pid);
    void letGoOfOtherPairs(const ClientQueue &taken, int32_t pid);

    int waitTimeout(int timeoutMs, uint64_t now) const;
    void watchProcess(uint32_t id);
    bool processExited(uint32_t id, int32_t pid) const;

    // The wait set: an epoll instance that keeps what the worker waits for
    // between waits, so a wait costs one call however many clients there
    // are. The stop pipe and the process descriptors stay in it for their
    // lives; a client's receive queue stays in it while its receive slot is
    // free, a client's send queue while something waits for room in it.
    // Each entry's data says what it stands for (watchData).
    enum class waitFor_e : uint8_t { stop, message, room, processEnd };
    struct Watch {
        int fd = -1;         // the descriptor in the set, -1 when none (or its queue is closed)
        uint32_t events = 0; // the events it is in the set for
    };
    // Whether the set holds fd for exactly events (none: fd not in it).
    static bool watching(const Watch &entry, int fd, uint32_t events) {
        return entry.events == events && (events == 0 || entry.fd == fd);
    }
    // Keeps fd in the wait set for events (none: out of it); false when the
    // set refused it (then the wait looks at it on a timer).
    bool watch(Watch &entry, int fd, uint32_t events, waitFor_e what, uint32_t id);
    void updateWatches();
    // Makes the wait set with the stop pipe in it (the constructor).
    void openWaitSet();
    orvex::UniqueFd m_waitSet;
    std::array<Watch, IPC_PAIR_COUNT> m_rxWatch{}, m_txWatch{};
    // Whether some descriptor could not join the wait set this time: the
    // wait then lasts at most GONE_CHECK_MS and the pass tries every queue.
    bool m_watchFailed = false;
    // Whether the stop pipe is in the wait set; without it a wait lasts at
    // most GONE_CHECK_MS, so a stop is seen in that time.
    bool m_stopWatched = false;

    // Handle answers are interchangeable: each names a distinct reserved pair
    // and whoever reads it first on the request pair takes that pair. The
    // hub keeps what it needs to know which answers are still unread and who
    // may still take one up (Handles.cpp):
    // - the handles of the answers it put on the request pair, oldest first,
    //   while they may still be unread (that queue is first in, first out and
    //   carries nothing else, so its length tells how many were read);
    // - the processes that asked and have not named themselves on a pair yet
    //   (pid 0: a request that named no asker, counted for a bounded time);
    //   each holds at most one answer at a time, read or still to be read;
    // - how many answers have been read, which orders the reservations read.
    struct Asker {
        int32_t pid;
        uint64_t sinceMs;
    };
    std::deque<uint32_t> m_offered;
    std::vector<Asker> m_askers;
    // Processes answered that no pair is free, when they last were: they
    // wait, even between two requests (waitingClients).
    std::vector<Asker> m_refused;
    uint64_t m_lastAskerCheckMs = 0;
    uint64_t m_answersRead = 0;
    // Whether the hub has said that no pair is free, since it last gave one.
    bool m_noPairSaid = false;
    // Warnings that a busy or misbehaving client could repeat many times a
    // second: said once per episode, then with the count held back.
    orvex::LogThrottle m_unclaimedLog{LOG_REPEAT_MS};
    orvex::LogThrottle m_ignoredLog{LOG_REPEAT_MS};
    // One descriptor per pair's lock file, kept open (the hub never locks).
    std::array<orvex::UniqueFd, IPC_PAIR_COUNT> m_lockFd;
    // Which file that is: a file moved away and back, or linked, changes
    // its ctime, so it counts as another.
    struct FileId {
        dev_t dev = 0;
        ino_t ino = 0;
        int64_t ctimeNs = 0;
        bool operator==(const FileId &) const = default;
    };
    std::array<FileId, IPC_PAIR_COUNT> m_lockId{};
    // When the hub found that file at the path (0: at the start, settled).
    std::array<uint64_t, IPC_PAIR_COUNT> m_lockSinceMs{};
    // Files that stood at a pair's lock path before it was made anew, kept
    // open while some process still holds a lock on them.
    std::array<std::vector<orvex::UniqueFd>, IPC_PAIR_COUNT> m_staleLockFd;
    uint32_t m_lockFileFailed = 0;
    int m_lockFileErrno = 0;
    // Why each pair's lock path cannot be used, as said (errno; 0: it can).
    std::array<int, IPC_PAIR_COUNT> m_lockTrouble{};
    // The pairs whose queues could not be made: tried again when due, and
    // each pair's trouble said once.
    uint64_t m_queueRetryMs = 0;
    bool m_queuesMissing = false;
    std::array<int, IPC_PAIR_COUNT> m_queueTrouble{};

    std::array<bool, IPC_PAIR_COUNT> m_waitingTarget{};
    std::array<bool, IPC_PAIR_COUNT> m_readable{};
    // A process descriptor for each pair's client (pidfd): it turns readable
    // when that process ends, so the hub learns of it without asking.
    // m_processPid is the process it stands for (also when it could not be
    // opened; then the client is asked after with kill).
    std::array<orvex::UniqueFd, IPC_PAIR_COUNT> m_processFd;
    std::array<int32_t, IPC_PAIR_COUNT> m_processPid{};
    std::array<bool, IPC_PAIR_COUNT> m_processEnded{};
    orvex::WakePipe m_stop;
    std::atomic<bool> m_stopRequested{false};
    const uint64_t m_askAfterMs;
    uint64_t m_lastGoneCheckMs;
};

} // namespace hub
