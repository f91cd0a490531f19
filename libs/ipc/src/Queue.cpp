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

void closeOne(mqd_t &fd, const std::string &name) {
    if (fd < 0)
        return;
    if (mq_close(fd) == 0)
        log_debug("close mq %s", name.c_str());
    else
        log_warning("couldn't close mq %s (%s)", name.c_str(), std::strerror(errno));
    fd = -1;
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
    {
        ClientQueues &table = ClientQueues::get();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.open.insert(this);
        m_client = true;
    }
    m_txName = misoName(handle);
    m_rxName = mosiName(handle);
    // Both queues are needed: the second is not tried once the first failed.
    m_tx = mq_open(m_txName.c_str(), O_RDWR | O_NONBLOCK);
    if (m_tx >= 0) {
        log_debug("open mq %s", m_txName.c_str());
        m_rx = mq_open(m_rxName.c_str(), O_RDONLY | O_NONBLOCK);
        if (m_rx >= 0)
            log_debug("open mq %s", m_rxName.c_str());
    }
    if (isOpen())
        return eErr_flag_ok;
    m_openErrno = errno;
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
    closeOne(m_tx, m_txName);
    closeOne(m_rx, m_rxName);
    if (m_client) {
        ClientQueues &table = ClientQueues::get();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.open.erase(this);
        m_client = false;
    }
}

void Queue::unlink() {
    unlinkOne(m_txName);
    unlinkOne(m_rxName);
}

} // namespace mq
