// The MAC check of the start-up: the network interface carries the MAC the
// board MCU holds for the device.
#include "app/app_run.hpp"

#include "app/network.hpp"
#include "app/notify_net.hpp"
#include "mcu/vorn_mcu.hpp"

#include <log/Log.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/InterfaceMac.hpp>

#include <cstdio>
#include <vector>

namespace {

using Mac = orvex::MacAddress;
using orvex::interfaceMac;

// The board MCU's MAC; false for a failed read or six zero bytes, which
// never belong to a device.
bool readMcuMac(Mac &mac) {
    mac.fill(0);
    if (VORNMCU_get_mac(mac.data()) != 0)
        return false;
    return mac != Mac{};
}

bool run(const std::vector<std::string> &argv) {
    return orvex::commandRunner().run(argv).ok();
}

void reboot() {
    run({"reboot"});
}

void restartNetworking() {
    network_releaseDhcp(network_interface());
    run({"/etc/init.d/networking", "restart"});
}

} // namespace

void app_checkMac() {
    Mac mcu{};
    if (!readMcuMac(mcu)) {
        log_error("board MCU MAC address not readable: MAC check skipped");
        return;
    }
    if (interfaceMac(network_interface()) == mcu)
        return;
    log_error("Mac address mismatch");
    const std::string interface = network_interface();
    if (!run({"ip", "link", "set", "dev", interface, "down"})) {
        log_error("Error set link down");
        reboot();
        return;
    }
    char address[18];
    std::snprintf(address, sizeof address, "%02x:%02x:%02x:%02x:%02x:%02x", mcu[0], mcu[1], mcu[2], mcu[3], mcu[4],
                  mcu[5]);
    const std::vector<std::string> setAddress = {"ip", "link", "set", "dev", interface, "address", address};
    log_info("%s", orvex::commandText(setAddress).c_str());
    const bool addressSet = run(setAddress);
    if (!addressSet)
        log_error("Error set mac OS");
    if (!run({"ip", "link", "set", "dev", interface, "up"})) {
        log_error("Error set link up");
        restartNetworking();
        reboot();
        return;
    }
    restartNetworking();
    if (!addressSet)
        reboot();
}

void app_publishMac() {
    Mac mac{};
    if (!readMcuMac(mac))
        return;
    prop_notifyMac(mac.data());
}
