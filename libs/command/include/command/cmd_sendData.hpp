#pragma once
// The send context of one operation: how its answers and updates are
// produced, the update (SET_UPD) message it collects, and the two answer
// messages of the request being served.
//
// A request (or a change the device makes itself) opens a nesting level; every
// setter and builder inside it appends its update entry; the update message
// leaves when the outermost level closes, or earlier when the next entry would
// not fit.

#include <command/cmd_types.hpp>

#include <cstdint>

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
    uint8_t requestHead[eCmd_cmdOffset_max]; ///< first 8 bytes of the record being served, wire form
};

/// The send context: the update part, then the negative and positive answers.
struct cmd_sendData_t {
    cmd_updData_t updData;
    cmd_msg_t nak;
    cmd_msg_t rsp;
};

/// Opens one nesting level of the update message; the first level sets its
/// header: to all (0/0), from ownType/ownIndex, access level 0, SET_UPD number 0.
/// 256 without a context.
uint32_t cmd_updateBegin(cmd_sendData_t *pSendData, uint32_t ownType, uint16_t ownIndex);
