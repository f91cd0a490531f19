#include "EthServer.hpp"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "StreamAssembler.hpp"
#include "log/Log.hpp"

namespace comm {

namespace {

constexpr int kPollMs = 100;
constexpr size_t kReceiveMax = EthServer::kReceiveBuffer - 1;

void nameThread(const std::string &name) {
    std::string shortName = name.substr(0, 15);
    log_debug("setting thread name: %s", shortName.c_str());
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void setOption(int fd, int level, int option, int value, const char *failure) {
    if (::setsockopt(fd, level, option, &value, sizeof(value)) < 0)
        log_error("%s", failure);
}

// Waits until fd is readable or the time is up; false on time-out.
bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, kPollMs);
    return r > 0;
}

} // namespace

EthServer::EthServer(Settings settings, ReceiveFn onReceive)
    : m_settings(std::move(settings)), m_onReceive(std::move(onReceive)) {
    for (unsigned i = 0; i < m_settings.clientCount; ++i) {
        auto c = std::make_unique<EthClient>();
        c->index = i;
        c->owner = this;
        m_clients.push_back(std::move(c));
    }
}

EthServer::~EthServer() {
    stop();
}

int EthServer::start() {
    if (m_thread.joinable()) {
        log_info("thread running");
        return 0;
    }
    m_stop = false;
    try {
        m_thread = std::thread([this] { serverThread(); });
    } catch (const std::system_error &) {
        log_error("Can not create thread");
        return -1;
    }
    for (int i = 0; i < 99 && !m_running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_running) {
        log_error("Timeout waiting for eth server to start");
        return -1;
    }
    return 0;
}

int EthServer::stop() {
    if (!m_thread.joinable())
        return 0;
    {
        std::lock_guard lock(m_tableMutex);
        m_stop = true;
    }
    m_thread.join();
    return 0;
}

int EthServer::setMulticast(bool join) {
    if (m_settings.stream || !m_settings.multicastGroup)
        return 0;
    log_debug("%s multicast group", join ? "Join" : "Leave");
    ip_mreq req{};
    req.imr_multiaddr = *m_settings.multicastGroup;
    req.imr_interface.s_addr = htonl(INADDR_ANY);
    int fd = m_socket.load();
    if (::setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &req, sizeof(req)) < 0) {
        log_error("%s group failed", join ? "Join" : "Leave");
        return -1;
    }
    return 0;
}

EthClient *EthServer::client(uint32_t slot) {
    return slot < m_clients.size() ? m_clients[slot].get() : nullptr;
}

void EthServer::resetSlot(EthClient &c) {
    c.socket = -1;
    c.state = EthClient::stopped;
    c.stop = false;
    c.started = false;
    c.handle = 0;
    std::lock_guard lock(c.lockMutex);
    c.peer = sockaddr_in{};
    c.reply = sockaddr_in{};
}

client_ref_t EthServer::referenceOf(EthClient &c) {
    client_ref_t ref{};
    ref.origin = m_settings.origin;
    ref.slot = c.index;
    ref.serverHandle = c.handle;
    ref.clientHandle = c.handle;
    std::lock_guard lock(c.lockMutex);
    ref.peerIp = ntohl(c.peer.sin_addr.s_addr);
    ref.peerPort = ntohs(c.peer.sin_port);
    ref.socket = c.socket;
    return ref;
}

