/*
 * Runs a TCP or UDP server on one thread and routes replies to its clients. start() launches
 * serverLoop, which opens the socket, stays in runStream or runDatagram until a stop is requested,
 * then cleans up. A TCP connection goes from acceptOne into m_slots, through closeConnection to
 * m_closed, and leaves in reap, which joins its threads; a UDP server has no slots and shares its
 * socket with the senders. Since other threads may send or close at the same time, m_tableMutex
 * guards both lists; it is not held while a connection is shut down, joined or given data to
 * queue.
 */
#include "EthServer.hpp"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace comm {

namespace {

void setOption(int fd, int level, int option, int value, const char *failure) {
    if (::setsockopt(fd, level, option, &value, sizeof(value)) < 0)
        log_error("%s", failure);
}

} // namespace

// An error or hang-up on the descriptor also gives true, and the caller's next receive or accept
// meets it. A failed poll, such as one interrupted by a signal, counts as a time-out.
bool EthServer::waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kPollMs) > 0;
}

EthServer::EthServer(Settings settings, ReceiveFn onReceive)
    : m_settings(std::move(settings)), m_onReceive(std::move(onReceive)) {
    // Sized once and not resized later, so a slot number stays a valid index. A UDP server gets an
    // empty table.
    m_slots.resize(m_settings.stream ? m_settings.clientCount : 0);
    thrd_setName(&m_thread, m_settings.name.c_str());
}

EthServer::~EthServer() {
    stop();
}

int EthServer::start() {
    if (m_started) {
        log_info("thread running");
        return 0;
    }
    if (Thread::start(m_thread, &EthServer::serverBody, this) != 0)
        return -1;
    // Set before the wait: after a time-out the thread exists all the same, and stop() must still
    // end it.
    m_started = true;
    for (int i = 0; i < 99 && !m_running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_running) {
        log_error("Timeout waiting for eth server to start");
        return -1;
    }
    return 0;
}

int EthServer::stop() {
    if (!m_started)
        return 0;
    // Cleared first, so a repeated call, such as the destructor's, does nothing. The flag has no
    // lock: start() and stop() must not overlap.
    m_started = false;
    Thread::stop(m_thread);
    return 0;
}

int EthServer::setMulticast(bool join) {
    if (m_settings.stream || !m_settings.multicastGroup)
        return 0;
    log_debug("%s multicast group", join ? "Join" : "Leave");
    ip_mreq req{};
    req.imr_multiaddr = *m_settings.multicastGroup;
    req.imr_interface.s_addr = htonl(INADDR_ANY);
    // Keeps the server thread from taking the socket back during the call. The mutex is not
    // recursive, so the caller must not hold it.
    std::lock_guard lock(m_datagramMutex);
    if (::setsockopt(m_datagramSocket.get(), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &req,
                     sizeof(req)) < 0) {
        log_error("%s group failed", join ? "Join" : "Leave");
        return -1;
    }
    return 0;
}

unsigned EthServer::connectedClients() const {
    std::lock_guard lock(m_tableMutex);
    return static_cast<unsigned>(std::count_if(m_slots.begin(), m_slots.end(), [](const auto &c) { return !!c; }));
}

void *EthServer::serverBody(Thread *thread) {
    // Cleared before the loops look at it; a request left from an earlier run would end them at
    // once.
    thread->stopRequest = 0;
    thread->running = 1;
    static_cast<EthServer *>(thread->arg)->serverLoop(*thread);
    return nullptr;
}

