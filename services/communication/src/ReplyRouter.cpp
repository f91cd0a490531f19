/*
 * Carries each IPC message to its recipients through the transports' ClientSink objects.
 * onIpcMessage copies out the client reference and chooses between a direct reply and a broadcast.
 * Binary payloads pass through sendIdc for framing, text goes straight to rawSend, and rawSend
 * alone hands data to a sink. The free functions forward to one process-wide router held in
 * g_router and have no effect until comm_setRouter has stored one.
 */
#include "ReplyRouter.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "log/Log.hpp"

namespace comm {

void ReplyRouter::onIpcMessage(const ipc_msg_t &msg) {
    if (m_linkUp && !m_linkUp())
        return; // no replies while the link is down
    client_ref_t ref;
    // The context must hold a whole client_ref_t; copying it out avoids relying on its alignment.
    std::memcpy(&ref, msg.context, sizeof(ref));
    size_t length = std::min<size_t>(msg.length, IPC_PAYLOAD_MAX);
    // Text goes to the reference's origin even with destination 0; only a non-text message with
    // destination 0 falls through to the broadcast.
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
    // The sink is passed explicitly because a reference with server handle 0 gives rawSend no slot
    // to derive it from.
    sendIdc(ref, m_sinks.tcp, eClient_tcp, msg.payload, length);
    sendIdc(ref, m_sinks.udp, eClient_udp, msg.payload, length);
}

// The first byte, 0x02, is not '#', so a framed message never enters rawSend's serial branch.
void ReplyRouter::sendIdc(const client_ref_t &ref, ClientSink *server, uint32_t origin, const uint8_t *payload,
                          size_t length) {
    uint8_t frame[kMaxIdcFrame] = {0x02, 0x00, 0x00, 0x00};
    // Keeps the copy inside frame; adding size_t{0} gives std::min two operands of the same type.
    length = std::min(length, IPC_PAYLOAD_MAX + size_t{0});
    if (payload != nullptr)
        std::memcpy(frame + kIdcHeadLength, payload, length);
    // A null payload stays null, so rawSend logs it and sends nothing rather than a bare head.
    rawSend(ref, server, origin, payload != nullptr ? frame : nullptr, kIdcHeadLength + length);
}

ClientSlot ReplyRouter::getClient(uint32_t origin, uint32_t slot) const {
    ClientSink *owner = nullptr;
    switch (origin) {
    case eClient_tcp:
        owner = m_sinks.tcp;
        break;
    case eClient_udp:
        owner = m_sinks.udp;
        break;
    case eClient_ws:
        owner = m_sinks.ws;
        break;
    default:
        log_error("No valid destination");
        return {};
    }
    // Only the index is checked, not the reference's handles: with a slot count of 1, slot 0
    // passes and slot 1 yields an empty ClientSlot.
    if (owner == nullptr || slot >= owner->slotCount())
        return {};
    return ClientSlot{owner, slot};
}

void ReplyRouter::rawSend(const client_ref_t &ref, ClientSink *server, uint32_t origin, const uint8_t *data,
                          size_t length) {
    if (data == nullptr) {
        log_error("raw_send: pData = NULL");
        return;
    }
    const bool directed = ref.clientHandle != 0;
    if (length > 0 && data[0] == '#') {
        // Serial ports carry only text; the text ends at its length (or an earlier NUL).
        ClientSink *rs232 = m_sinks.rs232;
        ClientSink *rs485 = m_sinks.rs485;
        if (directed && (rs232 != nullptr || rs485 != nullptr)) {
            if (origin == eClient_rs232 || origin == eClient_rs485) {
                ClientSink *port = origin == eClient_rs232 ? rs232 : rs485;
                if (port != nullptr)
                    port->sendToClient(ref, data, length);
                // A directed serial reply ends here even when its port is not configured, because
                // getClient below accepts no serial origin.
                return;
            }
        } else if (!directed) {
            if (rs232 != nullptr)
                rs232->sendToAll(data, length);
            if (rs485 != nullptr)
                rs485->sendToAll(data, length);
        }
    }

    // UDP skips this check, but a nonzero server handle still takes it through the slot lookup
    // below.
    if (directed && origin != eClient_udp && !getClient(origin, ref.slot)) {
        log_error("refresh_client: pDstClient = NULL");
        return;
    }
    if (ref.serverHandle != 0) {
        ClientSlot owner = getClient(origin, ref.slot);
        if (!owner) {
            log_error("refresh_client: pSrcClient = NULL");
            return;
        }
        // Websocket slots belong to no server.
        server = origin == eClient_ws ? nullptr : owner.owner;
    }

    switch (origin) {
    case eClient_ws:
        if (m_sinks.ws == nullptr)
            return;
        if (directed)
            m_sinks.ws->sendToClient(ref, data, length);
        else
            m_sinks.ws->sendToAll(data, length);
        return;
    case eClient_tcp:
    case eClient_udp:
        if (server == nullptr) {
            lib_assertFailed("pSrvr != ((void *)0)", __FILE__, __LINE__);
            return;
        }
        // Dropped silently when the asking client has gone and its slot is someone else's.
        if (directed)
            server->sendToClient(ref, data, length);
        else
            server->sendToAll(data, length);
        return;
    default:
        return;
    }
}

} // namespace comm

namespace {
// Atomic so the pointer can be replaced while other threads read it; this does not extend the
// router's lifetime, so it must outlive calls in progress.
std::atomic<comm::ReplyRouter *> g_router{nullptr};
}

void comm_setRouter(comm::ReplyRouter *router) {
    g_router = router;
}

void comm_onIpcMessage(const ipc_msg_t &msg) {
    if (comm::ReplyRouter *router = g_router.load())
        router->onIpcMessage(msg);
}

void comm_sendIdc(const client_ref_t &ref, comm::ClientSink *server, uint32_t origin, const uint8_t *payload,
                  size_t length) {
    if (comm::ReplyRouter *router = g_router.load())
        router->sendIdc(ref, server, origin, payload, length);
}

void raw_send(const client_ref_t &ref, comm::ClientSink *server, uint32_t origin, const uint8_t *data, size_t length) {
    if (comm::ReplyRouter *router = g_router.load())
        router->rawSend(ref, server, origin, data, length);
}

comm::ClientSlot eth_srvr_getClient(uint32_t origin, uint32_t slot) {
    comm::ReplyRouter *router = g_router.load();
    return router != nullptr ? router->getClient(origin, slot) : comm::ClientSlot{};
}
