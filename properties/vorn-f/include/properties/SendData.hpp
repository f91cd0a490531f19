// The send context of one operation and the update message it collects.
//
// A request (or a device-initiated change) opens a nesting level; every SET
// worker and builder inside it appends its update entry; the message leaves
// when the outermost level closes, or earlier when the next entry would not fit.
#pragma once

#include "properties/PropertyStore.hpp"

#include <command/cmd_types.hpp>

struct ipc_msg_t;

/// How answers and updates of one request are produced.
struct cmd_sendCfg_t {
    uint32_t applyAlways;      ///< setters apply even an unchanged value
    bool withUpdate;           ///< false: no answer and no update entry at all
    uint32_t reserve;          ///< bytes kept free at the end of every list (4 binary, 0 text)
    const ipc_msg_t *pRequest; ///< the message being answered, or null
};

/// The update (SET_UPD) message being built and its nesting counter.
struct cmd_updData_t {
    cmd_sendCfg_t cfg;
    cmd_msg_t msg;
    uint32_t nesting;
    uint8_t requestHead[eCmd_cmdOffset_max]; ///< first 8 bytes of the record being served
};

/// The send context: the update part, then the negative and positive answers.
struct cmd_sendData_t {
    cmd_updData_t updData;
    cmd_msg_t nak;
    cmd_msg_t rsp;
};

/// Opens one nesting level; the first level sets the update header (to all,
/// from this device's ADDRESS in the store, SET_UPD number 0).
uint32_t cmd_msgBegin(cmd_sendData_t *pSendData, prop_settings_t *pSettings);

/// Appends one record as an update entry. 0 or the serialiser's error; 256
/// when no operation is open. Sends the pending message first when the entry
/// would not fit into the 1384-byte list less the reserve.
uint32_t properties_sendDataAppend(cmd_sendData_t *pSendData, cmd_record_t *record);

/// Closes one nesting level and sends the message when the outermost closes
/// and it holds entries.
void properties_sendDataEnd(cmd_sendData_t *pSendData);
