// Group names that VOLUME and MUTE requests may carry in place of an address.
#pragma once

#include <command/cmd_types.hpp>

#include <cstdint>

struct prop_addressList_t {
    prop_address_t addresses[32];
    uint16_t count;
};

/// Expands a group name ("ALL_ZONES", "ALL_DANTE_IN", "ALL_ANALOG_IN",
/// "ALL_OS_IN") into the VOLUME addresses of its channels: 0, or 16 with an
/// empty list for any other text.
uint32_t properties_groupSelector(const char *text, prop_addressList_t *list);
