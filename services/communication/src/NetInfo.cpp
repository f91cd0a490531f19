/*
 * Asks the kernel which interface carries the default route, what address an interface has and
 * whether its link is up. linkState ties this together: it looks up the default interface until
 * one is found, then queries that interface's flags on each call. The remembered name and the
 * socket it reuses are guarded by m_mutex.
 */
#include "NetInfo.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/UniqueFd.hpp"

namespace comm {

namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteGateway = 0x0002; // RTF_GATEWAY

// A datagram socket for the interface requests.
class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    int fd() const { return m_fd.get(); }

private:
    orvex::UniqueFd m_fd;
};

// Refuses names of IFNAMSIZ characters or more; as the request is zeroed first, a shorter one
// keeps its terminating zero.
bool fillName(ifreq &req, const std::string &name) {
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    std::memset(&req, 0, sizeof(req));
    std::memcpy(req.ifr_name, name.data(), name.size());
    return true;
}

} // namespace

// Takes the first row that has destination and mask 0, is up and uses a gateway: flags 0003 pass,
// 0001 does not. The metric plays no part. Without such a row the name is empty.
std::string defaultRouteInterface(std::string_view routeTable) {
    std::istringstream in{std::string(routeTable)};
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (std::strtoul(dest.c_str(), nullptr, 16) != 0 || std::strtoul(mask.c_str(), nullptr, 16) != 0)
            continue;
        if ((f & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway))
            continue;
        return iface.substr(0, IFNAMSIZ - 1);
    }
    return {};
}

uint32_t NetInfo::findDefaultInterface(std::string &name) {
    name.clear();
    // The kernel's view of this network namespace, not a device file.
    std::ifstream file("/proc/net/route");
    if (!file) {
        log_error("netstat -rn failed");
        return kFailed;
    }
    std::stringstream text;
    text << file.rdbuf();
    // An empty name with kOk means that the table holds no default route, so callers must test
    // both.
    name = defaultRouteInterface(text.str());
    return kOk;
}

uint32_t NetInfo::interfaceAddress(const std::string &name, uint32_t &address) {
    address = 0;
    ifreq req;
    if (!fillName(req, name))
        return kFailed;
    Socket sock;
    if (sock.fd() < 0)
        return kFailed;
    req.ifr_addr.sa_family = AF_INET;
    if (::ioctl(sock.fd(), SIOCGIFADDR, &req) < 0)
        return kFailed;
    sockaddr_in sin;
    std::memcpy(&sin, &req.ifr_addr, sizeof(sin));
    address = ntohl(sin.sin_addr.s_addr);
    return kOk;
}

uint32_t NetInfo::interfaceUp(const std::string &name) {
    Socket sock;
    return interfaceUp(sock.fd(), name);
}

uint32_t NetInfo::interfaceUp(int fd, const std::string &name) {
    ifreq req;
    if (!fillName(req, name))
        return kFailed;
    if (fd < 0) {
        log_error("Socket failed. Errno = %d\n", errno);
        return kFailed;
    }
    if (::ioctl(fd, SIOCGIFFLAGS, &req) < 0) {
        log_error("Ioctl failed. Errno = %d\n", errno);
        return kFailed;
    }
    // Going through unsigned short avoids sign extension of the short ifr_flags. An interface that
    // is up but not running fails.
    unsigned flags = static_cast<unsigned short>(req.ifr_flags);
    return (flags & IFF_UP) && (flags & IFF_RUNNING) ? kOk : kFailed;
}

uint32_t NetInfo::linkState() {
    std::string name;
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        // A failed or empty lookup stores nothing, so the next call searches again.
        if (m_linkInterface.empty()) {
            if (findDefaultInterface(name) != kOk || name.empty())
                return kFailed;
            m_linkInterface = name;
        }
        // Name and descriptor are copied under the lock so that the ioctl can run without it; a
        // valid socket is not replaced here.
        name = m_linkInterface;
        // Asked for every reply: one socket serves all the requests instead
        // of a socket opened and closed around each.
        if (!m_socket)
            m_socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        fd = m_socket.get();
    }
    return interfaceUp(fd, name);
}

} // namespace comm
