// One SET record served as the request processor serves it, for the tests and
// the benchmarks of the SET side.
#pragma once

#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <command/cmd_helpers.hpp>

// A fresh send context as the request processor prepares it: updates on, four
// bytes kept free at the end of every list.
inline cmd_sendData_t requestSendData(uint32_t applyAlways = 0) {
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    sd.updData.cfg.applyAlways = applyAlways;
    sd.updData.cfg.reserve = 4;
    return sd;
}

// The record as the request being served (its head noted in the send
// context), inside one open level; the update entries leave when it closes.
inline uint32_t serveSetRequest(cmd_record_t *record, prop_settings_t *store, uint32_t clamp, uint32_t level,
                                uint32_t applyAlways = 0) {
    cmd_sendData_t sd = requestSendData(applyAlways);
    cmd_msgBegin(&sd, store);
    cmd_putBe32(sd.updData.requestHead, record->address);
    cmd_putBe16(sd.updData.requestHead + 4, record->code);
    cmd_putBe16(sd.updData.requestHead + 6, record->paramListLen);
    const uint32_t result = properties_handleSetRequest(record, store, clamp, level, &sd);
    properties_sendDataEnd(&sd);
    return result;
}