void EthServer::serverThread() {
    int type = m_settings.stream ? SOCK_STREAM : SOCK_DGRAM;
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_error("socket creation failed");
        return;
    }
    nameThread(m_settings.name);
    log_info("Start thread %s socket %d", m_settings.name.c_str(), fd);
    m_socket = fd;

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
        {
            std::lock_guard lock(m_tableMutex);
            for (auto &c : m_clients)
                resetSlot(*c);
        }
        runStream(fd);
    } else {
        setMulticast(true);
        runDatagram(fd);
    }

    // Server clean-up: leave the group, end every client thread, free every slot, close the socket.
    m_running = false;
    if (!m_settings.stream && m_settings.multicastGroup) {
        ip_mreq req{};
        req.imr_multiaddr = *m_settings.multicastGroup;
        req.imr_interface.s_addr = htonl(INADDR_ANY);
        if (::setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof(req)) < 0)
            log_error("leave group failed");
    }
    if (m_settings.stream) {
        for (auto &c : m_clients) {
            c->stop = true;
            if (c->thread.joinable())
                c->thread.join();
        }
    }
    {
        std::lock_guard lock(m_tableMutex);
        for (auto &c : m_clients) {
            if (m_settings.stream && c->socket >= 0) {
                std::lock_guard sendLock(c->sendMutex);
                ::shutdown(c->socket, SHUT_RDWR);
                ::close(c->socket);
            }
            resetSlot(*c);
        }
        m_socket = -1;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void EthServer::runDatagram(int fd) {
    EthClient &slot = *m_clients[0];
    {
        std::lock_guard lock(m_tableMutex);
        resetSlot(slot);
        slot.socket = fd;
        slot.handle = newConnectionHandle();
        slot.state = EthClient::running;
    }
    uint8_t buffer[kReceiveBuffer];
    while (!m_stop) {
        m_running = true;
        if (!waitReadable(fd))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = ::recvfrom(fd, buffer, kReceiveMax, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n <= 0)
            continue;
        buffer[n] = 0;
        {
            std::lock_guard lock(slot.lockMutex);
            slot.peer = from;
            slot.reply = from;
        }
        client_ref_t ref = referenceOf(slot);
        m_onReceive(ref, buffer, static_cast<size_t>(n));
    }
}

void EthServer::runStream(int fd) {
    while (!m_stop) {
        m_running = true;
        if (!waitReadable(fd))
            continue;
        acceptOne(fd);
    }
}

void EthServer::acceptOne(int fd) {
    int s = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            log_error("server accept failed...");
        return;
    }
    std::unique_lock lock(m_tableMutex);
    EthClient *slot = nullptr;
    for (auto &c : m_clients) {
        if (c->socket < 0) {
            slot = c.get();
            break;
        }
    }
    if (slot == nullptr) {
        lock.unlock();
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
        log_warning("No free client connections");
        return;
    }
    if (slot->thread.joinable())
        slot->thread.join(); // the previous connection's thread has finished its clean-up
    resetSlot(*slot);
    slot->socket = s;
    slot->handle = newConnectionHandle();
    slot->state = EthClient::starting;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof(peer);
    ::getpeername(s, reinterpret_cast<sockaddr *>(&peer), &peerLen);
    {
        std::lock_guard addrLock(slot->lockMutex);
        slot->peer = peer;
    }
    // A client that stops reading must not hold up the replies of everybody else.
    timeval sendTimeout{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    // Answers are small and often come in pairs (a reply, then an update):
    // without this the second one would wait for the client's delayed ACK.
    int noDelay = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
    log_info("Client Ip: %s  Port: %d", ip, ntohs(peer.sin_port));
    try {
        slot->thread = std::thread([this, slot] { clientThread(*slot); });
    } catch (const std::system_error &) {
        log_error("Can not create thread");
        log_error("client %d start thread failed", static_cast<int>(slot->index));
        log_info("Remove client");
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
        resetSlot(*slot);
    }
}

void EthServer::clientThread(EthClient &c) {
    nameThread("ethernet client");
    c.state = EthClient::running;
    StreamAssembler assembler;
    uint8_t buffer[kReceiveBuffer];
    client_ref_t ref = referenceOf(c);
    const int fd = c.socket;
    while (!c.stop && !m_stop) {
        c.started = true;
        if (!waitReadable(fd))
            continue;
        ssize_t n = ::recv(fd, buffer, kReceiveMax, 0);
        if (n <= 0) {
            c.state = EthClient::receiveEnded;
            log_info("Close connection %d", static_cast<int>(c.index));
            c.stop = true;
            break;
        }
        buffer[n] = 0;
        assembler.feed(buffer, static_cast<size_t>(n),
                       [&](const uint8_t *data, size_t length) { m_onReceive(ref, data, length); });
    }
    c.state = EthClient::stopped;
    c.started = false;
    closeClient(c);
}

void EthServer::closeClient(EthClient &c) {
    std::lock_guard lock(m_tableMutex);
    std::lock_guard sendLock(c.sendMutex);
    int s = c.socket;
    if (s >= 0) {
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
    }
    c.socket = -1;
    c.handle = 0;
}

int EthServer::clientSend(EthClient &c, const uint8_t *data, size_t length) {
    if (data == nullptr)
        return -1;
    if (length == 0)
        length = std::strlen(reinterpret_cast<const char *>(data));
    if (!m_settings.stream) {
        std::lock_guard lock(c.lockMutex);
        if (::sendto(c.socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&c.reply),
                     sizeof(c.reply)) < 0)
            log_error("udp send failed %d %s", errno, std::strerror(errno));
        return 0;
    }
    std::lock_guard lock(c.sendMutex);
    sendStreamLocked(c, data, length);
    return 0;
}

void EthServer::sendStreamLocked(EthClient &c, const uint8_t *data, size_t length) {
    size_t done = 0;
    while (done < length && c.socket >= 0) {
        ssize_t n = ::send(c.socket, data + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            log_error("tcp send failed");
            return;
        }
        done += static_cast<size_t>(n);
    }
}

int EthServer::sendToConnection(uint32_t slot, uint32_t handle, uint32_t peerIp, uint16_t peerPort, const uint8_t *data,
                                size_t length) {
    EthClient *c = client(slot);
    if (c == nullptr)
        return 1;
    if (!m_settings.stream)
        return -1;
    // The slot must still hold the asking connection. The check and the send
    // happen under the send mutex, which the clean-up also holds while it
    // closes the socket, so a reused slot never gets another client's reply.
    std::lock_guard lock(c->sendMutex);
    if (c->socket < 0 || c->handle != handle)
        return 1;
    {
        std::lock_guard addrLock(c->lockMutex);
        if (ntohl(c->peer.sin_addr.s_addr) != peerIp || ntohs(c->peer.sin_port) != peerPort)
            return 1;
    }
    sendStreamLocked(*c, data, length);
    return 0;
}

void EthServer::sendToAll(const uint8_t *data, size_t length) {
    std::lock_guard lock(m_tableMutex);
    for (auto &c : m_clients) {
        if (c->socket >= 0)
            clientSend(*c, data, length);
    }
}

int EthServer::sendDatagram(uint32_t ip, uint16_t port, const uint8_t *data, size_t length) {
    EthClient *c = client(0);
    if (c == nullptr || m_settings.stream)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    to.sin_port = htons(port);
    std::lock_guard lock(c->lockMutex);
    int fd = m_socket.load();
    if (fd < 0)
        return -1;
    if (::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) < 0) {
        log_error("udp send failed %d %s", errno, std::strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace comm
