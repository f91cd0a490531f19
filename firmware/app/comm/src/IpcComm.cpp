// The IPC binding: received data messages into the request processor,
// command messages out through the IPC client, GET answers collected per
// requester.
#include "app/ipc_comm.hpp"

#include "app/app_context.hpp"
#include "app/settings_state.hpp"

#include <command/cmd_helpers.hpp>
#include <ipc/Service.hpp>
#include <log/Log.hpp>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// The list bound up to which collected answers are appended to one message.
constexpr uint32_t kAppendLimit = 1083;

// The default transport, which looks the service up on each address query; until a service exists
// its own address reads as 0.
class ServiceTransport : public IpcTransport {
public:
    int send(const ipc_msg_t &msg) override { return ipc::Service::send(msg); }
    IpcAddress ownAddress() const override {
        ipc::Service *service = ipc::Service::instance();
        return service != nullptr ? service->address() : 0;
    }
};

ServiceTransport g_serviceTransport;
// Never null: ipccomm_setTransport puts the default back when it is given null, so the senders use
// it unchecked.
IpcTransport *g_transport = &g_serviceTransport;

// The pending answer: used only on the listener thread (the request
// processor's queueReply calls and the flush after each message).
struct PendingAnswer {
    cmd_msg_t msg{};
    // Borrowed from the listener and compared by pointer, not by content. It must not outlive the
    // handling of that message, which is why the flush clears it.
    const ipc_msg_t *request = nullptr;
};
PendingAnswer g_pending;

bool running() {
    return App_Hdlr.app_running.load();
}

// The header fields that decide whether two answers may share a message.
bool sameHeader(const cmd_msg_t &a, const cmd_msg_t &b) {
    // The flags hold the message number as well as the kind, so answers to differently numbered
    // requests do not merge.
    return a.dstType == b.dstType && a.dstIndex == b.dstIndex && a.srcType == b.srcType && a.srcIndex == b.srcIndex &&
           a.accessLevel == b.accessLevel && a.flags == b.flags;
}

// The list is emptied even when the application has stopped and nothing was sent. The header
// stays, so further answers of the same kind can be appended straight away.
void sendPending() {
    if (g_pending.msg.cmdListLen > 0 && running())
        ipccomm_send(&g_pending.msg, g_pending.request);
    g_pending.msg.cmdListLen = 0;
}

// A zeroed data message of the given type from this process, addressed as an
// answer to request or, without one, to every other client.
void initMessage(ipc_msg_t &out, uint32_t type, const ipc_msg_t *request) {
    std::memset(&out, 0, sizeof out);
    // A provisional length; both senders replace it with the real one before the message leaves.
    out.length = IPC_PAYLOAD_MAX;
    out.type = type;
    out.source = g_transport->ownAddress();
    out.destination = request != nullptr ? request->source : 0;
    if (request != nullptr)
        std::memcpy(out.context, request->context, sizeof out.context);
}

} // namespace

void ipccomm_setTransport(IpcTransport *transport) {
    g_transport = transport != nullptr ? transport : &g_serviceTransport;
}

uint32_t ipccomm_send(const cmd_msg_t *pMsg, const ipc_msg_t *pRequest) {
    if (!LIB_ASSERT(pMsg != nullptr))
        return eErr_flag_unavailable;
    // Applies to the default transport alone; a transport set by a test needs no service.
    if (g_transport == &g_serviceTransport && ipc::Service::instance() == nullptr)
        lib_assertFailed("s_service.get() != nullptr", __FILE__, __LINE__);
    auto out = std::make_unique<ipc_msg_t>();
    initMessage(*out, eIpcMsg_data, pRequest);
    // Checked before serialising, so an oversized list is refused as a whole and never cut.
    if (eCmd_msgOffset_max + pMsg->cmdListLen > IPC_PAYLOAD_MAX) {
        lib_assertFailed("*pBufLen >= (eCmd_msgOffset_max + pMsg->cmdListLen)", __FILE__, __LINE__);
        return eErr_flag_full;
    }
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    uint32_t len = IPC_PAYLOAD_MAX;
    if (cmd_msgSerialise(pMsg, out->payload, &len) != 0)
        return eErr_flag_full;
    out->length = len;
    return static_cast<uint32_t>(g_transport->send(*out));
}

