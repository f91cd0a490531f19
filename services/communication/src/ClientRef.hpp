#pragma once
// The client reference that travels with every forwarded request in bytes
// 64-89 of the IPC header. Services that answer copy it back unchanged, so
// only this service reads it: it names the connection a reply belongs to.
#include <cstdint>

enum client_origin_e : uint32_t {
    eClient_none = 0,
    eClient_rs232 = 1,
    eClient_rs485 = 2,
    eClient_tcp = 16,
    eClient_udp = 32,
    eClient_ws = 64,
};

#pragma pack(push, 1)
struct client_ref_t {
    uint32_t origin;       // client_origin_e
    uint32_t slot;         // slot in the server's client table; 0 for serial ports
    uint32_t serverHandle; // non-zero: find the reply's server from the slot
    uint32_t clientHandle; // non-zero: the reply is meant for this one connection
    uint32_t peerIp;       // host order; 0 for serial ports
    uint16_t peerPort;     // host order; 0 for serial ports
    int32_t socket;        // 0 for serial ports
};
#pragma pack(pop)
static_assert(sizeof(client_ref_t) == 26, "client reference is 26 bytes on the wire");

namespace comm {

// Connection handles are opaque to other services. Each connection (and each
// serial port) gets a fresh non-zero number, so a reply for a connection that
// has gone never reaches a newer one that took over its slot.
uint32_t newConnectionHandle();

} // namespace comm
