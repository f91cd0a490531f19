#pragma once
// The few things the SET side reads or does on a send context, in one place.

#include "properties/PropertyStore.hpp"

#include <command/cmd_types.hpp>

#include <cstdint>

struct cmd_sendData_t;

namespace vornf::set {

// applyAlways: every setter applies the value even when it does not change.
bool applyAlways(const cmd_sendData_t *sendData);

// True when the record's head (address, code, list length as on the wire)
// equals the head of the request being served.
bool isRequestRecord(const cmd_record_t *record, const cmd_sendData_t *sendData);

// Opens one level of the update message on the send data (cmd_msgBegin) and
// closes it (properties_sendDataEnd).
void beginLevel(cmd_sendData_t *sendData, prop_settings_t *pSettings);
void endLevel(cmd_sendData_t *sendData);

// Appends an answer entry (properties_sendDataAppend).
uint32_t appendEntry(cmd_sendData_t *sendData, cmd_record_t *record);

} // namespace vornf::set
