// Handing out pairs and taking them back from clients that are gone.
#include <algorithm>
#include <cstring>

#include "Hub.hpp"
#include "Server.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/ServerPid.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace hub {

// Longest client name a 0x8003 carries (without its NUL).
constexpr size_t IPC_NAME_MAX = 63;

// Who owns a pair is the kernel's word: the process that holds the pair's
// lock (ipc/PairLock.hpp). A client takes the lock before it opens the pair's
// queues, so no two processes ever read one pair, whatever the hub guesses.
// What the hub decides below is only who goes first: which free pair the
// next answer names, and when a reservation nobody took is given again.
//
// Answers are interchangeable: every answer names a pair of its own that is
// reserved for nobody in particular, and a client takes the first answer it
// reads there, whoever asked for it. Clients that ask together so each hold a
// pair after their first request, whatever order they read in. A client that
// finds its pair's lock taken (another reader was first) asks again.
//
// A handle request read from pair 0: reserve a free pair and turn the
// request into its answer, delivered back on pair 0.
void Hub::assignHandle(ClientQueue &requests) {
    // The answers read since the last pass first: one that a client read and
    // took up meanwhile no longer counts as waiting on the request pair, and
    // the count below would otherwise drop the request of a client whose
    // answer that one took.
    noteTakenAnswers();
    settleHolders(requests.receiveMs);
    // A request of a process that holds a pair already (read late) stands
    // for an asker only when an asker is left without an answer: one whose
    // answer that process took. Otherwise it is not answered at all: an
    // answer of no pair would only mislead the next asker to read it.
    const bool asker = noteAsker(int32_t(ipc_senderPid(requests.receiveSlot)), requests.receiveMs);
    if (!asker && liveAskers(requests.receiveMs) <= handedOut()) {
        log_debug("handle request of a queue holder dropped");
        return;
    }
    uint32_t handle = freePair();
    // No pair free, but a reservation whose answer was read and whose lock
    // is free at its path: whoever read it did not take it (its take failed,
    // or it is slow), and one that asks now may. The one first to take the
    // lock keeps the pair, the other asks again.
    if (handle == 0 && freeOldestRead(true))
        handle = freePair();
    if (handle != 0) {
        table[handle]->pid = PID_RESERVED;
        table[handle]->askedBy = 0;
        table[handle]->mayBeHeld = false;
    }
    log_debug("give handle %u", handle);
    if (handle == 0)
        noteRefused(int32_t(ipc_senderPid(requests.receiveSlot)), requests.receiveMs);
    warnNoPair(handle, requests.receiveMs);
    ipc_msg_t &answer = requests.receiveSlot;
    answer.length = sizeof handle;
    answer.type = eIpcMsg_handle;
    answer.source = 0;
    answer.destination = 0;
    std::memcpy(answer.payload, &handle, sizeof handle);
    requests.pending = true;
    requests.targets.assign(1, 0);
}

// The pair the next answer hands out, 0 when none is free. A pair whose queues
// or lock file could not be made would only strand its client, a pair whose
// lock some process holds is that process's (a client late to name itself,
// or one of the hub before this one), or may be while its lock file is new
// (lockFree), and a pair is never handed out twice while an answer naming it
// waits. A pair freed while some live client may
// still have read its answer comes last: that client, late to name itself,
// then finds it free rather than another's.
uint32_t Hub::freePair() const {
    uint32_t heldMaybe = 0;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        const ClientQueue &pair = *table[id];
        if (pair.pid != PID_FREE || !pair.queue.isOpen() ||
            std::find(m_offered.begin(), m_offered.end(), id) != m_offered.end() || !lockFree(id))
            continue;
        if (!pair.mayBeHeld)
            return id;
        if (heldMaybe == 0)
            heldMaybe = id;
    }
    return heldMaybe;
}

// Said once while no pair is free, until the hub gives one again: how many
// clients wait then (the one just refused among them). The status file
// shows how many wait at each of its writes.
void Hub::warnNoPair(uint32_t handle, uint64_t now) {
    if (handle != 0) {
        m_noPairSaid = false;
        return;
    }
    if (m_noPairSaid)
        return;
    m_noPairSaid = true;
    log_warning("no free queue for a new client, %zu client(s) waiting for one",
                std::max<size_t>(waitingClients(now), 1));
}

// A process refused a pair waits for one until it holds one, ends, or has
// not asked for RESERVATION_TIMEOUT_MS, also while it closed the request
// pair between two requests (as the older clients do).
void Hub::noteRefused(int32_t pid, uint64_t now) {
    if (pid <= 0)
        return;
    for (auto &refused : m_refused)
        if (refused.pid == pid) {
            refused.sinceMs = now;
            return;
        }
    m_refused.push_back(Asker{pid, now});
}

