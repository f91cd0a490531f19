// The live IPv4 configuration read back from the system, and the interfaces
// file written from a record.
#include "app/network_config.hpp"

#include "app/network_restart.hpp"

#include <log/Assert.hpp>
#include <log/Log.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/Path.hpp>
#include <utilities/UniqueFd.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace {

// Fills an IPv4 record from the running system and turns such a record back into an interfaces
// file. network_readConfig picks the interface name once and hands it to the socket requests, the
// gateway reader and the DHCP reader, and each step writes only its own fields of the record. The
// text files go through forEachLine, whose callback returns false to stop. The readers return 0
// even when a source is missing: the field then keeps its value or takes a fallback, and a
// non-zero result means a null argument.
constexpr size_t kMaxLine = 256;
constexpr const char *kInterfacesFile = "/etc/network/interfaces";

// One interface request (SIOCGIFADDR, SIOCGIFNETMASK): the IPv4 word in host
// order, or false when the request fails.
bool interfaceRequest(const char *interface, unsigned long request, uint32_t *out) {
    // A name that does not fit is refused, not cut, because a shortened name could match another
    // interface.
    if (interface == nullptr || std::strlen(interface) >= IFNAMSIZ)
        return false;
    orvex::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    ifreq req{};
    // req is zeroed and one byte is left free, so the name stays terminated.
    std::strncpy(req.ifr_name, interface, IFNAMSIZ - 1);
    req.ifr_addr.sa_family = AF_INET;
    if (::ioctl(fd.get(), request, &req) != 0)
        return false;
    sockaddr_in sin{};
    // Linux keeps the address and the netmask answer in the same union of ifreq, so ifr_addr
    // serves both requests.
    std::memcpy(&sin, &req.ifr_addr, sizeof sin);
    *out = ntohl(sin.sin_addr.s_addr);
    return true;
}

// Reads lines, keeping at most kMaxLine characters of each (the rest of an
// overlong line is skipped, never read as a line of its own).
template <typename F> bool forEachLine(const std::string &path, F &&f) {
    std::ifstream in(path);
    if (!in.is_open())
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMaxLine)
            line.resize(kMaxLine);
        if (!f(line))
            break;
    }
    // True says only that the file opened, even if it was empty or f stopped early; callers use it
    // to tell "no entry" from "no file".
    return true;
}

std::string dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr a{htonl(address)};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Splits at runs of blanks and tabs, so no field is ever empty. The views point into the caller's
// line and must not outlive it.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

} // namespace

bool network_sameIp(const network_ip_t &a, const network_ip_t &b) {
    return a.mode == b.mode && a.address == b.address && a.netmask == b.netmask && a.gateway == b.gateway &&
           a.dns1 == b.dns1 && a.dns2 == b.dns2;
}

uint32_t network_readDns(network_ip_t *ip) {
    if (ip == nullptr)
        return 16;
    std::vector<uint32_t> found;
    const bool opened = forEachLine(orvex::devicePath("/etc/resolv.conf"), [&](const std::string &line) {
        static constexpr std::string_view kKey = "nameserver ";
        if (line.compare(0, kKey.size(), kKey) != 0)
            return true;
        in_addr a{};
        const std::string rest = line.substr(kKey.size());
        found.push_back(::inet_aton(rest.c_str(), &a) != 0 ? ntohl(a.s_addr) : 0);
        return found.size() < 2;
    });
    if (!opened)
        return 0;
    ip->dns1 = found.size() > 0 ? found[0] : 0;
    ip->dns2 = found.size() > 1 ? found[1] : 0;
    return 0;
}

uint32_t network_gatewayFromRouteFile(const std::string &routePath, uint32_t interfaceAddress) {
    uint32_t gateway = 0;
    bool found = false;
    forEachLine(routePath, [&](const std::string &line) {
        const auto f = fields(line);
        // The columns are interface, destination and gateway; destination 00000000 marks the
        // default route. The interface column is not compared, so the first usable default route
        // of any interface wins. The heading line drops out here too, as its second field is a
        // word.
        if (f.size() < 3 || f[1] != "00000000")
            return true;
        // The kernel prints the word in network order as hex of the host's
        // integer: swap it into host order.
        const std::string text(f[2]);
        char *end = nullptr;
        errno = 0;
        const unsigned long raw = std::strtoul(text.c_str(), &end, 16);
        // The whole field must be a hex number of at most 32 bits; otherwise the search goes on
        // with the next line.
        if (errno != 0 || end == text.c_str() || *end != '\0' || raw > 0xFFFFFFFFul)
            return true;
        // On a little-endian host the text 0100000A is read as 0x0100000A and swapped to
        // 0x0A000001, which is 10.0.0.1.
        gateway = ntohl(uint32_t(raw));
        found = true;
        return false;
    });
    if (found)
        return gateway;
    return (interfaceAddress & 0xFFFFFF00u) | 254u;
}

