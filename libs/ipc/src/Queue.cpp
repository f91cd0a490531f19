#include "ipc/Queue.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>

#include "log/Log.hpp"
#include "utilities/Utils.hpp"

namespace mq {

namespace {

std::string queueName(uint32_t handle, const char *direction) {
    char name[32];
    std::snprintf(name, sizeof name, "/ipc_%02u_%s", handle, direction);
    return name;
}

long attrValue(mqd_t fd, long mq_attr::*field) {
    if (fd < 0)
        return 0;
    mq_attr attr{};
    if (mq_getattr(fd, &attr) != 0) {
        utils_errnoToFlag();
        return 0;
    }
    return attr.*field;
}

// Closes fd, saying nothing: -1 when it was not open, 0 when it closed,
// else the errno of the failure (it counts as closed all the same).
int closeOne(mqd_t &fd) {
    if (fd < 0)
        return -1;
    const int error = mq_close(fd) == 0 ? 0 : errno;
    fd = -1;
    return error;
}

// What closeOne did, as a line (nothing when fd was not open).
void sayClosed(const std::string &name, int closed) {
    if (closed == 0)
        log_debug("close mq %s", name.c_str());
    else if (closed > 0)
        log_warning("couldn't close mq %s (%s)", name.c_str(), std::strerror(closed));
}

void unlinkOne(const std::string &name) {
    if (name.empty())
        return;
    if (mq_unlink(name.c_str()) == 0)
        log_debug("destroy mq %s", name.c_str());
    else if (errno != ENOENT)
        log_warning("couldn't destroy mq %s (%s)", name.c_str(), std::strerror(errno));
}

void drainOne(mqd_t fd) {
    if (fd < 0)
        return;
    ipc_msg_t scratch;
    while (mq_receive(fd, reinterpret_cast<char *>(&scratch), sizeof scratch, nullptr) >= 0) {
    }
}

} // namespace

// The client-side queues of the process. A forked child closes its copies of
// their descriptors before anything else runs: a child that does not exec
// must hold nothing of its parent's pair (one reader per pair), and its
// sends then fail as not connected. Quietly, since a log lock may be held by
// a thread the child does not have.
//
// A client queue's descriptors are opened and stored, and closed and
// cleared, under the table's mutex, which a fork takes first (its prepare
// handler): no fork falls between an mq_open and the store of what it
// returned, so the child knows every descriptor it has to close, and none it
// closes was already closed (its number may be another file's by then).
// Nothing under the mutex logs, since the logger's own fork handler takes
// the logger's lock.
struct ClientQueues {
    std::mutex mutex;
    std::set<Queue *> open;