// Looks only: the askers and answers stay as the worker keeps them.
size_t Hub::waitingClients(uint64_t now) {
    std::erase_if(m_refused, [this, now](const Asker &refused) {
        return now - refused.sinceMs > RESERVATION_TIMEOUT_MS || !ipc::processAlive(refused.pid) ||
               holdsALock(refused.pid);
    });
    const size_t askers =
        size_t(std::count_if(m_askers.begin(), m_askers.end(), [now](const Asker &a) { return askerLives(a, now); }));
    const size_t out = handedOut();
    size_t waiting = askers > out ? askers - out : 0;
    for (const Asker &refused : m_refused)
        waiting += std::none_of(m_askers.begin(), m_askers.end(),
                                [&refused](const Asker &asker) { return asker.pid == refused.pid; });
    return waiting;
}

// Deliver step, for the answer in pair 0's slot: straight into the request
// pair's queue or not at all (it then waits in the slot for room), so that
// the queue's length tells how many of the answers were read.
bool Hub::offer(const ipc_msg_t &answer) {
    ClientQueue &requests = *table[0];
    std::lock_guard<std::mutex> lock(requests.queueMutex);
    if (requests.backlog() || requests.queue.txFd() < 0 || requests.queue.send(answer) != eErr_flag_ok)
        return false;
    uint32_t handle = 0;
    ipc_payloadU32(answer, handle);
    m_offered.push_back(handle);
    if (handle != 0 && handle < IPC_PAIR_COUNT)
        table[handle]->offered = true;
    return true;
}

// A process asks for a pair: it may take up any answer until it names itself
// on a pair. A process that holds a pair's lock already (its request was read
// late) is not waiting for one (false). Requests that name nobody count as
// one asker together, for a bounded time after the last of them.
bool Hub::noteAsker(int32_t pid, uint64_t now) {
    pid = std::max(pid, 0);
    if (pid > 0 && holdsALock(pid))
        return false;
    for (auto &asker : m_askers)
        if (asker.pid == pid) {
            asker.sinceMs = now;
            return true;
        }
    m_askers.push_back(Asker{pid, now});
    return true;
}

// The process named itself on a pair, or closed the request pair: it waits
// for no answer and holds none.
void Hub::askerServed(int32_t pid) {
    if (pid > 0)
        std::erase_if(m_askers, [pid](const Asker &asker) { return asker.pid == pid; });
}

// The askers that may still take up an answer: running processes (an ended
// one, reaped or not, is none), and requests that named nobody for
// RESERVATION_TIMEOUT_MS.
size_t Hub::liveAskers(uint64_t now) {
    std::erase_if(m_askers, [now](const Asker &asker) { return !askerLives(asker, now); });
    m_lastAskerCheckMs = now;
    return m_askers.size();
}

bool Hub::askerLives(const Asker &asker, uint64_t now) {
    return asker.pid > 0 ? ipc::processAlive(asker.pid) : now - asker.sinceMs <= RESERVATION_TIMEOUT_MS;
}

// The answers that clients have read since the last look: the oldest ones.
void Hub::noteTakenAnswers() {
    if (m_offered.empty())
        return;
    const size_t waiting = size_t(std::max(table[0]->queue.txWaiting(), 0L));
    while (m_offered.size() > waiting) {
        answerRead(m_offered.front());
        m_offered.pop_front();
    }
}

void Hub::answerRead(uint32_t handle) {
    if (handle == 0 || handle >= IPC_PAIR_COUNT)
        return;
    ClientQueue &pair = *table[handle];
    if (pair.pid == PID_RESERVED && pair.offered) {
        pair.offered = false;
        pair.readOrder = ++m_answersRead;
    }
}

// A reservation whose answer was read and whose lock nobody took: the client
// that read it (if any still will) has not begun to use it.
bool Hub::unclaimed(const ClientQueue &pair) const {
    return pair.readUnclaimed() && lockFree(pair.id);
}

size_t Hub::readUnclaimed() const {
    return size_t(std::count_if(table.begin() + 1, table.end(), [this](auto &pair) { return unclaimed(*pair); }));
}

// The answers out that name a pair and nobody has taken up: unread on the
// request pair, or read and unclaimed. An answer of no pair hands out nothing.
size_t Hub::handedOut() const {
    return unreadAnswers() + readUnclaimed();
}

