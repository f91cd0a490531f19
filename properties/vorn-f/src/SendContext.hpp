// What the SET side reads from a send context besides the update message.
// Private to this library.
#pragma once

#include "properties/SendData.hpp"

namespace prop {

/// applyAlways: every setter applies the value even when it does not change.
bool applyAlways(const cmd_sendData_t *sendData);

/// True when the record's head (address, code, list length as on the wire)
/// equals the head of the request being served.
bool isRequestRecord(const cmd_record_t *record, const cmd_sendData_t *sendData);

} // namespace prop
