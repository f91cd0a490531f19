#pragma once
// The websocket endpoint (port 80). The protocol itself (handshake, framing,
// ping, close) is Boost.Beast's; this adapter keeps the service's rules: 50
// connection slots, every message sent as one binary frame, a close handshake
// that gives up after 1000 ms, and every received message handed to the
// dispatcher with the connection's client reference.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "EthServer.hpp"

namespace comm {

class WsServer {
public:
    static constexpr unsigned kSlots = 50;
    static constexpr int kBacklog = 50;
    static constexpr unsigned kCloseTimeoutMs = 1000;

    WsServer(uint16_t port, ReceiveFn onReceive);
    ~WsServer();
    WsServer(const WsServer &) = delete;
    WsServer &operator=(const WsServer &) = delete;

    // Opens the endpoint and starts the accept and connection threads; -1
    // after the platform's message when the endpoint cannot be set up.
    int start();
    // Closes the socket of every connection slot and ends the threads.
    void stop();

    // One binary frame to the connection in a slot while it is still the one
    // named by handle, peer address and port: 0 queued, 1 gone.
    int sendToConnection(uint32_t slot, uint32_t handle, uint32_t peerIp, uint16_t peerPort, const uint8_t *data,
                         size_t length);
    // One binary frame to every open connection.
    void sendToAll(const uint8_t *data, size_t length);
    // Connections open now.
    unsigned openConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace comm
