// The network page's record and its address edit.
#include "gui/device_pages.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Converts the network record between host-order address words, octet arrays and display texts,
// and prepares one address for editing. GUI_networkFromIp splits the words into octets and then
// rebuilds the texts, while GUI_networkToIp joins the octets again and ignores the texts. The
// address edit works on its own copy, so nothing here writes an edited value back to the record.
void toOctets(uint32_t hostOrder, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(hostOrder >> (24 - 8 * i));
}

uint32_t fromOctets(const uint8_t in[4]) {
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}

void dotted(const uint8_t a[4], char *buf, size_t size) {
    std::snprintf(buf, size, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

} // namespace

void GUI_networkTexts(gui_network_t &net) {
    std::snprintf(net.modeText, sizeof net.modeText, "%s", net.mode != 0 ? "DHCP" : "Static");
    for (int i = 0; i < GUI_NET_ADDRESSES; ++i)
        dotted(net.address[i], net.addressText[i], sizeof net.addressText[i]);
    const uint8_t *m = net.mac;
    std::snprintf(net.macText, sizeof net.macText, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void GUI_networkFromIp(gui_network_t &net, const prop_ip_t &ip, const uint8_t mac[6]) {
    net.mode = ip.mode;
    // This order must match the GUI_NET_ indices read by GUI_networkToIp, or a round trip would
    // swap addresses.
    const uint32_t words[GUI_NET_ADDRESSES] = {ip.address, ip.netmask, ip.gateway, ip.dns1, ip.dns2};
    for (int i = 0; i < GUI_NET_ADDRESSES; ++i)
        toOctets(words[i], net.address[i]);
    // A null mac keeps the octets already in the record.
    if (mac != nullptr)
        std::memcpy(net.mac, mac, sizeof net.mac);
    GUI_networkTexts(net);
}

prop_ip_t GUI_networkToIp(const gui_network_t &net) {
    prop_ip_t ip{};
    ip.mode = net.mode != 0 ? 1 : 0;
    ip.address = fromOctets(net.address[GUI_NET_IP]);
    ip.netmask = fromOctets(net.address[GUI_NET_MASK]);
    ip.gateway = fromOctets(net.address[GUI_NET_GATEWAY]);
    ip.dns1 = fromOctets(net.address[GUI_NET_DNS1]);
    ip.dns2 = fromOctets(net.address[GUI_NET_DNS2]);
    return ip;
}

void GUI_networkToggleMode(gui_network_t &net) {
    net.mode = net.mode != 0 ? 0 : 1;
    GUI_networkTexts(net);
}

bool GUI_addressEditBegin(gui_addressEdit_t &edit, const gui_network_t &net, uint8_t field) {
    // field counts from 1, so field 1 copies address[0]; an out-of-range field leaves edit
    // untouched.
    if (field < 1 || field > GUI_NET_ADDRESSES)
        return false;
    edit.field = field;
    std::memcpy(edit.value, net.address[field - 1], sizeof edit.value);
    edit.octet = 0;
    return true;
}

void GUI_addressEditText(const gui_addressEdit_t &edit, char *buf, size_t size) {
    if (buf != nullptr && size > 0)
        dotted(edit.value, buf, size);
}
