/*
 * Serves websocket clients from one io context run by a small pool of threads. doAccept() puts
 * each new socket into a free slot as a WsSession, whose handlers run on a strand of their own, so
 * its queue and buffer need no lock. Each session loops from readNext() to onRead() and the
 * receive callback, while frames to send are posted to the strand and written one after another.
 * The slot table is shared between threads under tableMutex, and a session leaves it when its
 * handshake or a read fails.
 */
#include "WsServer.hpp"

#include <array>
#include <utility> // before Boost.Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ConnectionLog.hpp"
#include "log/Log.hpp"
#include "utilities/Thread.hpp"

namespace comm {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr unsigned kThreads = 4;
constexpr size_t kMaxMessage = 64 * 1024; // larger messages close the connection
// The count includes the frame being written: with 256 in the queue, the next one is dropped and
// the connection stays open.
constexpr size_t kMaxQueuedFrames = 256;  // a client that stops reading loses frames, not memory

using Frame = std::shared_ptr<std::vector<uint8_t>>;

} // namespace

class WsSession;

// State shared by the server, its sessions and the pool threads. Sessions hold a plain reference
// to it, so it has to outlive them.
struct WsServer::Impl {
    uint16_t port;
    ReceiveFn onReceive;
    unsigned idleTimeoutMs;
    // Declared before the acceptor and the slots, so it is destroyed after them: sockets must not
    // outlive their io context.
    net::io_context ioc{static_cast<int>(kThreads)};
    std::unique_ptr<tcp::acceptor> acceptor;
    std::array<Thread, kThreads> threads;
    mutable std::mutex tableMutex;
    // An empty pointer marks a free slot. A taken slot keeps its session alive between handlers
    // and may still be in the handshake.
    std::array<std::shared_ptr<WsSession>, kSlots> slots{};
    bool started = false;

    void doAccept();
    void release(unsigned slot, const WsSession *session);
    static void *threadBody(Thread *thread);
};

// One connection. Each pending operation holds a shared_ptr to the session, so it stays alive
// until its last handler has run, even after its slot was released.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(WsServer::Impl &server, tcp::socket socket, unsigned slot)
        : m_server(server), m_ws(std::move(socket)), m_slot(slot), m_handle(newConnectionHandle()) {
        beast::error_code ec;
        // Address and port stay 0 when the peer can't be read or is not IPv4. They are stored in
        // host byte order and never change afterwards, so matches() can read them from other
        // threads.
        auto ep = beast::get_lowest_layer(m_ws).socket().remote_endpoint(ec);
        if (!ec && ep.address().is_v4()) {
            m_peerIp = ep.address().to_v4().to_uint();
            m_peerPort = ep.port();
        }
        m_fd = static_cast<int>(beast::get_lowest_layer(m_ws).socket().native_handle());
    }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object. The options must be in place before the handshake starts.
    void run() {
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::milliseconds(WsServer::kCloseTimeoutMs);
        timeouts.idle_timeout = std::chrono::milliseconds(m_server.idleTimeoutMs);
        timeouts.keep_alive_pings = true;
        m_ws.set_option(timeouts);
        m_ws.read_message_max(kMaxMessage);
        m_ws.binary(true);
        m_ws.async_accept(beast::bind_front_handler(&WsSession::onAccept, shared_from_this()));
    }

    // Comparing the handle as well as the address keeps a late reply from reaching a newer
    // connection in the same slot. It is false until the handshake is done and again after a
    // failed read.
    bool matches(uint32_t handle, uint32_t ip, uint16_t port) const {
        return m_open && handle == m_handle && ip == m_peerIp && port == m_peerPort;
    }
    bool open() const { return m_open; }

    // Can be called from any thread: the queue is touched only in the posted handler, on the
    // strand. The frame is shared, not copied.
    void send(const Frame &frame) {
        net::post(m_ws.get_executor(), [self = shared_from_this(), frame] {
            if (!self->m_open)
                return;
            if (self->m_queue.size() >= kMaxQueuedFrames)
                return;
            self->m_queue.push_back(frame);
            // A size of 1 after the push means that no write was running, so this call starts one.
            // With more frames queued, onWrite() carries on the chain.
            if (self->m_queue.size() == 1)
                self->writeNext();
        });
    }

    // Closing the socket makes the pending handshake or read end with an error, and that handler
    // then gives the slot back. No websocket close frame is sent.
    void close() {
        net::post(m_ws.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            beast::get_lowest_layer(self->m_ws).socket().shutdown(tcp::socket::shutdown_both, ec);
            beast::get_lowest_layer(self->m_ws).socket().close(ec);
        });
    }

