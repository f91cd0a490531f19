#pragma once
// What the Dante module reports, as the link keeps it, and the readers that
// take each message apart. The readers are pure: they check every offset,
// size and count against the message and leave a field at zero (or stop)
// where the message does not hold it.
#include "dante/DantePacket.hpp"

#include <cstdint>

enum : uint16_t {
    DANTE_MAX_CHANNELS = 64, // channel records per direction
    DANTE_TEXT_LEN = 31,
    DANTE_FRIENDLY_LEN = 127,
    DANTE_DOMAIN_LEN = 255,
};

struct dante_deviceInfo_t { // 0x1000
    uint32_t words[2];
    char name[DANTE_TEXT_LEN + 1];
    uint32_t values[8];
    uint32_t last;
};

struct dante_manufacturerInfo_t { // 0x1001
    uint32_t words[6];
    uint8_t field[16];
    char names[3][DANTE_TEXT_LEN + 1];
};

struct dante_identity_t { // 0x1006
    uint16_t values[2];
    uint8_t deviceId[8];
    char deviceIdText[17];
    char name[DANTE_TEXT_LEN + 1];
    char friendlyName[DANTE_FRIENDLY_LEN + 1];
    char names[2][DANTE_TEXT_LEN + 1];
};

struct dante_clockState_t { // 0x1010, kept as received
    uint16_t length;
    uint8_t data[64];
};

struct dante_address_t {
    uint16_t family;
    uint32_t ip, netmask, gateway; // host order
};

struct dante_interface_t {
    uint16_t linkState;   // 1 or 2: link up
    uint16_t addressMode; // 1 link-local only, 2 and 3 DHCP, 4 static
    uint32_t linkSpeed;
    uint8_t mac[6];
    uint16_t addressCount;
    dante_address_t addresses[2];
};

struct dante_networkStatus_t { // 0x1100
    uint16_t interfaceCount;
    uint16_t dnsCount;
    uint32_t dns[2];
    uint16_t domainCount;
    dante_interface_t interfaces[2];
    char domains[2][DANTE_DOMAIN_LEN + 1];
};

struct dante_networkConfig_t { // 0x1101
    uint8_t flags;
    uint8_t byte16, byte17, byte18;
    uint32_t values[4];
    char text[DANTE_DOMAIN_LEN + 1];
};

struct dante_interfaceInfo_t { // 0x1203
    uint32_t values[3];
};

struct dante_channelCounts_t { // 0x1400
    uint32_t words[2];
    uint16_t value20;
    uint16_t rxCount;
    uint16_t txCount;
    uint8_t byte27;
};

struct dante_channel_t { // one entry of 0x1303 (Rx) or 0x1304 (Tx)
    uint16_t number;     // 1 to 64
    uint16_t count;      // channels in the message
    char text[DANTE_TEXT_LEN + 1];
    uint16_t info16a;
    uint32_t info32;
    uint16_t info16b;
    uint16_t fields[2];
    char name[DANTE_TEXT_LEN + 1];
    // Rx only
    uint16_t rxFields[2];
    char rxTexts[2][DANTE_TEXT_LEN + 1];
    uint16_t rxFields2[2];
};

struct dante_channelTableEntry_t { // 0x1307
    uint16_t values[2];
};

// ---- readers ----
// Each takes a message that passed dante_pktReadHeader and its opcode's
// minimum length (the dispatcher checks that), and fills out.

void dante_readDeviceInfo(const dante_messageView_t *m, dante_deviceInfo_t *out);
void dante_readManufacturerInfo(const dante_messageView_t *m, dante_manufacturerInfo_t *out);
void dante_readIdentity(const dante_messageView_t *m, dante_identity_t *out);
void dante_readClockState(const dante_messageView_t *m, dante_clockState_t *out);
void dante_readNetworkStatus(const dante_messageView_t *m, dante_networkStatus_t *out);
void dante_readNetworkConfig(const dante_messageView_t *m, dante_networkConfig_t *out);
void dante_readInterfaceInfo(const dante_messageView_t *m, dante_interfaceInfo_t *out);
void dante_readChannelCounts(const dante_messageView_t *m, dante_channelCounts_t *out);

// Channel lists: calls onEntry for every entry with a channel number of 1 to
// 64, in list order, until the list ends or an offset leaves the message
// (which ends the walk). Returns the number of entries delivered.
using dante_channelSink_t = void (*)(void *context, const dante_channel_t &channel);
int dante_readChannelList(const dante_messageView_t *m, bool rx, dante_channelSink_t onEntry, void *context);

// Channel table (0x1307): 8-byte entries in the payload; onEntry gets channel
// numbers of 1 to 64 only.
using dante_tableSink_t = void (*)(void *context, uint16_t channel, const dante_channelTableEntry_t &entry);
int dante_readChannelTable(const dante_messageView_t *m, dante_tableSink_t onEntry, void *context);
