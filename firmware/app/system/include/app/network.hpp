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

// The live configuration of the current interface; 0.
uint32_t network_readConfig(prop_ip_t *ip);
// DNS 1 and 2 from "/etc/resolv.conf": both 0 once the file opens, then the
// first two "nameserver " lines; unchanged when it does not open.
uint32_t network_readDns(prop_ip_t *ip);
// The default gateway from the running namespace's "/proc/net/route", else
// x.y.z.254 of the interface address, else 254.
uint32_t network_readGateway(prop_ip_t *ip, const char *interface);
// The same from a route table at routePath; interfaceAddress is the
// fallback's address (0: none).
uint32_t network_gatewayFromRouteFile(const std::string &routePath, uint32_t interfaceAddress);
// The DHCP flag from the interfaces file; unchanged when it does not open.
uint32_t network_readDhcpMode(prop_ip_t *ip, const char *interface);

// The interfaces file text for ip and interface.
std::string network_interfacesText(const prop_ip_t &ip, std::string_view interface);
// Writes the interfaces file (crash-safe) and prints it on standard output;
// 0, or 1024 after " error open file network settings\n ".
uint32_t network_writeInterfaces(const prop_ip_t *ip, const char *interface);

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