void EthServer::serverLoop(Thread &thread) {
    int type = m_settings.stream ? SOCK_STREAM : SOCK_DGRAM;
    orvex::UniqueFd socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!socket) {
        log_error("socket creation failed");
        return;
    }
    const int fd = socket.get();
    log_debug("setting thread name: %s", m_settings.name.substr(0, 15).c_str());
    log_info("Start thread %s socket %d", m_settings.name.c_str(), fd);

    if (m_settings.stream) {
        setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "setsockopt(SO_KEEPALIVE) failed");
        setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt(SO_REUSEADDR) failed");
        setOption(fd, SOL_SOCKET, SO_BROADCAST, 1, "setsockopt(SO_BROADCAST) failed");
    } else {
        setOption(fd, SOL_SOCKET, SO_REUSEPORT, 1, "setsockopt(SO_REUSEPORT) failed");
        setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt(SO_REUSEADDR) failed");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(m_settings.port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0)
        log_error("bind failed");

    if (m_settings.stream) {
        ::listen(fd, static_cast<int>(m_settings.clientCount));
        runStream(thread, fd);
        // Server clean-up: close every connection, wait for its threads.
        std::vector<std::shared_ptr<TcpConnection>> open;
        {
            // The references are copied out because closeConnection locks the same mutex; calling
            // it inside this loop would deadlock.
            std::lock_guard lock(m_tableMutex);
            for (auto &c : m_slots) {
                if (c)
                    open.push_back(c);
            }
        }
        for (auto &c : open)
            closeConnection(*c, CloseReason::stopping);
        reap(true);
    } else {
        {
            // Makes the socket available to sendDatagram. The scope ends before setMulticast,
            // which takes the mutex itself.
            std::lock_guard lock(m_datagramMutex);
            m_datagramSocket = std::move(socket);
        }
        setMulticast(true);
        runDatagram(thread, fd);
        if (m_settings.multicastGroup) {
            ip_mreq req{};
            req.imr_multiaddr = *m_settings.multicastGroup;
            req.imr_interface.s_addr = htonl(INADDR_ANY);
            if (::setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof(req)) < 0)
                log_error("leave group failed");
        }
        std::lock_guard lock(m_datagramMutex);
        // Taken back under the mutex: senders find no socket from here on, while the descriptor
        // stays open for the shutdown below and closes when the function returns.
        socket = std::move(m_datagramSocket);
    }
    m_running = false;
    ::shutdown(fd, SHUT_RDWR);
}

void EthServer::runDatagram(Thread &thread, int fd) {
    // UDP has no connections, so one handle serves every sender, and answers go by peerIp and
    // peerPort.
    const uint32_t handle = newConnectionHandle();
    ConnectionLog connectionLog;
    ConnectionLog::Scope scope(connectionLog);
    uint8_t buffer[kReceiveBuffer];
    while (!thread.stopRequest) {
        m_running = true;
        if (!waitReadable(fd))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = ::recvfrom(fd, buffer, kReceiveMax, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n <= 0)
            continue;
        // n is at most 1399, so the zero fits into the last of the 1400 bytes. A longer datagram
        // has already lost its tail in recvfrom.
        buffer[n] = 0;
        client_ref_t ref{};
        ref.origin = m_settings.origin;
        ref.slot = 0;
        ref.serverHandle = handle;
        ref.clientHandle = handle;
        ref.peerIp = ntohl(from.sin_addr.s_addr);
        ref.peerPort = ntohs(from.sin_port);
        ref.socket = fd;
        m_onReceive(ref, buffer, static_cast<size_t>(n));
    }
}

void EthServer::runStream(Thread &thread, int fd) {
    while (!thread.stopRequest) {
        m_running = true;
        // Runs once per round, about every 100 ms while idle. Passing false keeps it from waiting
        // for connections whose threads are still at work.
        reap(false);
        if (!waitReadable(fd))
            continue;
        acceptOne(fd);
    }
}

void EthServer::reclaimClosedSlots() {
    std::vector<std::shared_ptr<TcpConnection>> open;
    {
        // Copied out first, since closeConnection needs this mutex.
        std::lock_guard lock(m_tableMutex);
        for (auto &c : m_slots) {
            if (c)
                open.push_back(c);
        }
    }
    for (auto &c : open) {
        if (c->peerGone())
            closeConnection(*c, CloseReason::peer);
    }
}

void EthServer::acceptOne(int fd) {
    orvex::UniqueFd s(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!s) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            log_error("server accept failed...");
        return;
    }
    // Gives the lowest empty slot or -1. Only the server thread fills slots, so one found empty
    // stays empty until it is filled below, although the lock is released in between.
    auto freeSlot = [this]() -> int {
        std::lock_guard lock(m_tableMutex);
        auto it = std::find(m_slots.begin(), m_slots.end(), nullptr);
        return it == m_slots.end() ? -1 : static_cast<int>(it - m_slots.begin());
    };
    int slot = freeSlot();
    if (slot < 0) {
        // A client that has just closed may not have been noticed by its
        // reader yet: its slot is free all the same.
        reclaimClosedSlots();
        slot = freeSlot();
    }
    if (slot < 0) {
        ::shutdown(s.get(), SHUT_RDWR);
        log_warning("No free client connections");
        return;
    }
    sockaddr_in peer{};
    socklen_t peerLen = sizeof(peer);
    ::getpeername(s.get(), reinterpret_cast<sockaddr *>(&peer), &peerLen);
    // Answers are small and often come in pairs (a reply, then an update):
    // without this the second one would wait for the client's delayed ACK.
    setOption(s.get(), IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt(TCP_NODELAY) failed");
    setOption(s.get(), SOL_SOCKET, SO_SNDBUF, kSocketSendBuffer, "setsockopt(SO_SNDBUF) failed");
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
    log_info("Client Ip: %s  Port: %d", ip, ntohs(peer.sin_port));

    auto connection = std::make_shared<TcpConnection>(*this, std::move(s), static_cast<uint32_t>(slot), peer);
    {
        // Stored before start(): a close that came before the slot held the connection would free
        // nothing, and the dead connection would then occupy the slot.
        std::lock_guard lock(m_tableMutex);
        m_slots[static_cast<size_t>(slot)] = connection;
    }
    if (!connection->start()) {
        log_error("client %d start thread failed", slot);
        log_info("Remove client");
        closeConnection(*connection, CloseReason::stopping);
    }
}

