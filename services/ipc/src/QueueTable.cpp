// The eleven queue pairs: creation, removal, and return to the free state.
#include <cerrno>
#include <cstring>

#include "Hub.hpp"
#include "ipc/PairLock.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace hub {

// The first ask after clients without a process descriptor comes one interval
// after the start, like every later one.
Hub::Hub(uint64_t askAfterMs) : m_askAfterMs(askAfterMs), m_lastGoneCheckMs(thrd_getMonotonicMs()) {
    for (uint32_t id = 0; id < IPC_PAIR_COUNT; ++id)
        table[id] = std::make_unique<ClientQueue>(id);
    openWaitSet();
}

Hub::~Hub() {
    destroyQueues();
}

bool Hub::createQueues() {
    {
        std::lock_guard<std::mutex> lock(registry);
        for (auto &queue : table) {
            // Created quietly: a failure of the request pair ends the hub
            // with one line that names the cause (see main), one of another
            // pair is said once and tried again.
            const bool requestPair = queue->id == 0;
            if (queue->queue.create(queue->id, false) != eErr_flag_ok && requestPair)
                return false;
            if (!requestPair && !queue->queue.isOpen())
                noteQueueTrouble(*queue, thrd_getMonotonicMs());
        }
    }
    openLockFiles();
    return true;
}

// A pair whose queues could not be made is tried again when due. The usual
// cause is the user's queue memory (EMFILE, ENOMEM): right after a hub
// before this one ended, its clients still hold its queues until they see
// it gone, within a tenth of a second. The pair is handed out once made
// (freePair asks for its queues).
void Hub::noteQueueTrouble(ClientQueue &pair, uint64_t now) {
    const int error = pair.queue.createErrno();
    const bool memory = error == EMFILE || error == ENOMEM;
    const uint64_t due = now + (memory ? QUEUE_RETRY_MS : QUEUE_RETRY_OTHER_MS);
    if (!m_queuesMissing || due < m_queueRetryMs)
        m_queueRetryMs = due;
    m_queuesMissing = true;
    if (m_queueTrouble[pair.id] == 0)
        log_warning("queue[%u]: its queues couldn't be made (%s), trying again", pair.id, std::strerror(error));
    m_queueTrouble[pair.id] = error;
}

void Hub::retryQueues(uint64_t now) {
    m_queuesMissing = false;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        ClientQueue &pair = *table[id];
        if (pair.queue.isOpen())
            continue;
        {
            std::lock_guard<std::mutex> lock(pair.queueMutex);
            pair.queue.create(id, false);
        }
        if (!pair.queue.isOpen()) {
            noteQueueTrouble(pair, now);
            continue;
        }
        m_queueTrouble[id] = 0;
        log_notice("queue[%u]: its queues are made, handed out from now on", id);
    }
}

void Hub::destroyQueues() {
    std::lock_guard<std::mutex> lock(registry);
    for (auto &fd : m_processFd)
        fd.reset();
    for (auto &fd : m_lockFd)
        fd.reset();
    m_queuesMissing = false;
    for (auto &stale : m_staleLockFd)
        stale.clear();
    m_processPid.fill(0);
    // Closing the queues takes them out of the wait set.
    m_rxWatch.fill(Watch{});
    m_txWatch.fill(Watch{});
    for (auto &queue : table) {
        std::lock_guard<std::mutex> queueLock(queue->queueMutex);
        queue->queue.close();
        queue->queue.unlink();
    }
}

void Hub::resetQueue(ClientQueue &queue, bool keepIncoming) {
    queue.pid = PID_FREE;
    queue.lastPid = 0;
    queue.address = IPC_ADDRESS_NONE;
    if (!keepIncoming) {
        queue.pending = false;
        queue.targets.clear();
        queue.receiveMs = 0;
    }
    queue.askedBy = 0;
    queue.offered = false;
    queue.readOrder = 0;
    queue.mayBeHeld = false;
    queue.leaving = false;
    queue.closedBy = 0;
    queue.name.clear();
    if (queue.id == 0)
        return; // the request pair is shared: answers in it belong to others
    // Nothing meant for or sent by the client that left may reach the next
    // client of this pair.
    std::lock_guard<std::mutex> lock(queue.queueMutex);
    queue.ring.clear();
    queue.sendLoaded = false;
    if (keepIncoming)
        queue.queue.drainTx();
    else
        queue.queue.drain();
}

} // namespace hub
