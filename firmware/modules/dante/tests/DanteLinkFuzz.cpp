// Everything the module sends is outside input: the bytes go through the
// frame assembler, the COBS decoder and the packet walk into every message
// reader, and are also read directly as a packet. The channel names go into
// a property model's binding (dante_fuzzNames: the recording stand-in here,
// an application's own in its build of this target) as the thread writes
// them. Nothing may be read outside its buffer.
#include "dante/DanteCobs.hpp"
#include "dante/DanteFrame.hpp"
#include "dante/DanteLink.hpp"
#include "dante/DanteRecords.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The binding the names go to (one per fuzz target).
DanteNames &dante_fuzzNames();

namespace {

// A channel's name into the binding, as the link writes a name the module
// reported: under the settings lock, only when it differs.
void takeName(void *context, const dante_channel_t &channel) {
    const uint32_t base = *static_cast<const bool *>(context) ? DANTE_RX_NAME_BASE : DANTE_TX_NAME_BASE;
    DanteNames &names = dante_fuzzNames();
    names.lockSettings();
    char current[33];
    const uint32_t address = base + channel.number - 1u;
    if (names.getName(address, current) && std::strncmp(current, channel.name, 32) != 0)
        names.setName(address, channel.name);
    names.unlockSettings();
}
void ignoreEntry(void *, uint16_t, const dante_channelTableEntry_t &) {}

void readMessage(const dante_packetView_t &packet, const dante_messageView_t &m) {
    static dante_deviceInfo_t deviceInfo;
    static dante_manufacturerInfo_t manufacturer;
    static dante_identity_t identity;
    static dante_clockState_t clock;
    static dante_networkStatus_t network;
    static dante_networkConfig_t config;
    static dante_interfaceInfo_t info;
    static dante_channelCounts_t counts;
    if (m.length >= 60) {
        dante_readDeviceInfo(&m, &deviceInfo);
        dante_readManufacturerInfo(&m, &manufacturer);
    }
    if (m.length >= 32) {
        dante_readIdentity(&m, &identity);
        dante_readNetworkStatus(&m, &network);
    }
    if (m.length >= 28) {
        dante_readClockState(&m, &clock);
        dante_readChannelCounts(&m, &counts);
    }
    if (m.length >= 40)
        dante_readNetworkConfig(&m, &config);
    if (m.length >= 52)
        dante_readInterfaceInfo(&m, &info);
    if (m.length >= 16) {
        bool rx = true;
        dante_readChannelList(&m, true, takeName, &rx);
        rx = false;
        dante_readChannelList(&m, false, takeName, &rx);
        dante_readChannelTable(&m, ignoreEntry, nullptr);
        dante_handleRxChannels(&packet, m.offset);
    }
    // Arrays and strings at offsets the message itself names.
    dante_arrayView_t array{};
    char text[256];
    for (uint32_t at = 8; at + 6 <= m.length; at += 2) {
        dante_pktArrayInit(&m, &array, dante_rd16(m.message + at), dante_rd16(m.message + at + 2),
                           dante_rd16(m.message + at + 4));
        dante_pktReadString(&m, dante_rd16(m.message + at), text, sizeof text - 1);
    }
}

void walk(const dante_packetView_t &packet) {
    dante_messageView_t m{};
    uint32_t offset = 0;
    for (int guard = 0; guard < 2000 && dante_pktReadHeader(&packet, &m, offset) == DANTE_OK; ++guard) {
        readMessage(packet, m);
        offset = m.offset + m.length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so that a read one byte too far is caught.
    std::vector<uint8_t> input(data, data + size);

    auto assembler = std::make_unique<dante_assembler_t>();
    dante_asmReset(assembler.get());
    auto raw = std::make_unique<uint8_t[]>(DANTE_MAX_RAW);
    for (size_t i = 0; i < input.size(); i += 4) {
        const size_t n = input.size() - i < 4 ? input.size() - i : 4;
        if (dante_asmFeed(assembler.get(), input.data() + i, n) != DANTE_ASM_COMPLETE)
            continue;
        dante_packetView_t packet{};
        if (dante_asmDecode(assembler.get(), raw.get(), &packet) == DANTE_FRAME_PACKET)
            walk(packet);
    }

    std::vector<uint8_t> asPacket(input);
    walk(dante_packetView_t{asPacket.data(), static_cast<uint32_t>(asPacket.size())});

    dante_cobsDecode(input.data(), input.size(), raw.get(), DANTE_MAX_RAW);

    // Any address the binding may be asked for, and a name of the input's
    // bytes (cut at 32 characters, terminated).
    if (input.size() >= 4) {
        const uint32_t address = dante_rd32(input.data());
        char name[33] = {};
        std::memcpy(name, input.data() + 4, std::min<size_t>(input.size() - 4, 32));
        DanteNames &names = dante_fuzzNames();
        char current[33];
        names.lockSettings();
        if (names.getName(address, current))
            names.setName(address, name);
        names.unlockSettings();
    }
    return 0;
}
