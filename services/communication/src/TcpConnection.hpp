#pragma once
// One TCP connection of the TCP server: its socket, its send queue and its
// two threads. "ethernet client" reads and hands every received block, with
// the connection's client reference, to the server's receive function;
// "ethernet writer" drains the bounded send queue. A reply is written at once
// while nothing waits before it and the socket takes it, otherwise queued, so
// the thread that sends it never waits for the client.
#include <netinet/in.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "ClientRef.hpp"
#include "ConnectionLog.hpp"
#include "SendQueue.hpp"
#include "utilities/Thread.hpp"
#include "utilities/UniqueFd.hpp"

namespace comm {

class EthServer;

// One TCP connection: its socket, its two threads and its send queue.
class TcpConnection {
public:
    TcpConnection(EthServer &server, orvex::UniqueFd socket, uint32_t slot, const sockaddr_in &peer);
    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    // Starts both threads; false (nothing left running) when one cannot start.
    bool start();
    // Asks both threads to end and waits for them.
    void join();
    // Whether both threads have ended (join() then returns at once).
    bool finished() const;

    // Sends one block: at once without blocking while nothing waits before
    // it, the rest through the writer's queue. closed when the connection is
    // closed, full when its queue is (the caller then closes it).
    enum class Queued { ok, closed, full };
    Queued enqueue(const uint8_t *data, size_t length);
    // Marks the connection closed and shuts the socket down, which wakes both
    // threads; the descriptor itself is closed with the object.
    void shutdown();

    bool matches(uint32_t handle, uint32_t peerIp, uint16_t peerPort) const;
    // Whether the other end has closed or reset the connection.
    bool peerGone() const;
    uint32_t slot() const { return m_slot; }
    uint32_t handle() const { return m_handle; }
    client_ref_t reference() const;

private:
    static void *readerBody(Thread *thread);
    static void *writerBody(Thread *thread);
    void readLoop(Thread &thread);
    void writeLoop(Thread &thread);

    EthServer &m_server;
    const orvex::UniqueFd m_socket;
    const uint32_t m_slot;
    const uint32_t m_handle;
    const sockaddr_in m_peer;
    ConnectionLog m_log;

    mutable std::mutex m_sendMutex; // the queue and the closed flag
    std::condition_variable m_sendCv;
    SendQueue m_queue;
    bool m_closed = false;

    Thread m_reader;
    Thread m_writer;
};

} // namespace comm
