#pragma once
// The network line of the screen: the IPv4 address of eth0 (GPIO chip 3,
// line 0 low) or br0.
#include <string>

namespace recovery {

class Gpio;

// "IP: %s            " with the address, or "Offline           ".
std::string rec_networkLine(const std::string &interface);
// The interface the board uses.
std::string rec_networkInterface(Gpio &gpio);

} // namespace recovery