private:
    void onAccept(beast::error_code ec) {
        if (ec) {
            m_server.release(m_slot, this);
            return;
        }
        m_open = true;
        log_debug("ws connection opened, idx: %d", static_cast<int>(m_slot));
        readNext();
    }

    void readNext() { m_ws.async_read(m_buffer, beast::bind_front_handler(&WsSession::onRead, shared_from_this())); }

    void onRead(beast::error_code ec, size_t) {
        // Reached on a peer's close, an idle time-out, a message over kMaxMessage or close(). No
        // new read is started, so this ends the session's read chain.
        if (ec) {
            m_open = false;
            m_queue.clear();
            m_log.flush();
            log_debug("ws connection closed, idx: %d", static_cast<int>(m_slot));
            m_server.release(m_slot, this);
            return;
        }
        client_ref_t ref{};
        ref.origin = eClient_ws;
        ref.slot = m_slot;
        ref.serverHandle = m_handle;
        ref.clientHandle = m_handle;
        ref.peerIp = m_peerIp;
        ref.peerPort = m_peerPort;
        ref.socket = m_fd;
        // A flat_buffer keeps the message in one contiguous block, so a single pointer and length
        // describe it. They are valid only until the consume below, so the receiver must not keep
        // the pointer.
        auto data = m_buffer.cdata();
        {
            ConnectionLog::Scope scope(m_log);
            m_server.onReceive(ref, static_cast<const uint8_t *>(data.data()), data.size());
        }
        m_buffer.consume(m_buffer.size());
        // The next read starts only after the receiver has returned, so the messages of one
        // connection are handled one at a time and in order.
        readNext();
    }

    // Must not be called while a write is pending, because the stream allows only one at a time.
    void writeNext() {
        const Frame &frame = m_queue.front();
        m_ws.async_write(net::buffer(*frame), beast::bind_front_handler(&WsSession::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, size_t) {
        // The queue can already be empty here, because a failed read clears it while a write is
        // still under way.
        if (!m_queue.empty())
            m_queue.pop_front();
        // Only the queue is dropped. The slot is given back on the read side, in onRead().
        if (ec) {
            m_queue.clear();
            return;
        }
        if (!m_queue.empty())
            writeNext();
    }

    WsServer::Impl &m_server;
    websocket::stream<beast::tcp_stream> m_ws;
    beast::flat_buffer m_buffer;
    std::deque<Frame> m_queue;
    const unsigned m_slot;
    const uint32_t m_handle;
    uint32_t m_peerIp = 0;
    uint16_t m_peerPort = 0;
    int m_fd = -1;
    std::atomic<bool> m_open{false};
    ConnectionLog m_log; // used on the session's strand only
};

void WsServer::Impl::doAccept() {
    // Gives each accepted socket its own strand, so handlers of one connection never overlap
    // although four threads run the context.
    acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // Closing the acceptor in stop() leads here, and not calling doAccept() again ends the
            // accept chain. Other errors concern a single attempt, so accepting goes on.
            if (ec == net::error::operation_aborted || !acceptor->is_open())
                return;
            doAccept();
            return;
        }
        std::shared_ptr<WsSession> session;
        {
            std::lock_guard lock(tableMutex);
            for (unsigned i = 0; i < kSlots; ++i) {
                if (!slots[i]) {
                    session = std::make_shared<WsSession>(*this, std::move(socket), i);
                    slots[i] = session;
                    break;
                }
            }
        }
        if (session) {
            session->run();
        } else {
            // The socket is moved from only when a slot was found, so here it is still the
            // accepted connection and can be closed.
            log_warning("ws: no free connection slot");
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        doAccept();
    });
}

void WsServer::Impl::release(unsigned slot, const WsSession *session) {
    std::lock_guard lock(tableMutex);
    // The pointer check makes the release harmless when the slot is already empty or holds another
    // session.
    if (slot < kSlots && slots[slot].get() == session)
        slots[slot].reset();
}

