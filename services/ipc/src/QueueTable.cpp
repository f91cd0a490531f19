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
    std::lock_guard<std::mutex> lock(registry);
    for (auto &queue : table) {
        // The request pair is created quietly: its failure ends the hub with
        // one line that names the cause (see main).
        const bool requestPair = queue->id == 0;
        if (queue->queue.create(queue->id, !requestPair) != eErr_flag_ok && requestPair)
            return false;
    }
    // Their failure, too, ends the hub with one line (see main).
    openLockFiles();
    return true;
}

void Hub::destroyQueues() {
    std::lock_guard<std::mutex> lock(registry);
    for (auto &fd : m_processFd)
        fd.reset();
    for (auto &fd : m_lockFd)
        fd.reset();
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
