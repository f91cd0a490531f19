#include "ReplyRouter.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "EthServer.hpp"
#include "NetInfo.hpp"
#include "Uart.hpp"
#include "WsServer.hpp"
#include "log/Log.hpp"

namespace comm {

void ReplyRouter::onIpcMessage(const ipc_msg_t &msg) {
    if (m_t.net != nullptr && m_t.net->linkState() != NetInfo::kOk)
        return; // no replies while the link is down
    client_ref_t ref;
    std::memcpy(&ref, msg.context, sizeof(ref));
    size_t length = std::min<size_t>(msg.length, IPC_PAYLOAD_MAX);
    if (msg.type == eIpcMsg_text || msg.destination != 0) {
        if (msg.type == eIpcMsg_text)
            rawSend(ref, nullptr, ref.origin, msg.payload, length);
        else
            sendIdc(ref, nullptr, ref.origin, msg.payload, length);
        return;
    }
    // A command message to everybody (an update notification): every
    // websocket client, every TCP client and the multicast group; never the
    // serial ports, which carry only text.
    sendIdc(ref, nullptr, eClient_ws, msg.payload, length);
    sendIdc(ref, m_t.tcp, eClient_tcp, msg.payload, length);
    sendIdc(ref, m_t.udp, eClient_udp, msg.payload, length);
}

void ReplyRouter::sendIdc(const client_ref_t &ref, EthServer *server, uint32_t origin, const uint8_t *payload,
                          size_t length) {
    uint8_t frame[kMaxIdcFrame] = {0x02, 0x00, 0x00, 0x00};
    length = std::min(length, IPC_PAYLOAD_MAX + size_t{0});
    if (payload != nullptr)
        std::memcpy(frame + kIdcHeadLength, payload, length);
    rawSend(ref, server, origin, payload != nullptr ? frame : nullptr, kIdcHeadLength + length);
}

bool ReplyRouter::slotExists(uint32_t origin, uint32_t slot) const {
    switch (origin) {
    case eClient_tcp:
        return m_t.tcp != nullptr && slot < m_t.tcp->clientCount();
    case eClient_udp:
        return m_t.udp != nullptr && slot < m_t.udp->clientCount();
    case eClient_ws:
        return slot < WsServer::kSlots;
    default:
        log_error("No valid destination");
        return false;
    }
}

EthServer *ReplyRouter::serverOf(uint32_t origin) const {
    switch (origin) {
    case eClient_tcp:
        return m_t.tcp;
    case eClient_udp:
        return m_t.udp;
    default:
        return nullptr; // websocket slots belong to no eth server
    }
}

void ReplyRouter::rawSend(const client_ref_t &ref, EthServer *server, uint32_t origin, const uint8_t *data,
                          size_t length) {
    if (data == nullptr) {
        log_error("raw_send: pData = NULL");
        return;
    }
    if (length > 0 && data[0] == '#') {
        // Serial ports carry only text; the text ends at its length (or an earlier NUL).
        std::string_view text(reinterpret_cast<const char *>(data), length);
        bool rs232 = m_t.rs232 != nullptr && m_t.rs232->configured();
        bool rs485 = m_t.rs485 != nullptr && m_t.rs485->configured();
        if (ref.clientHandle != 0 && (rs232 || rs485)) {
            if (origin == eClient_rs232) {
                if (rs232 && m_t.rs232->handle() == ref.clientHandle)
                    m_t.rs232->write(text);
                return;
            }
            if (origin == eClient_rs485) {
                if (rs485 && m_t.rs485->handle() == ref.clientHandle)
                    m_t.rs485->write(text);
                return;
            }
        } else if (ref.clientHandle == 0) {
            if (rs232)
                m_t.rs232->write(text);
            if (rs485)
                m_t.rs485->write(text);
        }
    }

    bool directed = ref.clientHandle != 0;
    if (directed && origin != eClient_udp && !slotExists(origin, ref.slot)) {
        log_error("refresh_client: pDstClient = NULL");
        return;
    }
    if (ref.serverHandle != 0) {
        if (!slotExists(origin, ref.slot)) {
            log_error("refresh_client: pSrcClient = NULL");
            return;
        }
        server = serverOf(origin);
    }

    switch (origin) {
    case eClient_ws:
        if (m_t.ws == nullptr)
            return;
        if (directed)
            m_t.ws->sendToConnection(ref.slot, ref.clientHandle, ref.peerIp, ref.peerPort, data, length);
        else
            m_t.ws->sendToAll(data, length);
        return;
    case eClient_tcp:
    case eClient_udp:
        if (server == nullptr) {
            lib_assertFailed("pSrvr != ((void *)0)", __FILE__, __LINE__);
            return;
        }
        if (origin == eClient_udp) {
            // A reply goes to the requester; a broadcast to the multicast group.
            if (directed)
                server->sendDatagram(ref.peerIp, ref.peerPort, data, length);
            else
                server->sendDatagram(kMulticastGroup, kMulticastReplyPort, data, length);
        } else if (directed) {
            // Dropped silently when the asking client has gone and the slot is someone else's.
            server->sendToConnection(ref.slot, ref.clientHandle, ref.peerIp, ref.peerPort, data, length);
        } else {
            server->sendToAll(data, length);
        }
        return;
    default:
        return;
    }
}

} // namespace comm

namespace {
std::atomic<comm::ReplyRouter *> g_router{nullptr};
}

void comm_setRouter(comm::ReplyRouter *router) {
    g_router = router;
}

void comm_onIpcMessage(const ipc_msg_t &msg) {
    comm::ReplyRouter *router = g_router.load();
    if (router != nullptr)
        router->onIpcMessage(msg);
}
