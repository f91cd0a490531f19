#pragma once
// What the device and settings pages compute, apart from drawing: version
// texts, the network record with its address edit, and the rows of the
// network and Dante pages.
#include "gui/hardware_texts.hpp"
#include "properties/PropertyValues.hpp"
#include "utilities/Version.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- versions ----

// Size of a version field, terminator included.
constexpr size_t GUI_VERSION_FIELD = 25;

// Writes version into buf (GUI_VERSION_FIELD bytes): its text cut before the
// first "+" or "-", followed by " (build: %u)" when the build number is not 0.
// An unparsed (all zero) version gives "".
void GUI_formatVersion(char *buf, const Version &version);

// "Hardware IO" and "Hardware MAIN" texts of the versions page: gui/hardware_texts.hpp.

// /etc/fs-release parsed once per process ("" when unreadable or without a
// version); the "release" entry of the monitor's exchange folder read once
// per process and cut at its first line feed or carriage return.
const std::string &GUI_fileSystemText();
const std::string &GUI_releaseText();
// Forgets both (tests).
void GUI_resetOncePerProcessTexts();

// ---- network ----

enum : uint8_t {
    GUI_NET_IP = 0,
    GUI_NET_MASK,
    GUI_NET_GATEWAY,
    GUI_NET_DNS1,
    GUI_NET_DNS2,
    GUI_NET_ADDRESSES, // 5 addresses
};

// The network page's record: filled on its entry from the live
// configuration; mode toggles and address edits change only this record
// until "Apply".
struct gui_network_t {
    uint32_t mode = 0;                          // non-zero DHCP, 0 static
    uint8_t address[GUI_NET_ADDRESSES][4] = {}; // first octet first
    uint8_t mac[6] = {};
    char modeText[32] = {};
    char addressText[GUI_NET_ADDRESSES][32] = {};
    char macText[32] = {};
};

// Fills the record from an IP value (host order) and a MAC; writes the texts.
void GUI_networkFromIp(gui_network_t &net, const prop_ip_t &ip, const uint8_t mac[6]);
// The IP value "Apply" hands on (host order).
prop_ip_t GUI_networkToIp(const gui_network_t &net);
// Rewrites the value texts from the record.
void GUI_networkTexts(gui_network_t &net);
// Toggles DHCP and static.
void GUI_networkToggleMode(gui_network_t &net);

// The address being edited (the dial table moves the octet index and
// changes the octets; the network page copies the value in and out).
struct gui_addressEdit_t {
    uint8_t field = 1; // 1 .. 5: IP, subnet mask, gateway, DNS1, DNS2
    uint8_t value[4] = {};
    uint8_t octet = 0; // 0 .. 3, 4 is "OK"
};

// Starts editing field (1 .. 5) with a copy of its address; false for
// another field.
bool GUI_addressEditBegin(gui_addressEdit_t &edit, const gui_network_t &net, uint8_t field);
// The edited value as "%d.%d.%d.%d".
void GUI_addressEditText(const gui_addressEdit_t &edit, char *buf, size_t size);

// ---- row pages (network, Dante) ----

constexpr int GUI_VISIBLE_ROWS = 6;
constexpr int GUI_NETWORK_ROWS = 9; // Mode, five addresses, Mac address, Apply, Back
constexpr int GUI_DANTE_ROWS = 10;  // Mode, IP, mask, gateway, DNS, Mac, Link, Link speed, Domain, Back

// The first visible row for a cursor on a row (0 .. rows-1): rows scroll
// once the cursor is below the fifth row.
int GUI_firstVisibleRow(int cursor);

struct gui_row_t {
    const char *label;
    const char *value;
};
// Row row (0 .. GUI_NETWORK_ROWS-1) of the network page; {"", ""} beyond.
gui_row_t GUI_networkRow(const gui_network_t &net, int row);

struct dante_networkStatus_t;
// The Dante page's value texts, from the module's network status (interface
// 1, its first address, DNS server 1, the first domain).
struct gui_dante_t {
    char values[GUI_DANTE_ROWS][40] = {};
};
void GUI_danteFromStatus(gui_dante_t &dante, const dante_networkStatus_t &status);
gui_row_t GUI_danteRow(const gui_dante_t &dante, int row);
