// Required access levels of the properties of a model (each has its own table).
//
// A change is allowed when the caller's level is at least the required level;
// otherwise the caller answers 128 and changes nothing. GET is not subject to it.
#pragma once

#include <command/cmd_types.hpp>

/// The lowest caller level that may change the property (10, 40, 50, 0 or
/// 0xFFFF for static properties), carried in a 32-bit result.
uint32_t properties_getAccessLevel(cmd_code_e code, prop_address_t address);

/// The access rule every SET caller applies.
constexpr bool properties_accessAllowed(uint32_t callerLevel, uint32_t requiredLevel) {
    return callerLevel >= requiredLevel;
}
