// The send context of one operation and the update message it collects.
//
// A request (or a change the device makes itself) opens a nesting level; every
// SET worker and builder inside it appends its update entry; the message leaves
// when the outermost level closes, or earlier when the next entry would not fit.
// Messages leave through the host link the application installs.
#pragma once

#include <command/cmd_sendData.hpp>
#include <command/cmd_types.hpp>

#include <cstdint>

// The context's layout (configuration, update message, nesting, request head,
// the two answers) is the command library's: the request processor fills it.

/// Appends one record as an update entry. 0 or the serialiser's error; 256
/// when no operation is open. Sends the pending message first when the entry
/// would not fit into the 1384-byte list less the reserve.
uint32_t properties_sendDataAppend(cmd_sendData_t *pSendData, cmd_record_t *record);

/// Closes one nesting level and sends the message when the outermost closes
/// and it holds entries.
void properties_sendDataEnd(cmd_sendData_t *pSendData);

namespace prop {

/// The source of the device's update messages (its command address).
struct Source {
    uint32_t deviceType;
    uint16_t index;
};

/// Opens one nesting level; the first level sets the update header (to all,
/// from source, SET_UPD number 0) and needs a source. 0, or 256 without a
/// context or, at the first level, without a source.
uint32_t msgBegin(cmd_sendData_t *pSendData, const Source *source);

/// applyAlways: every setter applies the value even when it does not change.
bool applyAlways(const cmd_sendData_t *sendData);

/// True when the record's head (address, code, list length as on the wire)
/// equals the head of the request being served.
bool isRequestRecord(const cmd_record_t *record, const cmd_sendData_t *sendData);

/// The IPC side of the application as the engine sees it.
class HostLink {
public:
    virtual ~HostLink() = default;

    /// Start-up is complete; before it nothing is sent.
    virtual bool appRunning() const = 0;

    /// Sends one command message; request is the message being answered or
    /// null for updates. 0 or the IPC link's failure flags.
    virtual uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *request) = 0;

    /// Prepares a zeroed send context for a change the device makes itself:
    /// the route of the request being served, or the default route.
    virtual void initSendData(cmd_sendData_t *sendData) = 0;
};

/// Installs the link (null removes it); without one nothing is sent.
void setHostLink(HostLink *link);
HostLink *hostLink();

} // namespace prop