WsServer::WsServer(uint16_t port, ReceiveFn onReceive, unsigned idleTimeoutMs) : m_impl(std::make_unique<Impl>()) {
    m_impl->port = port;
    m_impl->onReceive = std::move(onReceive);
    m_impl->idleTimeoutMs = idleTimeoutMs;
    for (auto &t : m_impl->threads)
        thrd_setName(&t, "ws server");
}

WsServer::~WsServer() {
    stop();
}

int WsServer::start() {
    Impl &d = *m_impl;
    beast::error_code ec;
    d.acceptor = std::make_unique<tcp::acceptor>(d.ioc);
    d.acceptor->open(tcp::v4(), ec);
    if (ec) {
        std::puts("Could not create socket");
        return -1;
    }
    // Has to come before bind. It lets a restarted process take the port while old connections are
    // still in TIME_WAIT.
    d.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (ec) {
        std::puts("setsockopt(SO_REUSEADDR) failed");
        return -1;
    }
    d.acceptor->bind(tcp::endpoint(tcp::v4(), d.port), ec);
    if (ec) {
        std::puts("Bind failed");
        return -1;
    }
    d.acceptor->listen(kBacklog, ec);
    if (ec) {
        std::puts("Bind failed");
        return -1;
    }
    std::puts("Waiting for incoming connections...");
    // Queued before the threads start, because run() returns at once when the io context has no
    // work.
    d.doAccept();
    // Set before the threads are started, so that after a thread failure stop() still ends those
    // already running.
    d.started = true;
    for (auto &t : d.threads) {
        if (Thread::start(t, &WsServer::Impl::threadBody, &d) != 0) {
            std::puts("Could not create the client thread!");
            return -1;
        }
    }
    return 0;
}

void *WsServer::Impl::threadBody(Thread *thread) {
    thread->stopRequest = 0;
    thread->running = 1;
    // Runs the handlers until stop() ends the io context.
    static_cast<Impl *>(thread->arg)->ioc.run();
    return nullptr;
}

// Does nothing unless start() got as far as listening, and nothing on a second call. The order
// matters: the pool threads must still run while the sessions close, so the context is stopped
// only afterwards.
void WsServer::stop() {
    Impl &d = *m_impl;
    if (!d.started)
        return;
    d.started = false;
    net::post(d.ioc, [&d] {
        beast::error_code ec;
        d.acceptor->close(ec);
    });
    {
        // Holding the mutex here can't deadlock with release(), because close() only posts its
        // work and never runs it inline.
        std::lock_guard lock(d.tableMutex);
        for (auto &s : d.slots) {
            if (s)
                s->close();
        }
    }
    // Give the sessions their close, then end the threads.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
    // Polls every 5 ms for at most 1000 ms. openConnections() takes the mutex just for the count,
    // which lets release() empty the slots in between.
    while (openConnections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    d.ioc.stop();
    for (auto &t : d.threads) {
        if (t.running.load() != 0)
            Thread::stop(t);
    }
    std::lock_guard lock(d.tableMutex);
    for (auto &s : d.slots)
        s.reset();
}

bool WsServer::sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) {
    std::shared_ptr<WsSession> session;
    {
        std::lock_guard lock(m_impl->tableMutex);
        const uint32_t slot = ref.slot;
        if (slot >= kSlots || !m_impl->slots[slot] ||
            !m_impl->slots[slot]->matches(ref.clientHandle, ref.peerIp, ref.peerPort))
            return false;
        // The copied pointer keeps the session alive once the mutex is released, even if its slot
        // is emptied meanwhile. True means the frame was handed over; the session may still drop
        // it.
        session = m_impl->slots[slot];
    }
    session->send(std::make_shared<std::vector<uint8_t>>(data, data + length));
    return true;
}

void WsServer::sendToAll(const uint8_t *data, size_t length) {
    // One copy of the data serves all receivers: each queue holds a reference to it, and the last
    // one frees it.
    auto frame = std::make_shared<std::vector<uint8_t>>(data, data + length);
    std::lock_guard lock(m_impl->tableMutex);
    for (auto &s : m_impl->slots) {
        if (s && s->open())
            s->send(frame);
    }
}

// Counts taken slots, including connections whose handshake is still running, so stop() waits for
// those too.
unsigned WsServer::openConnections() const {
    std::lock_guard lock(m_impl->tableMutex);
    unsigned n = 0;
    for (auto &s : m_impl->slots)
        n += s ? 1 : 0;
    return n;
}

} // namespace comm
