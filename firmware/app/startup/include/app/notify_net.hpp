#pragma once
// Announcements of the device's network identity: the MAC (code 3) and the
// IP settings (code 4), each through its SET worker at address 0 with the
// internal access level in a fresh send context, which announces the change.
#include "properties/PropertyValues.hpp"

#include <cstdint>

// 0, or 128 when the access level of MAC does not allow it.
uint32_t prop_notifyMac(const uint8_t mac[6]);

// Runs the IP SET worker (no clamping): a value that differs from the stored
// one is applied to the network and announced. 0, 128 or the worker's flags.
uint32_t prop_notifyIp(const prop_ip_t *ip);
