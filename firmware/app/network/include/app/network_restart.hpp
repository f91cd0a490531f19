#pragma once
// Network configuration of the device application: the interface the device
// uses, the DHCP client and the restart of networking. The programs (dhcpcd,
// the networking script) run through the command runner as argument vectors.
#include <string>

// The interface the device uses: "br0" when GPIO chip 3 line 0 reads
// non-zero (bridge mode), "eth0" when it reads 0. A line without a handle
// logs " could not get chip %d pin %d: fd = 0", a failed read " %s: GetPin
// %d %d"; both give "br0".
std::string network_interface();

// Stops the DHCP client on the interface ("dhcpcd -x <interface>") and logs
// its first output line. 0, or 1024 ("failed: %s") when it cannot be run.
// An interface name that is not a plain interface name is refused (16).
int network_releaseDhcp(const std::string &interface);

// Runs the networking script alone ("/etc/init.d/networking restart"),
// logging "failed: %s" when it fails. Returns 0.
int network_runNetworkingScript();

// Releases DHCP on the current interface and restarts networking
// ("/etc/init.d/networking restart"). Returns 0.
int network_restart();
