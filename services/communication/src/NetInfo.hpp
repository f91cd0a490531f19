#pragma once
// What the service needs to know about the network it serves: the interface
// of the default route, whether its link is up, and its IPv4 address. The
// routing table is read from /proc/net/route of the network namespace the
// service runs in (no external program is run).
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "utilities/UniqueFd.hpp"

namespace comm {

// The interface of the first default route (destination 0, mask 0, flags up
// and gateway) of a routing table in the form of /proc/net/route; "" when
// the table has none. Interface names are cut to 15 characters.
std::string defaultRouteInterface(std::string_view routeTable);

class NetInfo {
public:
    static constexpr uint32_t kOk = 0;
    static constexpr uint32_t kFailed = 1024;

    // Reads the routing table; kFailed when it cannot be read.
    static uint32_t findDefaultInterface(std::string &name);
    // kOk with the address in host order, or kFailed with 0.
    static uint32_t interfaceAddress(const std::string &name, uint32_t &address);
    // kOk when the interface is up and running.
    static uint32_t interfaceUp(const std::string &name);

    // Link state of the default-route interface; the name is found once and kept.
    // Safe to call from any thread.
    uint32_t linkState();

private:
    // The same through an open datagram socket.
    static uint32_t interfaceUp(int fd, const std::string &name);

    std::mutex m_mutex;
    std::string m_linkInterface;
    orvex::UniqueFd m_socket; // for the link requests, opened by the first
};

} // namespace comm
