#pragma once
// The IPC binding of the device application: the message callback the IPC
// client calls for every data message, the wrapping of outgoing command
// messages into IPC messages, and the collection of one request's GET
// answers so that they leave in as few messages as possible.
//
// Nothing is sent and nothing received is processed before the start-up is
// complete (App_Hdlr.app_running).
#include <command/cmd_processor.hpp>
#include <command/cmd_types.hpp>
#include <ipc/Message.hpp>

#include <cstddef>
#include <cstdint>

// Where the binding's messages go: the IPC client of the process, or a
// recording stand-in in tests.
class IpcTransport {
public:
    virtual ~IpcTransport() = default;
    // Places one message: 0, or the IPC client's failure flags (4, 256, ...).
    virtual int send(const ipc_msg_t &msg) = 0;
    // The process's own IPC address (the source of every message it sends).
    virtual IpcAddress ownAddress() const = 0;
};

// Replaces the transport (null: the process's IPC client). The caller keeps
// the replacement alive.
void ipccomm_setTransport(IpcTransport *transport);

// The IPC client's message callback: drops the message before the start-up is
// complete; otherwise hands it to the request processor under the settings
// mutex and sends the collected GET answers afterwards.
void ipccomm_onMessage(const ipc_msg_t &msg);

// Sends one command message as an IPC data message. With pRequest the message
// goes to the request's source and carries its context bytes; without, to
// every other client (destination 0). 0 or the transport's flags; 512 when
// the message does not fit one IPC payload.
uint32_t ipccomm_send(const cmd_msg_t *pMsg, const ipc_msg_t *pRequest);

// Sends one text line (IPC type 2) the same way, with a NUL behind the line
// when it is shorter than the payload. 512 when it does not fit.
uint32_t ipccomm_sendText(const char *line, size_t len, const ipc_msg_t *pRequest);

// Adds pMsg's list to the pending answer of pRequest (sending the pending
// answer first when it belongs to another requester or would grow past 1083
// bytes). Always 0.
uint32_t ipccomm_queueReply(const ipc_msg_t *pRequest, const cmd_msg_t *pMsg);

// Sends what the pending answer holds (after each message) and forgets it.
void ipccomm_flushReply();

// The request processor's view of the device application: its command
// address, the property model's GET and SET paths, the update and answer
// senders of this binding, and the updates of other services it acts on.
cmd::RequestHooks &ipccomm_hooks();

// The voice file player's device type: SET_UPD records of its playback state
// are taken only from it.
inline constexpr uint32_t kIpcComm_voiceFilePlayerType = 0x401301;
