/*
 * Asks the kernel for the hardware address of a named network interface and returns all zeros if
 * that fails.
 */
#include "utilities/InterfaceMac.hpp"

#include "utilities/UniqueFd.hpp"

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace orvex {

MacAddress interfaceMac(const std::string &interface) {
    MacAddress mac{};
    // The socket only gives the ioctl a descriptor to work on; nothing is sent.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return mac;
    struct ifreq request {};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interface.c_str());
    if (::ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0)
        return mac;
    std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    return mac;
}

} // namespace orvex
