#pragma once
// Network configuration: the live IP configuration read back from the
// operating system, the interfaces file "/etc/network/interfaces" written
// from the IP property, and the thread "Handle ip", which publishes a
// configuration DHCP produced and applies a stored static one once.
//
// Addresses are IPv4 words in host order (first octet in the top byte).
#include "properties/PropertyValues.hpp"

#include <cstdint>
#include <string>
#include <string_view>

struct Thread;

// What the network code needs of the device application, installed at
// start-up (network_setAppHooks): releasing DHCP and restarting networking,
// publishing an IP value (IP SET worker, which applies a changed value
// through prop_setIp) and re-announcing the meter destinations. A missing
// hook is logged and skipped.
struct network_appHooks_t {
    uint32_t (*releaseDhcp)(const char *interface) = nullptr; // "dhcpcd -x <interface>"
    uint32_t (*restart)() = nullptr;                          // release, then the networking script
    uint32_t (*notifyIp)(prop_ip_t *ip) = nullptr;            // prop_notifyIp
    uint32_t (*notifySubscriptionSettings)() = nullptr;       // prop_notifySubscriptionSettings
};
void network_setAppHooks(const network_appHooks_t &hooks);
const network_appHooks_t &network_appHooks();

// The networking script as the restart runs it.
inline constexpr const char *kNetworkingScript = "/etc/init.d/networking";

// The interface (network_interface), the DHCP release and the networking
// restart live in the application's network library.
#include "app/network_restart.hpp"

// Reading the live configuration and writing the interfaces file are the
// network library's; the IP property's record goes through it field by field.
#include "app/network_config.hpp"

inline network_ip_t network_ipOf(const prop_ip_t &ip) {
    return {ip.mode, ip.address, ip.netmask, ip.gateway, ip.dns1, ip.dns2};
}
inline void network_ipInto(const network_ip_t &from, prop_ip_t *to) {
    *to = {from.mode, from.address, from.netmask, from.gateway, from.dns1, from.dns2};
}
// Runs a reader of the network library on the IP property's record.
template <typename Read> uint32_t network_readInto(prop_ip_t *ip, Read &&read) {
    if (ip == nullptr)
        return read(nullptr);
    network_ip_t n = network_ipOf(*ip);
    const uint32_t r = read(&n);
    network_ipInto(n, ip);
    return r;
}

// The live configuration of the current interface; 0.
inline uint32_t network_readConfig(prop_ip_t *ip) {
    return network_readInto(ip, [](network_ip_t *n) { return network_readConfig(n); });
}
// DNS 1 and 2 from "/etc/resolv.conf".
inline uint32_t network_readDns(prop_ip_t *ip) {
    return network_readInto(ip, [](network_ip_t *n) { return network_readDns(n); });
}
// The default gateway of the interface.
inline uint32_t network_readGateway(prop_ip_t *ip, const char *interface) {
    return network_readInto(ip, [interface](network_ip_t *n) { return network_readGateway(n, interface); });
}
// The DHCP flag from the interfaces file; unchanged when it does not open.
inline uint32_t network_readDhcpMode(prop_ip_t *ip, const char *interface) {
    return network_readInto(ip, [interface](network_ip_t *n) { return network_readDhcpMode(n, interface); });
}
// The interfaces file text for ip and interface.
inline std::string network_interfacesText(const prop_ip_t &ip, std::string_view interface) {
    return network_interfacesText(network_ipOf(ip), interface);
}
// Writes the interfaces file (crash-safe) and prints it on standard output;
// 0, or 1024 after " error open file network settings\n ".
inline uint32_t network_writeInterfaces(const prop_ip_t *ip, const char *interface) {
    if (ip == nullptr)
        return network_writeInterfaces(static_cast<const network_ip_t *>(nullptr), interface);
    const network_ip_t n = network_ipOf(*ip);
    return network_writeInterfaces(&n, interface);
}

// Start-up step 27: starts "Handle ip"; 0, or -1 after "thrdHandleIp
// creation failure" (the caller ends the start-up: "Can not start network
// thread\n"). The exit handler stops it.
int network_startIpThread();
void network_stopIpThread();

// Body of "Handle ip" (start-up step 27): every 2 s compares the live
// configuration with the stored IP value.
void *network_ipThread(Thread *thread);
// One pass of the thread (the settings mutex is taken inside). firstPass
// is cleared once a static value has been seen or applied.
void network_ipPass(bool &firstPass);