bool EthServer::closeConnection(TcpConnection &connection, CloseReason reason) {
    bool freed = false;
    {
        std::lock_guard lock(m_tableMutex);
        auto &held = m_slots[connection.slot()];
        // Compares the object, not just the slot number, because the slot may already belong to a
        // newer client. When several threads close the same connection, one finds it here, so it
        // is freed and logged once.
        if (held.get() == &connection) {
            // The closed list keeps the connection alive until reap has joined its threads, so one
            // of those threads can close it without joining itself.
            m_closed.push_back(std::move(held));
            held.reset();
            freed = true;
        }
    }
    connection.shutdown();
    if (!freed)
        return false;
    if (reason == CloseReason::peer)
        log_info("Close connection %d", static_cast<int>(connection.slot()));
    else if (reason == CloseReason::tooSlow)
        log_warning("Close connection %d: the client does not read its answers", static_cast<int>(connection.slot()));
    return true;
}

void EthServer::reap(bool all) {
    std::vector<std::shared_ptr<TcpConnection>> done;
    {
        std::lock_guard lock(m_tableMutex);
        // Connections to keep move to the front in their old order: with only B finished, A B C
        // becomes A C and B is taken out. With all set, every one is taken out.
        auto split = std::stable_partition(m_closed.begin(), m_closed.end(),
                                           [all](const auto &c) { return !all && !c->finished(); });
        done.assign(std::make_move_iterator(split), std::make_move_iterator(m_closed.end()));
        m_closed.erase(split, m_closed.end());
    }
    // Joined without the lock: a connection thread waiting for m_tableMutex in closeConnection
    // could otherwise never end.
    for (auto &c : done)
        c->join();
    // Dropping the last reference closes the descriptor.
}

bool EthServer::sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) {
    if (data == nullptr)
        return false;
    if (!m_settings.stream)
        return sendDatagram(ref.peerIp, ref.peerPort, data, length) == 0;
    std::shared_ptr<TcpConnection> connection;
    {
        std::lock_guard lock(m_tableMutex);
        if (ref.slot >= m_slots.size())
            return false;
        connection = m_slots[ref.slot];
    }
    // The slot must still hold the asking connection: a reply for a client
    // that has gone never reaches the one that took over its slot.
    if (!connection || !connection->matches(ref.clientHandle, ref.peerIp, ref.peerPort))
        return false;
    auto queued = connection->enqueue(data, length);
    // A full queue ends the connection instead of making the caller wait. A true result means
    // queued, not delivered.
    if (queued == TcpConnection::Queued::full)
        closeConnection(*connection, CloseReason::tooSlow);
    return queued == TcpConnection::Queued::ok;
}

void EthServer::sendToAll(const uint8_t *data, size_t length) {
    if (data == nullptr)
        return;
    if (!m_settings.stream) {
        sendDatagram(kMulticastGroup, kMulticastReplyPort, data, length);
        return;
    }
    std::vector<std::shared_ptr<TcpConnection>> open;
    {
        // A snapshot: a client accepted after this point misses the message.
        std::lock_guard lock(m_tableMutex);
        for (auto &c : m_slots) {
            if (c)
                open.push_back(c);
        }
    }
    for (auto &c : open) {
        if (c->enqueue(data, length) == TcpConnection::Queued::full)
            closeConnection(*c, CloseReason::tooSlow);
    }
}

int EthServer::sendDatagram(uint32_t ip, uint16_t port, const uint8_t *data, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    to.sin_port = htons(port);
    // Held through the send, so serverLoop cannot take the socket back and close it midway.
    // Without a socket, before the server is up or after it has ended, the result is -1 with no
    // log line.
    std::lock_guard lock(m_datagramMutex);
    if (!m_datagramSocket)
        return -1;
    if (::sendto(m_datagramSocket.get(), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
                 sizeof(to)) < 0) {
        log_error("udp send failed %d %s", errno, std::strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace comm
