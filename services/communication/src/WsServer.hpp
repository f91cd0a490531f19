#pragma once
// The websocket endpoint (port 80). The protocol itself (handshake, framing,
// ping, close) is Boost.Beast's; this adapter keeps the service's rules: 50
// connection slots, every message sent as one binary frame, a close handshake
// that gives up after 1000 ms, and every received message handed to the
// dispatcher with the connection's client reference.
//
// A peer that vanished without a close (cable pulled, host crashed) must not
// hold its slot for ever: Beast's idle time-out with keep-alive pings sends a
// ping once a connection has been silent for half the idle time-out and
// closes it when the other half passes without a frame (a pong counts). A
// client that is alive and only listens answers the pings and keeps its slot.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ClientSink.hpp"
#include "EthServer.hpp"

namespace comm {

class WsServer : public ClientSink {
public:
    static constexpr unsigned kSlots = 50;
    static constexpr int kBacklog = 50;
    static constexpr unsigned kCloseTimeoutMs = 1000;
    // Silent for 20 s: ping; silent for 40 s: closed.
    static constexpr unsigned kIdleTimeoutMs = 40000;

    WsServer(uint16_t port, ReceiveFn onReceive, unsigned idleTimeoutMs = kIdleTimeoutMs);
    ~WsServer() override;
    WsServer(const WsServer &) = delete;
    WsServer &operator=(const WsServer &) = delete;

    // Opens the endpoint and starts the accept and connection threads; -1
    // after the platform's message when the endpoint cannot be set up.
    int start();
    // Closes the socket of every connection slot and ends the threads.
    void stop();

    // ClientSink: one binary frame to the connection in the reference's slot
    // while it is still the one the reference names (false: gone), or to
    // every open connection.
    unsigned slotCount() const override { return kSlots; }
    bool sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) override;
    void sendToAll(const uint8_t *data, size_t length) override;
    // Connections open now.
    unsigned openConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace comm
