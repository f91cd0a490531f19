// The client of the older handshake: attach, close, control frames, and
// what one received frame does to the client.
#include "testapp/tipc.hpp"

#include <ipc/ServerPid.hpp>
#include <log/Log.hpp>
#include <utilities/ThreadUtils.hpp>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kNameMax = 63;

void storeName(tipc_client_t *client, const char *name, size_t limit) {
    const size_t n = strnlen(name, std::min(limit, kNameMax));
    std::memcpy(client->name, name, n);
    client->name[n] = '\0';
}

} // namespace

uint32_t tipc_mqSend(tipc_client_t *client, const ipc_msg_t *frame, void * /*arg*/) {
    if (!client->queue.isOpen()) {
        return eErr_flag_unavailable;
    }
    return client->queue.send(*frame);
}

uint32_t tipc_attach(tipc_client_t *client) {
    if (client->queue.openClient(client->handle) != eErr_flag_ok) {
        client->queue.close();
        return eErr_flag_unavailable;
    }
    client->serverPid = ipc::readServerPid(client->pidFile);
    client->lastServerCheckMs = thrd_getMonotonicMs();
    if (client->handle == 0) {
        (void)tipc_requestHandle(client);
    } else {
        (void)tipc_sendAddress(client, client->address);
        (void)tipc_sendName(client, client->name);
    }
    return eErr_flag_ok;
}

uint32_t tipc_sendClosed(tipc_client_t *client) {
    const ipc_msg_t msg = ipc_controlMsg(eIpcMsg_close);
    return tipc_mqSend(client, &msg, nullptr);
}

uint32_t tipc_close(tipc_client_t *client) {
    if (client->queue.isOpen()) {
        (void)tipc_sendClosed(client);
    }
    client->queue.close();
    return eErr_flag_ok;
}

uint32_t tipc_requestHandle(tipc_client_t *client) {
    const ipc_msg_t msg = ipc_controlMsg(eIpcMsg_handleRequest);
    return client->send(client, &msg, client->sendArg);
}

uint32_t tipc_sendAddress(tipc_client_t *client, IpcAddress address) {
    const ipc_msg_t msg = ipc_controlMsg64(eIpcMsg_address, address);
    const uint32_t result = client->send(client, &msg, client->sendArg);
    if (result == eErr_flag_ok) {
        client->address = address;
    }
    return result;
}

uint32_t tipc_sendName(tipc_client_t *client, const char *name) {
    ipc_msg_t msg = ipc_controlMsg(eIpcMsg_deprecated);
    const size_t n = strnlen(name, kNameMax);
    std::memcpy(msg.payload, name, n);
    msg.payload[n] = 0;
    msg.length = uint32_t(n + 1);
    const uint32_t result = client->send(client, &msg, client->sendArg);
    if (result == eErr_flag_ok && name != client->name) {
        storeName(client, name, kNameMax);
    }
    return result;
}

uint32_t tipc_receive(tipc_client_t *client, tipc_receiveFn callback, void *arg) {
    ipc_msg_t frame;
    const long received = client->queue.receive(frame);
    if (received < 1) {
        return eErr_flag_invalid;
    }
    if (const char *why = ipc_checkReceived(frame, received)) {
        log_warning("IPC message dropped: %s (type [%u], length [%u], %ld bytes received)", why,
                    received >= 8 ? frame.type : 0U, received >= 4 ? frame.length : 0U, received);
        return eErr_flag_invalid;
    }
    switch (frame.type) {
    case eIpcMsg_data:
    case eIpcMsg_handleRequest:
        if (callback != nullptr) {
            callback(&frame, arg);
        }
        return eErr_flag_ok;
    case eIpcMsg_addressRequest:
        return tipc_sendAddress(client, client->address);
    case eIpcMsg_address: {
        uint64_t address = 0;
        if (!ipc_payloadU64(frame, address)) {
            return eErr_flag_invalid;
        }
        client->address = address;
        return eErr_flag_ok;
    }
    case eIpcMsg_close:
        client->address = 0;
        client->name[0] = '\0';
        return eErr_flag_ok;
    case eIpcMsg_deprecated:
        storeName(client, reinterpret_cast<const char *>(frame.payload), frame.length);
        return eErr_flag_ok;
    case eIpcMsg_handle: {
        uint32_t handle = 0;
        if (!ipc_payloadU32(frame, handle) || handle >= IPC_PAIR_COUNT) {
            return eErr_flag_invalid;
        }
        (void)tipc_close(client);
        client->handle = handle;
        if (handle == 0) {
            return eErr_flag_ok; // none free: the next probe asks again
        }
        return tipc_attach(client);
    }
    case eIpcMsg_serverStopped:
        return tipc_close(client);
    default:
        return eErr_flag_invalid; // text frames (type 2) and anything else
    }
}
