// The rows of the network and Dante pages.
#include "dante/DanteRecords.hpp"
#include "gui/device_pages.hpp"

#include <algorithm>
#include <cstdio>

namespace {

// Supplies label and value texts for the row pages, without touching the screen. The network rows
// point into the caller's record, and the Dante rows point into texts that GUI_danteFromStatus has
// formatted beforehand. The returned pointers therefore stay useful only as long as that record
// does.
const char *const kNetworkLabels[GUI_NETWORK_ROWS] = {
    "Mode", "IP address", "Subnet mask", "Gateway", "DNS1", "DNS2", "Mac address", "Apply", "Back",
};
const char *const kDanteLabels[GUI_DANTE_ROWS] = {
    "Mode       ", "IP address ", "Subnet mask", "Gateway    ", "DNS address",
    "Mac address", "Link       ", "Link speed ", "Domain     ", "Back       ",
};

// The highest byte comes first: 0xC0A8010A gives 192.168.1.10.
void dotted(uint32_t hostOrder, char *buf, size_t size) {
    std::snprintf(buf, size, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF, (hostOrder >> 8) & 0xFF,
                  hostOrder & 0xFF);
}

const char *danteMode(uint16_t mode) {
    switch (mode) {
    case 1:
        return "Linklocal only";
    case 2:
    case 3:
        return "DHCP";
    case 4:
        return "Static";
    default:
        return "";
    }
}

} // namespace

// Up to cursor 5 the list stays at the top; beyond that the selected row stays at visible index 5.
// Cursor 6 gives 1 and cursor 8 gives 3.
int GUI_firstVisibleRow(int cursor) {
    return cursor > 4 ? cursor - 5 : 0;
}

gui_row_t GUI_networkRow(const gui_network_t &net, int row) {
    // An empty row lets a caller fill its visible rows past the end of the list.
    if (row < 0 || row >= GUI_NETWORK_ROWS)
        return {"", ""};
    if (row == 0)
        return {kNetworkLabels[0], net.modeText};
    if (row <= GUI_NET_ADDRESSES)
        return {kNetworkLabels[row], net.addressText[row - 1]};
    if (row == 6)
        return {kNetworkLabels[6], net.macText};
    return {kNetworkLabels[row], ""};
}

void GUI_danteFromStatus(gui_dante_t &dante, const dante_networkStatus_t &status) {
    // Only the first interface, its first address and the first DNS entry are shown.
    const dante_interface_t &itf = status.interfaces[0];
    const dante_address_t &address = itf.addresses[0];
    auto &v = dante.values;
    std::snprintf(v[0], sizeof v[0], "%s", danteMode(itf.addressMode));
    dotted(address.ip, v[1], sizeof v[1]);
    dotted(address.netmask, v[2], sizeof v[2]);
    dotted(address.gateway, v[3], sizeof v[3]);
    dotted(status.dns[0], v[4], sizeof v[4]);
    const uint8_t *m = itf.mac;
    std::snprintf(v[5], sizeof v[5], "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    std::snprintf(v[6], sizeof v[6], "%s", itf.linkState == 1 || itf.linkState == 2 ? "Up" : "Down");
    std::snprintf(v[7], sizeof v[7], "%d", static_cast<int>(itf.linkSpeed));
    // The domain is at most 255 characters; the value box shows what fits.
    std::snprintf(v[8], sizeof v[8], "%.39s", status.domains[0][0] != '\0' ? status.domains[0] : "No domain");
    std::snprintf(v[9], sizeof v[9], "%s", "Back");
}

gui_row_t GUI_danteRow(const gui_dante_t &dante, int row) {
    if (row < 0 || row >= GUI_DANTE_ROWS)
        return {"", ""};
    // The order of the values written above must match the order of the labels.
    return {kDanteLabels[row], dante.values[row]};
}
