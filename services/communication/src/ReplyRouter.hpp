#pragma once
// comm_onIpcMessage and its send paths: hands every message the IPC client
// receives to the client that asked for it, to all network clients, or to
// nobody. Replies are not translated: a command message (type 1) goes out in
// the binary idc form, a text message (type 2) as the text it is.
//
// The routing rule, in the order it is applied:
//   link down                         -> nobody
//   text, or a directed message       -> the client the reference names
//                                        (command messages in the idc frame)
//   command message to address 0      -> every websocket client, every TCP
//                                        client, the multicast group
// and, for one block (rawSend):
//   text: with a client handle and a serial port configured, a serial origin
//         goes to its own port only (or nowhere); without a client handle the
//         text goes to every configured serial port, then on;
//   the reference's slot must exist for its origin ("No valid destination");
//   websocket: that connection, or every connection without a client handle;
//   TCP/UDP: needs a server (given, or found from the slot), then that
//         client, or every client of the server without a client handle.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "ClientRef.hpp"
#include "ClientSink.hpp"
#include "ipc/Message.hpp"

namespace comm {

// The transports routing sends through; a missing one (a serial port that is
// not configured) is nullptr.
struct Sinks {
    ClientSink *rs232 = nullptr;
    ClientSink *rs485 = nullptr;
    ClientSink *tcp = nullptr;
    ClientSink *udp = nullptr;
    ClientSink *ws = nullptr;
};

// The slot of a client: the transport that owns it and its index.
struct ClientSlot {
    ClientSink *owner = nullptr;
    uint32_t slot = 0;
    explicit operator bool() const { return owner != nullptr; }
};

constexpr size_t kIdcHeadLength = 4;
constexpr size_t kMaxIdcFrame = kIdcHeadLength + IPC_PAYLOAD_MAX;

class ReplyRouter {
public:
    // linkUp tells whether the network link is up; empty: always.
    explicit ReplyRouter(Sinks sinks, std::function<bool()> linkUp = {})
        : m_sinks(sinks), m_linkUp(std::move(linkUp)) {}

    // The IPC client's message callback (listener thread only).
    void onIpcMessage(const ipc_msg_t &msg);

    // Prefixes the idc head (0x02, type 0, 0, 0) and sends through rawSend.
    void sendIdc(const client_ref_t &ref, ClientSink *server, uint32_t origin, const uint8_t *payload, size_t length);

    // Sends one block to the client named by the reference, or to every
    // client of the server, by origin. server may be nullptr: it is then
    // taken from the reference's slot.
    void rawSend(const client_ref_t &ref, ClientSink *server, uint32_t origin, const uint8_t *data, size_t length);

    // The slot of a client: TCP below the TCP server's client count, UDP
    // below 1, websocket below 50; any other origin logs "No valid
    // destination" and gives none.
    ClientSlot getClient(uint32_t origin, uint32_t slot) const;

private:
    Sinks m_sinks;
    std::function<bool()> m_linkUp;
};

} // namespace comm

// The process's router, used by the named entry points below; set by the start-up.
void comm_setRouter(comm::ReplyRouter *router);
void comm_onIpcMessage(const ipc_msg_t &msg);
void comm_sendIdc(const client_ref_t &ref, comm::ClientSink *server, uint32_t origin, const uint8_t *payload,
                  size_t length);
void raw_send(const client_ref_t &ref, comm::ClientSink *server, uint32_t origin, const uint8_t *data, size_t length);
comm::ClientSlot eth_srvr_getClient(uint32_t origin, uint32_t slot);