    static ClientQueues &get() {
        static ClientQueues *table = [] {
            auto *made = new ClientQueues; // lives as long as the process: atfork handlers use it
            pthread_atfork([] { get().mutex.lock(); }, [] { get().mutex.unlock(); },
                           [] {
                               ClientQueues &self = get();
                               for (Queue *queue : self.open)
                                   queue->forgetInChild();
                               self.open.clear();
                               self.mutex.unlock();
                           });
            return made;
        }();
        return *table;
    }
};

void Queue::forgetInChild() {
    if (m_tx >= 0)
        mq_close(m_tx);
    if (m_rx >= 0)
        mq_close(m_rx);
    m_tx = m_rx = -1;
    m_client = false;
}

std::string mosiName(uint32_t handle) {
    return queueName(handle, "mosi");
}
std::string misoName(uint32_t handle) {
    return queueName(handle, "miso");
}

Queue::~Queue() {
    close();
}

uint32_t Queue::openClient(uint32_t handle) {
    close();
    m_openErrno = 0;
    m_failedName.clear();
    m_txName = misoName(handle);
    m_rxName = mosiName(handle);
    {
        ClientQueues &table = ClientQueues::get();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.open.insert(this);
        m_client = true;
        // Both queues are needed: the second is not tried once the first failed.
        m_tx = mq_open(m_txName.c_str(), O_RDWR | O_NONBLOCK);
        if (m_tx >= 0)
            m_rx = mq_open(m_rxName.c_str(), O_RDONLY | O_NONBLOCK);
        if (!isOpen())
            m_openErrno = errno;
    }
    if (m_tx >= 0)
        log_debug("open mq %s", m_txName.c_str());
    if (m_rx >= 0)
        log_debug("open mq %s", m_rxName.c_str());
    if (isOpen())
        return eErr_flag_ok;
    m_failedName = m_tx < 0 ? m_txName : m_rxName;
    return eErr_flag_unavailable;
}

mqd_t Queue::createOne(const std::string &name, int flags, bool logFailure) {
    mq_unlink(name.c_str());
    mq_attr attr{};
    attr.mq_maxmsg = IPC_QUEUE_DEPTH;
    attr.mq_msgsize = IPC_MSG_MAX;
    // Only the device's root processes talk on the queues.
    mqd_t fd = mq_open(name.c_str(), flags | O_CREAT | O_EXCL | O_NONBLOCK, 0600, &attr);
    if (fd < 0) {
        if (m_createErrno == 0) {
            m_createErrno = errno;
            m_failedName = name;
        }
        if (logFailure)
            log_error("couldn't create mq: %s (%s)", name.c_str(), std::strerror(errno));
    } else {
        log_debug("create mq %s", name.c_str());
    }
    return fd;
}

uint32_t Queue::create(uint32_t handle, bool logFailures) {
    close();
    m_createErrno = 0;
    m_failedName.clear();
    m_txName = mosiName(handle);
    m_rxName = misoName(handle);
    m_tx = createOne(m_txName, O_RDWR, logFailures);
    m_rx = createOne(m_rxName, O_RDONLY, logFailures);
    return isOpen() ? eErr_flag_ok : eErr_flag_unavailable;
}

uint32_t Queue::send(const void *data, size_t size) {
    if (!LIB_ASSERT(m_tx >= 0))
        return eErr_flag_unavailable;
    // A non-blocking send into a full queue fails with EAGAIN, which is the
    // same answer mq_getattr would give beforehand, one system call cheaper.
    if (mq_send(m_tx, static_cast<const char *>(data), size, 0) == 0) {
        ++sent;
        return eErr_flag_ok;
    }
    if (errno == EAGAIN)
        return eErr_flag_full;
    return utils_errnoToFlag();
}

namespace {

long receiveFrom(mqd_t fd, ipc_msg_t &msg) {
    if (fd < 0)
        return 0;
    const ssize_t n = mq_receive(fd, reinterpret_cast<char *>(&msg), sizeof msg, nullptr);
    if (n >= 0)
        return long(n);
    if (errno == EAGAIN)
        return 0;
    utils_errnoToFlag();
    return -1;
}

} // namespace

long Queue::receive(ipc_msg_t &msg) {
    const long n = receiveFrom(m_rx, msg);
    if (n > 0)
        ++received;
    return n;
}

long Queue::takeBack(ipc_msg_t &msg) {
    return receiveFrom(m_tx, msg);
}

long Queue::txWaiting() const {
    return attrValue(m_tx, &mq_attr::mq_curmsgs);
}
long Queue::rxWaiting() const {
    return attrValue(m_rx, &mq_attr::mq_curmsgs);
}
long Queue::txDepth() const {
    return attrValue(m_tx, &mq_attr::mq_maxmsg);
}

void Queue::drain() {
    drainOne(m_tx);
    drainOne(m_rx);
}

void Queue::drainTx() {
    drainOne(m_tx);
}

void Queue::close() {
    int txClosed = -1;
    int rxClosed = -1;
    if (m_client) {
        ClientQueues &table = ClientQueues::get();
        std::lock_guard<std::mutex> lock(table.mutex);
        txClosed = closeOne(m_tx);
        rxClosed = closeOne(m_rx);
        table.open.erase(this);
        m_client = false;
    } else {
        txClosed = closeOne(m_tx);
        rxClosed = closeOne(m_rx);
    }
    sayClosed(m_txName, txClosed);
    sayClosed(m_rxName, rxClosed);
}

void Queue::unlink() {
    unlinkOne(m_txName);
    unlinkOne(m_rxName);
}

} // namespace mq
