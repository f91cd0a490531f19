#pragma once
// The hardware address of a network interface, as the kernel reports it.
#include <array>
#include <cstdint>
#include <string>

namespace orvex {

using MacAddress = std::array<uint8_t, 6>;

/// The interface's hardware address; six zero bytes when it cannot be read.
/// At most 15 characters of the name are used.
MacAddress interfaceMac(const std::string &interface);

} // namespace orvex
