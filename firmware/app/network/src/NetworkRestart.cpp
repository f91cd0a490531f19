// The DHCP client and the restart of networking.
#include "app/network_restart.hpp"

#include "hal/gpio.hpp"

#include <log/Log.hpp>
#include <utilities/CommandRunner.hpp>

#include <cerrno>
#include <cstring>

namespace {

// Chooses the network interface from a GPIO line and runs the DHCP client and the networking
// script through the shared command runner. A restart takes the name, releases DHCP on it and then
// runs the script. Failures are logged on the way, and the restart itself still returns 0.
constexpr int kModeChip = 3;
constexpr int kModeLine = 0;

// Interface names as the kernel allows them: 1 to 15 characters, no '/',
// no white space; and never an option for the program it is handed to.
bool plainInterfaceName(const std::string &name) {
    if (name.empty() || name.size() > 15 || name[0] == '-')
        return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and are refused here as well.
        if (c == '/' || c <= ' ' || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::string network_interface() {
    if (!gpio_isRequested(kModeChip, kModeLine)) {
        log_error(" could not get chip %d pin %d: fd = 0", kModeChip, kModeLine);
        return "br0";
    }
    // Cleared first so that the log below cannot show an error left by an earlier call.
    errno = 0;
    const int value = gpio_getPin(kModeChip, kModeLine);
    if (value < 0) {
        log_error(" %s: GetPin %d %d", std::strerror(errno), kModeChip, kModeLine);
        return "br0";
    }
    return value != 0 ? "br0" : "eth0";
}

int network_releaseDhcp(const std::string &interface) {
    if (!plainInterfaceName(interface)) {
        log_error("failed: dhcpcd -x: bad interface name");
        return 16;
    }
    const std::vector<std::string> argv = {"dhcpcd", "-x", interface};
    const orvex::CommandResult result = orvex::commandRunner().run(argv);
    // Only 127, a program that could not be started, counts as failure; dhcpcd ending with 1 still
    // gives 0.
    if (result.status == 127) {
        log_error("failed: %s", orvex::commandText(argv).c_str());
        return 1024;
    }
    const std::string first = result.output.substr(0, result.output.find('\n'));
    if (!first.empty())
        log_info("System: %s\n", first.c_str());
    return 0;
}

int network_runNetworkingScript() {
    const std::vector<std::string> argv = {"/etc/init.d/networking", "restart"};
    const orvex::CommandResult result = orvex::commandRunner().run(argv);
    if (!result.ok())
        log_error("failed: %s", orvex::commandText(argv).c_str());
    return 0;
}

int network_restart() {
    // The result is dropped, so the script runs even when the release failed.
    network_releaseDhcp(network_interface());
    return network_runNetworkingScript();
}
