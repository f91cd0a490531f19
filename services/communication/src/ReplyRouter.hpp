#pragma once
// comm_onIpcMessage and its send paths: hands every message the IPC client
// receives to the client that asked for it, to all network clients, or to
// nobody. Replies are not translated: a command message (type 1) goes out in
// the binary idc form, a text message (type 2) as the text it is.
#include <cstddef>
#include <cstdint>

#include "ClientRef.hpp"
#include "ipc/Message.hpp"

namespace comm {

class EthServer;
class WsServer;
class Uart;
class NetInfo;

// What the routing sends through; any member may be missing.
struct Transports {
    Uart *rs232 = nullptr;
    Uart *rs485 = nullptr;
    EthServer *tcp = nullptr;
    EthServer *udp = nullptr;
    WsServer *ws = nullptr;
    NetInfo *net = nullptr;
};

constexpr uint32_t kMulticastGroup = 0xEFFEDEDE; // 239.254.222.222
constexpr uint16_t kMulticastReplyPort = 8712;
constexpr size_t kIdcHeadLength = 4;
constexpr size_t kMaxIdcFrame = kIdcHeadLength + IPC_PAYLOAD_MAX;

class ReplyRouter {
public:
    explicit ReplyRouter(Transports transports) : m_t(transports) {}

    // The IPC client's message callback (listener thread only).
    void onIpcMessage(const ipc_msg_t &msg);

    // Prefixes the idc head (0x02, type 0, 0, 0) and sends through rawSend.
    void sendIdc(const client_ref_t &ref, EthServer *server, uint32_t origin, const uint8_t *payload, size_t length);

    // Sends one block to the client named by the reference, or to every
    // client of the server, by origin.
    void rawSend(const client_ref_t &ref, EthServer *server, uint32_t origin, const uint8_t *data, size_t length);

private:
    // Whether a slot exists for the origin ("No valid destination" otherwise).
    bool slotExists(uint32_t origin, uint32_t slot) const;
    EthServer *serverOf(uint32_t origin) const;

    Transports m_t;
};

} // namespace comm

// The process's router, used by the IPC callback; set by the start-up.
void comm_setRouter(comm::ReplyRouter *router);
void comm_onIpcMessage(const ipc_msg_t &msg);
