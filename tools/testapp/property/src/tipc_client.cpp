// The client of the older handshake: attach, close, control frames, and
// what one received frame does to the client.
#include "testapp/tipc.hpp"

#include <ipc/ServerPid.hpp>
#include <log/Log.hpp>
#include <utilities/ThreadUtils.hpp>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t kNameMax = 63;

void storeName(tipc_client_t *client, const char *name, size_t limit) {
    const size_t n = strnlen(name, std::min(limit, kNameMax));
    std::memcpy(client->name, name, n);
    client->name[n] = '\0';
}

// A control frame of this client: its pid in the context, as the hub reads
// it to tell who asked for a pair and whose pair it is.
ipc_msg_t own(ipc_msg_t msg) {
    ipc_setSender(msg, uint32_t(getpid()));
    return msg;
}

} // namespace

uint32_t tipc_mqSend(tipc_client_t *client, const ipc_msg_t *frame, void * /*arg*/) {
    if (!client->queue.isOpen()) {
        return eErr_flag_unavailable;
    }
    return client->queue.send(*frame);
}

uint32_t tipc_attach(tipc_client_t *client) {
    if (client->handle == 0) {
        client->lock.release();
    } else if (!client->lock.take(client->handle) || !client->lock.keepCurrent()) {
        // Another process holds the pair, or the pair kept across a stop of
        // the hub is on a lock file replaced since and another took the new
        // file's: ask for a new one.
        client->handle = 0;
        return eErr_flag_unavailable;
    }
    if (client->queue.openClient(client->handle) != eErr_flag_ok) {
        client->queue.close();
        client->lock.release();
        return eErr_flag_unavailable;
    }
    client->serverPid = ipc::readServerPid(client->pidFile);
    client->lastServerCheckMs = thrd_getMonotonicMs();
    client->announcedMs = client->lastServerCheckMs;
    if (client->handle == 0) {
        (void)tipc_requestHandle(client);
    } else {
        (void)tipc_sendAddress(client, client->address);
        (void)tipc_sendName(client, client->name);
    }
    return eErr_flag_ok;
}

uint32_t tipc_sendClosed(tipc_client_t *client) {
    const ipc_msg_t msg = own(ipc_controlMsg(eIpcMsg_close));
    return tipc_mqSend(client, &msg, nullptr);
}

uint32_t tipc_close(tipc_client_t *client) {
    if (client->queue.isOpen()) {
        (void)tipc_sendClosed(client);
    }
    client->queue.close();
    return eErr_flag_ok;
}

void tipc_leave(tipc_client_t *client) {
    client->queue.close();
    client->lock.release();
    client->handle = 0;
}

uint32_t tipc_requestHandle(tipc_client_t *client) {
    const ipc_msg_t msg = own(ipc_controlMsg(eIpcMsg_handleRequest));
    return client->send(client, &msg, client->sendArg);
}

uint32_t tipc_sendAddress(tipc_client_t *client, IpcAddress address) {
    const ipc_msg_t msg = own(ipc_controlMsg64(eIpcMsg_address, address));
    const uint32_t result = client->send(client, &msg, client->sendArg);
    if (result == eErr_flag_ok) {
        client->address = address;
    }
    return result;
}

uint32_t tipc_sendName(tipc_client_t *client, const char *name) {
    ipc_msg_t msg = own(ipc_controlMsg(eIpcMsg_deprecated));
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
        switch (ipc_readAnswer(frame, client->queue.isOpen() ? client->handle : 0, uint32_t(getpid()), handle)) {
        case ipc_answer_e::take:
            // Leaves the request pair without a close there, which would
            // tell the hub that this client asks no more.
            client->queue.close();
            client->handle = handle;
            return tipc_attach(client);
        case ipc_answer_e::askAgain:
            (void)tipc_close(client);
            client->handle = 0;
            return eErr_flag_ok; // none free: the next probe asks again
        case ipc_answer_e::refused:
            // Another live process holds the pair: leave it without a close,
            // which would free that process's pair, and ask anew.
            log_notice("IPC queue %u belongs to another client, asking for a new handle", client->handle);
            tipc_leave(client);
            return eErr_flag_ok;
        case ipc_answer_e::notMine:
            return eErr_flag_ok; // a refusal meant for another process
        case ipc_answer_e::invalid:
            break;
        }
        return eErr_flag_invalid;
    }
    case eIpcMsg_serverStopped:
        return tipc_close(client);
    default:
        return eErr_flag_invalid; // text frames (type 2) and anything else
    }
}
