#pragma once
// Shared between the request sources of the voice file player (Requests.cpp,
// PathPolicy.cpp, Status.cpp).
#include "voicefileplayer/Properties.hpp"

#include <command/cmd_sendData.hpp>

namespace vfp {

/// The SET worker every property shares: access, decode (or the given value),
/// per-code rules, check or clamp, store, publish. 0 or failure flags.
uint32_t setWorker(const cmd_record_t *rec, const void *given, bool clamp, uint16_t level, cmd_sendData_t *sd);

/// The property printer of the status records (debug log): address and code,
/// then one line per field.
void printStatus(const prop::ValueType &type, prop_address_t address, const void *value);

const prop::ValueType &eventType(); // Properties.cpp

} // namespace vfp
