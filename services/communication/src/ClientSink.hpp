#pragma once
// What reply routing sends through: one transport (a serial port, the TCP or
// UDP server, the websocket server) seen as a table of client slots. The
// routing rules live in ReplyRouter and never touch a socket; each transport
// decides how a block reaches its clients, and tests put recording sinks in
// their place.
#include <cstddef>
#include <cstdint>

#include "ClientRef.hpp"

namespace comm {

class ClientSink {
public:
    virtual ~ClientSink() = default;

    // Size of the client table (1 for a serial port and the UDP server).
    virtual unsigned slotCount() const = 0;

    // One block to the client the reference names (slot, connection handle,
    // peer address and port). Never blocks on the client: the block is
    // written without waiting or queued for the transport's own writer.
    // false when that client has gone and the block was dropped.
    virtual bool sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) = 0;

    // One block to every client of the transport.
    virtual void sendToAll(const uint8_t *data, size_t length) = 0;
};

} // namespace comm
