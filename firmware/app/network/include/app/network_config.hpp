#pragma once
// The device's IPv4 configuration as the operating system holds it: read
// back from the interface, the route table, "/etc/resolv.conf" and the
// interfaces file "/etc/network/interfaces", and that file written from a
// record. The record is every model's and every application's own IP value
// in one plain form; the applications' property records convert to it.
//
// Addresses are IPv4 words in host order (first octet in the top byte).
#include <cstdint>
#include <string>
#include <string_view>

struct network_ip_t {
    uint8_t mode = 0; // 1: DHCP, 0: static
    uint32_t address = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t dns1 = 0;
    uint32_t dns2 = 0;
};

/// Every field the same.
bool network_sameIp(const network_ip_t &a, const network_ip_t &b);

/// The live configuration of the current interface (network_interface()):
/// address (0 when the interface has none), netmask (unchanged when it
/// cannot be read), gateway, DNS servers and DHCP flag; 0 (16 for null).
uint32_t network_readConfig(network_ip_t *ip);
/// DNS 1 and 2 from "/etc/resolv.conf": both 0 once the file opens, then the
/// first two "nameserver " lines; unchanged when it does not open.
uint32_t network_readDns(network_ip_t *ip);
/// The default gateway from the running namespace's "/proc/net/route", else
/// x.y.z.254 of the interface address, else 254.
uint32_t network_readGateway(network_ip_t *ip, const char *interface);
/// The same from a route table at routePath; interfaceAddress is the
/// fallback's address (0: none).
uint32_t network_gatewayFromRouteFile(const std::string &routePath, uint32_t interfaceAddress);
/// The DHCP flag from the interfaces file (a line starting "iface <interface>
/// inet dhcp"); unchanged when the file does not open.
uint32_t network_readDhcpMode(network_ip_t *ip, const char *interface);

/// The interfaces file text for ip and interface.
std::string network_interfacesText(const network_ip_t &ip, std::string_view interface);
/// Writes the interfaces file (crash-safe; its folder must exist) and prints
/// it on standard output; 0, or 1024 after " error open file network
/// settings\n ".
uint32_t network_writeInterfaces(const network_ip_t *ip, const char *interface);