uint32_t network_readGateway(network_ip_t *ip, const char *interface) {
    if (ip == nullptr)
        return 16;
    uint32_t address = 0;
    // The result can be ignored: a failed request leaves address at 0, which the fallback accepts.
    interfaceRequest(interface, SIOCGIFADDR, &address);
    // The running namespace's own table (not a file below the device root).
    ip->gateway = network_gatewayFromRouteFile("/proc/net/route", address);
    return 0;
}

uint32_t network_readDhcpMode(network_ip_t *ip, const char *interface) {
    if (ip == nullptr || interface == nullptr)
        return 16;
    // The match is literal from the first column, so an indented line or a doubled space does not
    // count as DHCP.
    const std::string wanted = std::string("iface ") + interface + " inet dhcp";
    uint8_t mode = 0;
    const bool opened = forEachLine(orvex::devicePath(kInterfacesFile), [&](const std::string &line) {
        if (line.compare(0, wanted.size(), wanted) == 0) {
            mode = 1;
            return false;
        }
        return true;
    });
    // A file that opens without a matching line sets static mode.
    if (opened)
        ip->mode = mode;
    return 0;
}

uint32_t network_readConfig(network_ip_t *ip) {
    if (ip == nullptr)
        return 16;
    // The string must stay alive for the whole function, since interface points into it.
    const std::string name = network_interface();
    const char *interface = name.c_str();
    uint32_t address = 0;
    ip->address = interfaceRequest(interface, SIOCGIFADDR, &address) ? address : 0;
    network_readGateway(ip, interface);
    uint32_t netmask = 0;
    if (interfaceRequest(interface, SIOCGIFNETMASK, &netmask))
        ip->netmask = netmask;
    network_readDns(ip);
    network_readDhcpMode(ip, interface);
    return 0;
}

std::string network_interfacesText(const network_ip_t &ip, std::string_view interface) {
    std::ostringstream out;
    out << "# The loopback interface\n"
        << "auto lo\n"
        << "iface lo inet loopback\n"
        << "\n"
        << "# Wired or wireless interfaces\n"
        << "auto " << interface << "\n";
    if (ip.mode != 0) {
        // This wording must stay equal to the prefix network_readDhcpMode looks for, or a written
        // DHCP setting would read back as static.
        out << "iface " << interface << " inet dhcp\n";
        return out.str();
    }
    out << "iface " << interface << " inet static\n"
        << "        address " << dotted(ip.address) << "\n"
        << "        netmask " << dotted(ip.netmask) << "\n"
        << "        gateway " << dotted(ip.gateway) << "\n"
        << "        dns-nameservers " << dotted(ip.dns1) << " ";
    if (ip.dns2 != 0)
        out << dotted(ip.dns2);
    out << "\n";
    return out.str();
}

uint32_t network_writeInterfaces(const network_ip_t *ip, const char *interface) {
    // Both pointers are checked before returning, so two nulls give two reports.
    bool bad = false;
    if (ip == nullptr) {
        lib_assertFailed("pIpVal != PNULL", __FILE__, __LINE__);
        bad = true;
    }
    if (interface == nullptr) {
        lib_assertFailed("pItf != PNULL", __FILE__, __LINE__);
        bad = true;
    }
    if (bad)
        return 1024;
    const std::string text = network_interfacesText(*ip, interface);
    const std::string path = orvex::devicePath(kInterfacesFile);
    if (Path(path, Path::type_e::file).write(text, Path::folders_e::mustExist) != 0) {
        log_error(" error open file network settings\n ");
        return 1024;
    }
    // The printout the system's "cat" gave.
    std::cout << text << std::flush;
    return 0;
}