uint32_t ipccomm_sendText(const char *line, size_t len, const ipc_msg_t *pRequest) {
    if (line == nullptr || len > IPC_PAYLOAD_MAX)
        return eErr_flag_full;
    auto out = std::make_unique<ipc_msg_t>();
    initMessage(*out, eIpcMsg_text, pRequest);
    std::memcpy(out->payload, line, len);
    // A text that fills the payload exactly is sent without a terminator; the length never counts
    // the terminator.
    if (len < IPC_PAYLOAD_MAX)
        out->payload[len] = 0;
    out->length = static_cast<uint32_t>(len);
    return static_cast<uint32_t>(g_transport->send(*out));
}

uint32_t ipccomm_queueReply(const ipc_msg_t *pRequest, const cmd_msg_t *pMsg) {
    if (!LIB_ASSERT(pMsg != nullptr))
        return 0;
    // A change of header or requester sends what was collected, then takes over the new header.
    // The copy stops short of the list, which the append below fills.
    if (!sameHeader(*pMsg, g_pending.msg) || pRequest != g_pending.request) {
        sendPending();
        std::memcpy(static_cast<void *>(&g_pending.msg), pMsg, offsetof(cmd_msg_t, cmdList));
        g_pending.request = pRequest;
    } else if (g_pending.msg.cmdListLen > 0 && g_pending.msg.cmdListLen + pMsg->cmdListLen > kAppendLimit) {
        // Lists of 500 and 583 bytes share a message at exactly 1083, while 500 and 584 are sent
        // apart. The limit is not applied to an empty message, so a single list of 1300 bytes
        // still goes out whole.
        sendPending();
    }
    // Bounds the copy by the space left in the list buffer.
    const uint32_t room = eCmd_cmdListMax - g_pending.msg.cmdListLen;
    const uint32_t take = pMsg->cmdListLen < room ? pMsg->cmdListLen : room;
    std::memcpy(g_pending.msg.cmdList + g_pending.msg.cmdListLen, pMsg->cmdList, take);
    g_pending.msg.cmdListLen += take;
    return 0;
}

void ipccomm_flushReply() {
    sendPending();
    g_pending.request = nullptr;
}

void ipccomm_onMessage(const ipc_msg_t &msg) {
    // Anything left from an earlier message is dropped unsent, since its request pointer may no
    // longer be valid.
    g_pending.request = nullptr;
    g_pending.msg.cmdListLen = 0;
    if (!running())
        return;
    if (msg.type != eIpcMsg_data && msg.type != eIpcMsg_text)
        return;
    cmd_sendCfg_t cfg{};
    cfg.applyAlways = 0;
    cfg.withUpdate = true;
    cfg.reserve = msg.type == eIpcMsg_data ? 4 : 0;
    cfg.pRequest = &msg;
    // The sender's length is not relied on: 0xFFFFFFFF is cut to the payload size, so the parser
    // stays inside the buffer.
    const uint32_t length = msg.length <= IPC_PAYLOAD_MAX ? msg.length : IPC_PAYLOAD_MAX;
    {
        // The lock covers the whole request, so its records are handled against one state of the
        // store. It is released before the flush, which sends the last collected answers without
        // holding it.
        SettingsLock lock;
        prop_setServedRoute(&cfg);
        cmd_handleMessage(ipccomm_hooks(), msg.type == eIpcMsg_text, msg.payload, length, &cfg);
        // The route points to a local variable and must be withdrawn before this function returns.
        prop_setServedRoute(nullptr);
    }
    ipccomm_flushReply();
}
