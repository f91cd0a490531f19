#include "TcpConnection.hpp"

#include <arpa/inet.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>

#include "EthServer.hpp"
#include "StreamAssembler.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace comm {

TcpConnection::TcpConnection(EthServer &server, orvex::UniqueFd socket, uint32_t slot, const sockaddr_in &peer)
    : m_server(server), m_socket(std::move(socket)), m_slot(slot), m_handle(newConnectionHandle()), m_peer(peer) {
    thrd_setName(&m_reader, "ethernet client");
    thrd_setName(&m_writer, "ethernet writer");
}

TcpConnection::~TcpConnection() {
    join();
}

bool TcpConnection::start() {
    if (Thread::start(m_reader, &TcpConnection::readerBody, this) != 0)
        return false;
    if (Thread::start(m_writer, &TcpConnection::writerBody, this) != 0) {
        shutdown();
        join();
        return false;
    }
    return true;
}

void TcpConnection::join() {
    // A body never clears its running flag itself, so stop() finds a started
    // thread running and joins it, also when it has already returned.
    for (Thread *t : {&m_reader, &m_writer}) {
        if (t->running.load() != 0)
            Thread::stop(*t);
    }
}

bool TcpConnection::finished() const {
    return m_reader.finished.load() != 0 && m_writer.finished.load() != 0;
}

bool TcpConnection::matches(uint32_t handle, uint32_t peerIp, uint16_t peerPort) const {
    return handle == m_handle && ntohl(m_peer.sin_addr.s_addr) == peerIp && ntohs(m_peer.sin_port) == peerPort;
}

bool TcpConnection::peerGone() const {
    pollfd p{m_socket.get(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

client_ref_t TcpConnection::reference() const {
    client_ref_t ref{};
    ref.origin = eClient_tcp;
    ref.slot = m_slot;
    ref.serverHandle = m_handle;
    ref.clientHandle = m_handle;
    ref.peerIp = ntohl(m_peer.sin_addr.s_addr);
    ref.peerPort = ntohs(m_peer.sin_port);
    ref.socket = m_socket.get();
    return ref;
}

TcpConnection::Queued TcpConnection::enqueue(const uint8_t *data, size_t length) {
    std::lock_guard lock(m_sendMutex);
    if (m_closed)
        return Queued::closed;
    if (m_queue.empty()) {
        // Nothing waits before this block (the writer keeps the block it is
        // sending in the queue until it is out): it goes out at once without
        // blocking, and the writer is woken only for what the socket did not
        // take. A reply then costs no hand-over between threads.
        const ssize_t n = ::send(m_socket.get(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(length))
            return Queued::ok;
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // As the writer does: the block is dropped, the connection ends
            // with its receive side.
            log_error("tcp send failed");
            return Queued::ok;
        }
    }
    if (!m_queue.push(data, length, thrd_getMonotonicMs()))
        return Queued::full;
    m_sendCv.notify_one();
    return Queued::ok;
}

void TcpConnection::shutdown() {
    std::lock_guard lock(m_sendMutex);
    if (m_closed)
        return;
    m_closed = true;
    // Wakes the reader (end of stream once what was received is read) and
    // the writer; the descriptor stays open until both threads have ended.
    ::shutdown(m_socket.get(), SHUT_RDWR);
    m_sendCv.notify_all();
}

void *TcpConnection::readerBody(Thread *thread) {
    thread->stopRequest = 0;
    thread->running = 1;
    static_cast<TcpConnection *>(thread->arg)->readLoop(*thread);
    return nullptr;
}

void *TcpConnection::writerBody(Thread *thread) {
    thread->stopRequest = 0;
    thread->running = 1;
    static_cast<TcpConnection *>(thread->arg)->writeLoop(*thread);
    return nullptr;
}

void TcpConnection::readLoop(Thread &thread) {
    log_debug("setting thread name: ethernet client");
    {
        ConnectionLog::Scope scope(m_log);
        StreamAssembler assembler;
        uint8_t buffer[EthServer::kReceiveBuffer];
        const client_ref_t ref = reference();
        const int fd = m_socket.get();
        // The receive itself waits, at most one poll period so a stop is
        // noticed: one system call per request instead of a poll and a read.
        const timeval period{0, EthServer::kPollMs * 1000};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &period, sizeof(period)) < 0)
            log_error("setsockopt(SO_RCVTIMEO) failed");
        while (!thread.stopRequest) {
            ssize_t n = ::recv(fd, buffer, EthServer::kReceiveMax, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                m_server.closeConnection(*this, EthServer::CloseReason::peer);
                break;
            }
            buffer[n] = 0;
            assembler.feed(buffer, static_cast<size_t>(n),
                           [&](const uint8_t *data, size_t length) { m_server.dispatch(ref, data, length); });
        }
    }
    m_log.flush();
}

void TcpConnection::writeLoop(Thread &thread) {
    const int fd = m_socket.get();
    std::unique_lock lock(m_sendMutex);
    while (!thread.stopRequest && !m_closed) {
        if (m_queue.empty()) {
            m_sendCv.wait_for(lock, std::chrono::milliseconds(EthServer::kPollMs));
            continue;
        }
        if (m_queue.behind(thrd_getMonotonicMs())) {
            lock.unlock();
            m_server.closeConnection(*this, EthServer::CloseReason::tooSlow);
            return;
        }
        // Only this thread takes blocks off the queue, so the front block
        // stays in place while the lock is released for the send.
        const uint8_t *data = m_queue.frontData();
        size_t left = m_queue.frontLeft();
        lock.unlock();
        ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        int error = errno;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, EthServer::kPollMs);
        }
        lock.lock();
        if (n > 0) {
            m_queue.written(static_cast<size_t>(n));
        } else if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            // The rest of the block is dropped; the connection ends with its receive side.
            if (!m_closed)
                log_error("tcp send failed");
            m_queue.dropFront();
        }
    }
}

} // namespace comm
