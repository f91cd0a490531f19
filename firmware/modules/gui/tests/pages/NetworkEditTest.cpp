// The network page's record and address edit.
#include "gui/device_pages.hpp"

#include "dante/DanteRecords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Checks the conversions between address settings, the network page's record and the row texts,
// the start of an address edit, and the rows made from a Dante module's status. sample() builds a
// static record from fixed addresses and a MAC, and the tests that need a network record each take
// a fresh one from it. The Dante test fills a status by hand instead and converts it again after
// each change.
gui_network_t sample() {
    prop_ip_t ip{};
    ip.mode = 0;
    ip.address = 0xC0A80164; // 192.168.1.100
    ip.netmask = 0xFFFFFF00;
    ip.gateway = 0xC0A80101;
    ip.dns1 = 0x08080808;
    ip.dns2 = 0x01010101;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
    gui_network_t net;
    GUI_networkFromIp(net, ip, mac);
    return net;
}
} // namespace

TEST(NetworkRecord, TextsAndRoundTrip) {
    gui_network_t net = sample();
    EXPECT_STREQ(net.modeText, "Static");
    EXPECT_STREQ(net.addressText[GUI_NET_IP], "192.168.1.100");
    EXPECT_STREQ(net.addressText[GUI_NET_MASK], "255.255.255.0");
    EXPECT_STREQ(net.addressText[GUI_NET_DNS2], "1.1.1.1");
    EXPECT_STREQ(net.macText, "00:1A:2B:3C:4D:FE");
    // 0xC0A80164 carries the first octet in its highest byte, 0xC0 = 192, and the record's octet
    // array must begin with that byte.
    EXPECT_EQ(net.address[GUI_NET_IP][0], 192) << "first octet first";

    GUI_networkToggleMode(net);
    EXPECT_STREQ(net.modeText, "DHCP");
    // Toggling changes the mode alone: the way back must give mode 1 with all five addresses as
    // sample() set them.
    const prop_ip_t ip = GUI_networkToIp(net);
    EXPECT_EQ(ip.mode, 1);
    EXPECT_EQ(ip.address, 0xC0A80164u);
    EXPECT_EQ(ip.netmask, 0xFFFFFF00u);
    EXPECT_EQ(ip.gateway, 0xC0A80101u);
    EXPECT_EQ(ip.dns1, 0x08080808u);
    EXPECT_EQ(ip.dns2, 0x01010101u);
}

TEST(AddressEdit, OnlyTheFiveAddressesAreEditable) {
    gui_network_t net = sample();
    gui_addressEdit_t edit;
    EXPECT_FALSE(GUI_addressEditBegin(edit, net, 0));
    EXPECT_FALSE(GUI_addressEditBegin(edit, net, 6)) << "the MAC row is not editable";
    ASSERT_TRUE(GUI_addressEditBegin(edit, net, 1));
    EXPECT_EQ(edit.octet, 0);
    char text[32];
    GUI_addressEditText(edit, text, sizeof text);
    EXPECT_STREQ(text, "192.168.1.100");
}

TEST(RowPages, VisibleRowsAndNetworkRows) {
    // Cursors 0 to 5 leave row 0 at the top. From 6 on the window follows with the cursor as its
    // sixth row, so cursor 8 gives 8 - 5 = 3.
    const int firsts[] = {0, 0, 0, 0, 0, 0, 1, 2, 3};
    for (int cursor = 0; cursor < 9; ++cursor)
        EXPECT_EQ(GUI_firstVisibleRow(cursor), firsts[cursor]) << cursor;
    const gui_network_t net = sample();
    EXPECT_STREQ(GUI_networkRow(net, 0).value, "Static");
    EXPECT_STREQ(GUI_networkRow(net, 3).label, "Gateway");
    EXPECT_STREQ(GUI_networkRow(net, 3).value, "192.168.1.1");
    EXPECT_STREQ(GUI_networkRow(net, 6).value, "00:1A:2B:3C:4D:FE");
    EXPECT_STREQ(GUI_networkRow(net, 7).label, "Apply");
    EXPECT_STREQ(GUI_networkRow(net, 8).value, "");
    EXPECT_STREQ(GUI_networkRow(net, 9).label, "") << "past the last row";
}

TEST(RowPages, DanteRowsFromTheModulesStatus) {
    dante_networkStatus_t status{};
    dante_interface_t &itf = status.interfaces[0];
    itf.linkSpeed = 1000;
    itf.addresses[0] = {2, 0xA9FE0A0B, 0xFFFF0000, 0};
    status.dns[0] = 0x0A000001;
    const uint8_t mac[6] = {0x00, 0x1D, 0xC1, 0x01, 0x02, 0x0A};
    std::copy(mac, mac + 6, itf.mac);
    // Modes 2 and 3 share one text and the unknown mode 9 gives an empty one. Link states 1 and 2
    // count as up, 0 and 3 as down.
    const struct {
        uint16_t mode, link;
        const char *modeText, *linkText;
    } cases[] = {{1, 1, "Linklocal only", "Up"},
                 {2, 2, "DHCP", "Up"},
                 {3, 0, "DHCP", "Down"},
                 {4, 3, "Static", "Down"},
                 {9, 0, "", "Down"}};
    for (const auto &c : cases) {
        itf.addressMode = c.mode;
        itf.linkState = c.link;
        gui_dante_t dante;
        GUI_danteFromStatus(dante, status);
        EXPECT_STREQ(GUI_danteRow(dante, 0).value, c.modeText) << c.mode;
        EXPECT_STREQ(GUI_danteRow(dante, 6).value, c.linkText) << c.link;
    }
    gui_dante_t dante;
    GUI_danteFromStatus(dante, status);
    EXPECT_STREQ(GUI_danteRow(dante, 1).value, "169.254.10.11");
    EXPECT_STREQ(GUI_danteRow(dante, 4).value, "10.0.0.1");
    EXPECT_STREQ(GUI_danteRow(dante, 5).value, "00:1D:C1:01:02:0A");
    EXPECT_STREQ(GUI_danteRow(dante, 7).value, "1000");
    EXPECT_STREQ(GUI_danteRow(dante, 8).value, "No domain");
    EXPECT_STREQ(GUI_danteRow(dante, 9).label, "Back       ");
    // The last byte keeps its zero from status{}, so the domain stays a terminated string; the row
    // then shows only its first 39 characters.
    std::fill(std::begin(status.domains[0]), std::end(status.domains[0]) - 1, 'd'); // 255 characters
    GUI_danteFromStatus(dante, status);
    EXPECT_EQ(std::string(GUI_danteRow(dante, 8).value), std::string(39, 'd'));
}