size_t Hub::unreadAnswers() const {
    return size_t(std::count_if(m_offered.begin(), m_offered.end(), [](uint32_t h) { return h != 0; }));
}

// Frees the reservation whose answer was read longest ago; mayBeHeld when a
// live asker may still have read it. That is safe at any time: a client late
// to take it finds its lock taken, or takes it first, and either way one
// process reads it. A reservation whose pair holds an announcement still to
// be read is being taken up: it stays. False when there is none to free.
bool Hub::freeOldestRead(bool mayBeHeld) {
    ClientQueue *oldest = nullptr;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        ClientQueue &pair = *table[id];
        if (unclaimed(pair) && !pair.holdsUnread() && (oldest == nullptr || pair.readOrder < oldest->readOrder))
            oldest = &pair;
    }
    if (oldest == nullptr)
        return false;
    const uint64_t now = thrd_getMonotonicMs();
    if (m_unclaimedLog.allow(now)) {
        log_warning("queue[%u]: no client announced itself, freeing queue", oldest->id);
        if (const uint64_t held = m_unclaimedLog.takeHeld())
            log_warning("%llu more queue(s) freed that no client announced itself on", (unsigned long long)held);
    }
    server_resetQueue(*this, *oldest);
    oldest->mayBeHeld = mayBeHeld;
    return true;
}

// A reservation whose answer no client will take up is free again.
void Hub::withdraw(uint32_t handle) {
    if (handle == 0 || handle >= IPC_PAIR_COUNT || table[handle]->pid != PID_RESERVED || table[handle]->askedBy > 0 ||
        !lockFree(handle))
        return;
    server_resetQueue(*this, *table[handle]);
}

// After the deliver step: the answers handed out and not taken up (unread on
// the request pair, or read with nobody holding their pair's lock) are
// brought down to the live askers, each of whom holds at most one. Unread
// answers beyond the askers are taken back from the request pair; then the
// reservations read longest ago are freed.
void Hub::settleAnswers(uint64_t now) {
    noteTakenAnswers();
    // An asker stays one until it names itself on a pair, closes the request
    // pair or ends: one whose answer another client took (a client whose own
    // request was still to be read) waits for the answer to that client's
    // request.
    if (m_offered.empty() && readUnclaimed() == 0)
        return;
    settleHolders(now);
    const size_t askers = liveAskers(now);
    while (unreadAnswers() > askers) {
        ipc_msg_t answer;
        if (table[0]->queue.takeBack(answer) <= 0) {
            noteTakenAnswers();
            break;
        }
        uint32_t handle = 0;
        ipc_payloadU32(answer, handle);
        // The answers before it were read by clients meanwhile.
        while (!m_offered.empty() && m_offered.front() != handle) {
            answerRead(m_offered.front());
            m_offered.pop_front();
        }
        if (!m_offered.empty())
            m_offered.pop_front();
        if (handle != 0 && handle < IPC_PAIR_COUNT)
            table[handle]->offered = false;
        withdraw(handle);
    }
    // A request still to be read may come from a client that already took
    // an answer: nothing read is freed until it is read.
    if (table[0]->holdsUnread())
        return;
    size_t out = handedOut();
    while (out > askers && freeOldestRead(askers > 0))
        --out;
}

// The table against the locks, after a look at the lock paths. A reservation
// whose lock a process took is that process's (its end frees it). A pair
// whose process no longer holds its lock was let go of: the client dropped it
// without a close, or ended (also a zombie, whose locks the kernel has
// dropped). While the pair's lock file is new, nobody seen holding it says
// nothing: the holder may be on its way to the new file.
void Hub::settleHolders(uint64_t now) {
    lookAtLockFiles(now);
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        ClientQueue &pair = *table[id];
        if (pair.pid == PID_FREE || (!m_lockFd[id] && m_staleLockFd[id].empty()))
            continue;
        const int32_t holder = lockHolder(id);
        if (pair.pid == PID_RESERVED && pair.askedBy == 0) {
            if (holder > 0) {
                pair.askedBy = holder;
                pair.offered = false;
                askerServed(holder);
            }
            continue;
        }
        const int32_t process = pair.process();
        if (process <= 0 || holder == process || pair.leaving || (holder == 0 && !lockSettled(id, now)))
            continue;
        // What it sent before it let go (its close among it, which makes its
        // exit a clean one) is read and delivered first, as for a client
        // whose process ended (checkGoneClients frees the pair then).
        if (holder == 0 && pair.holdsUnread()) {
            pair.leaving = true;
            continue;
        }
        letGo(pair, process, holder > 0);
    }
}

