#pragma once
// The request processor: turns one received command message (binary or text
// form) into GET and SET calls of a property set and into answers, and applies
// lists of records as internal SET requests (settings files, snapshots).
//
// The walker is shared by every service that owns properties. What differs per
// service (its address, its GET and SET handlers, how the update level closes,
// how messages leave, the address groups of text group commands) comes through
// a hook table.

#include <command/cmd_sendData.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cmd {

class RequestHooks {
public:
    virtual ~RequestHooks() = default;

    // ---- this service ----
    virtual uint32_t ownType() const = 0;
    virtual uint16_t ownIndex() const = 0;
    /// The stored settings are valid (SET_UPD records are acted on only then).
    virtual bool settingsValid() const { return true; }
    /// Start-up is complete; answers are sent only then.
    virtual bool appRunning() const = 0;

    // ---- the property set ----
    /// Fills pCmd's list with the current value: 0, 32 (answer nothing) or failure flags.
    virtual uint32_t handleGet(cmd_sendData_t *pSendData, cmd_record_t *pCmd) = 0;
    /// Applies pCmd: 0, 32 (done, answer nothing) or failure flags.
    virtual uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) = 0;
    /// Opens one nesting level of the update message.
    virtual uint32_t beginUpdate(cmd_sendData_t *pSendData) {
        return cmd_updateBegin(pSendData, ownType(), ownIndex());
    }
    /// Closes one nesting level; the update message leaves when the last closes.
    virtual void endUpdate(cmd_sendData_t *pSendData) = 0;
    /// A SET_UPD record addressed to all, from inside the device, while the
    /// settings are valid. Ignored unless a service acts on it.
    virtual void onUpdate(const cmd_msg_t & /*header*/, const cmd_record_t & /*record*/,
                          const cmd_sendData_t & /*sendData*/) {}
    /// A report of another device (kind GET_RSP, SET_UPD or GET_NAK). A service
    /// that follows reports handles it and returns true; false keeps the
    /// default handling of that kind.
    virtual bool onReport(const cmd_msg_t & /*header*/, uint8_t /*kind*/, const cmd_record_t & /*record*/,
                          cmd_sendData_t & /*sendData*/) {
        return false;
    }
    /// Whether text requests are applied and answered; false: a text message is
    /// parsed and dropped.
    virtual bool answersText() const { return true; }

    // ---- senders ----
    /// Sends an answer to the requester of pSendData now.
    virtual uint32_t send(const cmd_msg_t &msg, const cmd_sendData_t &sendData) = 0;
    /// Collects a GET_RSP answer for the requester; sent after the message.
    virtual uint32_t queueReply(const cmd_msg_t &msg, const cmd_sendData_t &sendData) { return send(msg, sendData); }
    /// Sends one text answer line (type 2) to the requester.
    virtual uint32_t sendText(const char *line, size_t len, const cmd_sendData_t &sendData) = 0;

    // ---- text group commands ----
    /// The addresses a group keyword names for code; at most cap; 0 when the
    /// keyword is not a group of that code. The default serves the groups of
    /// the Vorn F: ALL_GPIO (24) for GPO_ENABLE, ALL_ZONES (32) for ROUTE and
    /// the library's keywords for VOLUME and MUTE.
    virtual size_t groupAddresses(uint16_t code, std::string_view keyword, prop_address_t *out, size_t cap) const;
};

} // namespace cmd

/// The 16-bit status of a negative answer entry for a result flag word.
uint16_t cmd_resultStatus(uint32_t result);

/// Processes one message. Everything it has to say leaves as answers,
/// updates and log lines; the result is 0, or the reason nothing was done.
uint32_t cmd_handleMessage(cmd::RequestHooks &hooks, bool isText, const uint8_t *pBuffer, size_t bufLen,
                           const cmd_sendCfg_t *pSendCfg);

/// Applies a run of records as internal SET requests (access level
/// `accessLevel`: 50 for settings files, a snapshot passes its requester's;
/// `clamp`: values are forced into their limits, else a value outside them is
/// refused as a SET_REQ would be). The OR of the results; 32 alone when the
/// run ends inside a record header, 16 alone when a record's list runs past
/// the run; a record longer than this build's list is skipped with 0x10000.
uint32_t cmd_parseSetList(cmd::RequestHooks &hooks, const uint8_t *pBuf, size_t bufLen, cmd_sendData_t *pSendData,
                          uint16_t accessLevel = eCmd_accessLevel_internal, bool clamp = true);

/// Fills the header of an answer of `kind` to pMsg (null: no request) from ownType/ownIndex.
void cmd_msgInitReply(cmd_msg_t *pOut, const cmd_msg_t *pMsg, uint32_t ownType, uint16_t ownIndex, uint8_t kind);

/// Adds a result entry for pCmd to the negative answer of pSendData, sending
/// that answer first (through hooks) when fewer than 14 bytes remain. Returns
/// result unchanged.
uint32_t cmd_msgAddResult(cmd::RequestHooks &hooks, cmd_sendData_t *pSendData, const cmd_record_t *pCmd,
                          uint32_t result);
