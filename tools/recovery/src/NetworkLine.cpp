/*
 * Picks the network interface from a GPIO level and makes a display line with its IPv4 address, or
 * an offline text when any step fails.
 */
#include "recovery/NetworkLine.hpp"

#include "recovery/Gpio.hpp"
#include "utilities/UniqueFd.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace recovery {

std::string rec_networkInterface(Gpio &gpio) {
    return gpio.get(3, 0) == 0 ? "eth0" : "br0";
}

std::string rec_networkLine(const std::string &interface) {
    const std::string offline = "Offline           ";
    orvex::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The name must leave room for its terminating zero: the request is zeroed and only the
    // characters are copied in, so IFNAMSIZ - 1 is the longest that fits.
    if (!sock.valid() || interface.size() >= IFNAMSIZ)
        return offline;
    ifreq request{};
    std::memcpy(request.ifr_name, interface.c_str(), interface.size());
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(sock.get(), SIOCGIFADDR, &request) != 0)
        return offline;
    char text[INET_ADDRSTRLEN] = {};
    const auto *address = reinterpret_cast<const sockaddr_in *>(&request.ifr_addr);
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        return offline;
    return std::string("IP: ") + text + "            ";
}

} // namespace recovery