// The pair's process let go of its lock or ended. After a close of its own,
// said while it still held the lock, that is its clean exit; otherwise it
// stopped without a word.
void Hub::letGo(ClientQueue &pair, int32_t process, bool keepIncoming) {
    if (process > 0 && pair.closedBy == process)
        log_notice("client closed queue %u", pair.id);
    else
        log_warning("Client[%u] stopped (pid: %d), closing queue", pair.id, process);
    server_resetQueue(*this, pair, keepIncoming);
}

// Whether a control message on pair may change it: it must come from the
// process that holds the pair's lock. Other frames (a forged close, address,
// name or pid, one of a client whose lock another took) leave the pair as it
// is and are said once per episode. A pair that the table still gives to a
// process that let go of it passes to the holder. On the request pair anyone
// may speak; a close on a pair nobody holds frees it.
bool Hub::fromHolder(ClientQueue &pair, const ipc_msg_t &msg, int32_t sender) {
    if (pair.id == 0)
        return true;
    lookAtLockFiles(thrd_getMonotonicMs());
    const int32_t holder = speaksFor(pair);
    if (holder == 0 && msg.type == eIpcMsg_close && lockSettled(pair.id, thrd_getMonotonicMs()))
        return true;
    if (holder <= 0 || sender != holder) {
        ignored(pair, msg, sender, holder);
        return false;
    }
    const int32_t was = pair.process();
    if (was > 0 && was != holder)
        letGo(pair, was, true);
    else if (was == holder)
        pair.leaving = false; // it let go and took the lock again
    return true;
}

void Hub::ignored(const ClientQueue &pair, const ipc_msg_t &msg, int32_t sender, int32_t holder) {
    if (!m_ignoredLog.allow(thrd_getMonotonicMs()))
        return;
    log_warning("queue[%u]: message type [%u] of pid %d ignored, the queue belongs to pid %d", pair.id, msg.type,
                sender, holder);
    if (const uint64_t held = m_ignoredLog.takeHeld())
        log_warning("%llu more message(s) ignored of processes that hold no queue", (unsigned long long)held);
}

// The lock holder names itself on a reserved pair (with its address or its
// name before its pid): the pair is that process's from then on.
void Hub::takeUp(ClientQueue &pair, int32_t pid) {
    if (pid <= 0)
        return;
    askerServed(pid);
    letGoOfOtherPairs(pair, pid);
    if (pair.pid == PID_RESERVED || pair.pid == PID_FREE) {
        pair.pid = PID_RESERVED;
        pair.askedBy = pid;
        pair.offered = false;
    }
}

// A process holds at most one pair: naming itself on another, it has let go
// of any it held (a client that asked anew, or one that holds two locks).
void Hub::letGoOfOtherPairs(const ClientQueue &taken, int32_t pid) {
    for (auto &other : table) {
        if (other->id == 0 || other->id == taken.id || other->process() != pid)
            continue;
        log_warning("queue[%u]: pid %d named itself on queue[%u], freeing queue", other->id, pid, taken.id);
        server_resetQueue(*this, *other);
    }
}

// 0x8007: the pair is the announcing process's when that process holds the
// pair's lock; otherwise nothing changes (fromHolder).
void Hub::announce(ClientQueue &from, const ipc_msg_t &msg, int32_t pid) {
    (void)msg;
    askerServed(pid);
    letGoOfOtherPairs(from, pid);
    from.askedBy = 0;
    from.offered = false;
    if (from.pid == pid)
        return; // said again: nothing changes
    from.pid = pid;
    from.lastPid = pid;
    log_notice("client (pid: %d) connected to queue[%u]", pid, from.id);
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
            letGo(*queue, pid, false);
        }
    }
    if (asked)
        m_lastGoneCheckMs = now;
}

// 0x8003: the pair keeps receiving routed messages; its process (the one
// that announced itself, or that named itself as the sender) still decides
// when it is gone. The payload, when there
// is one, is the client's name: a pair of the same name that no process
// guards is what a client left behind when it crashed, and is freed now.
void Hub::markDeprecated(ClientQueue &from, const ipc_msg_t &msg) {
    const int32_t sender = int32_t(ipc_senderPid(msg));
    askerServed(sender);
    if (from.pid > 0)
        from.lastPid = from.pid;
    else if (from.pid == PID_RESERVED && from.askedBy > 0)
        from.lastPid = from.askedBy;
    else if (sender > 0)
        from.lastPid = sender;
    from.askedBy = 0;
    from.pid = PID_DEPRECATED;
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
