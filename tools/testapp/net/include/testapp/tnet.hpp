#pragma once
// The network settings of the test application: the IP property (code 4)
// written to the system's interfaces file, networking restarted after a
// change, and the thread "Handle ip", which keeps the property in step with
// what DHCP gave the interface and makes sure, once after start-up, that a
// static configuration is really in the interfaces file.
//
// The interface is network_interface() ("eth0" with the Dante module
// fitted, else "br0"); addresses are in host order, first octet in the top
// byte. Reading and writing go through the application network library
// (app/network_config.hpp); the programs run through the command runner.
#include "testapp/tprop_set.hpp"

#include <cstdint>

struct Thread;

/// The IP record: DHCP flag, then address, netmask, gateway, DNS 1, DNS 2.
using tnet_ip_t = tcmd_ip_t;

/// The delay between a changed IP property and the networking restart.
inline constexpr uint32_t TNET_RESTART_DELAY_MS = 3000;
/// The period of "Handle ip".
inline constexpr uint32_t TNET_PERIOD_MS = 2000;

/// The IP property writer. While the settings are ready and value differs
/// from stored in any field, the interfaces file is written for the current
/// interface (1024 when that fails: nothing is stored) and networking is
/// restarted 3000 ms later from a detached thread. Then value is stored and
/// the save scheduled; 0.
uint32_t tnet_applySettings(tnet_ip_t *stored, const tnet_ip_t *value);
/// The same in the form of the hardware-apply table.
uint32_t tnet_applyIp(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);

/// Fills record from the running system: address (0 when the interface has
/// none), netmask (unchanged when unreadable), gateway, DNS servers, DHCP flag.
uint32_t tnet_readCurrent(tnet_ip_t *record);
/// Sets the DHCP flag from the interfaces file; unchanged when unreadable.
uint32_t tnet_readDhcpFlag(tnet_ip_t *record, const char *interface);
/// Writes the interfaces file (crash-safe) and prints it; 0 or 1024.
uint32_t tnet_writeInterfaces(const tnet_ip_t *record, const char *interface);
/// Runs "/etc/init.d/networking restart" (its exit status is ignored).
void tnet_restartNetworking();

/// One pass of "Handle ip". staticPending: the start-up check of a static
/// configuration is still to be done (cleared once done).
void tnet_ipPass(bool &staticPending);

/// Body of "Handle ip": a pass every 2 s on the process clock.
void *tnet_thread(Thread *thread);
