// One SET record served as the request processor serves it, for the tests and
// the benchmarks of the SET side.
#pragma once

#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "properties/testing/ParamList.hpp"

#include <command/cmd_helpers.hpp>

using prop::testing::requestSendData;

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
