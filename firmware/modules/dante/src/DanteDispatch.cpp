// The messages of the module: each packet's messages walked, matched with
// the outstanding request by sequence, and stored by the table of handlers
// (opcode, minimum length, the start-up step it completes). Runs in the
// "Dante" thread with the receive mutex held; records go into the state
// under the state mutex.
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "dante/DanteRecords.hpp"

namespace dante {

namespace {

struct Handler {
    uint16_t opcode;
    uint16_t minLength;
    int8_t initBit; // -1: none
    void (*handle)(const dante_messageView_t &m, bool notification);
};

// Stores the record a reader takes out of a message into its field of the state.
template <typename T, void (*Read)(const dante_messageView_t *, T *), T DanteState::*Field>
void storeRecord(const dante_messageView_t &m, bool) {
    T record;
    Read(&m, &record);
    Lock lock(&g_state.stateMutex);
    g_state.*Field = record;
}

void storeIdentity(const dante_messageView_t &m, bool notification) {
    storeRecord<dante_identity_t, dante_readIdentity, &DanteState::identity>(m, notification);
    Lock lock(&g_state.stateMutex);
    if (notification && g_state.names != nullptr && g_state.names->appRunning())
        g_state.friendlyPending = true;
}

void storeInterfaceState(const dante_messageView_t &m, bool) {
    const uint16_t value = dante_rd16(m.message + 12);
    Lock lock(&g_state.stateMutex);
    g_state.interfaceState = value;
    g_state.initBits |= 0x10;
    if ((value & 0xFF) == 0)
        g_state.initBits &= static_cast<uint8_t>(~0x20);
    else
        g_state.initBits |= 0x20;
}

struct ChannelSink {
    bool rx;
    bool takeNames;
};

void storeChannel(void *context, const dante_channel_t &channel) {
    const auto *sink = static_cast<const ChannelSink *>(context);
    const unsigned index = channel.number - 1u; // the reader delivers 1 to 64 only
    Lock lock(&g_state.stateMutex);
    (sink->rx ? g_state.rx : g_state.txChannels)[index] = channel;
    if (sink->takeNames)
        (sink->rx ? g_state.rxNamePending : g_state.txNamePending) |= uint64_t(1) << index;
}

} // namespace

void storeChannels(const dante_messageView_t &m, bool rx) {
    const bool running = g_state.names != nullptr && g_state.names->appRunning();
    ChannelSink sink{rx, running};
    dante_readChannelList(&m, rx, storeChannel, &sink);
}

namespace {

void storeRxChannels(const dante_messageView_t &m, bool) {
    storeChannels(m, true);
}

void storeTxChannels(const dante_messageView_t &m, bool) {
    storeChannels(m, false);
}

void storeTableEntry(void *, uint16_t channel, const dante_channelTableEntry_t &entry) {
    Lock lock(&g_state.stateMutex);
    g_state.table[channel - 1] = entry;
}

void storeTable(const dante_messageView_t &m, bool) {
    dante_readChannelTable(&m, storeTableEntry, nullptr);
}

// Opcode, minimum message length, the start-up step it completes, handler.
constexpr Handler kHandlers[] = {
    {0x1000, 60, 0, storeRecord<dante_deviceInfo_t, dante_readDeviceInfo, &DanteState::deviceInfo>},
    {0x1001, 60, -1, storeRecord<dante_manufacturerInfo_t, dante_readManufacturerInfo, &DanteState::manufacturer>},
    {0x1005, 16, -1, nullptr},
    {0x1006, 32, -1, storeIdentity},
    {0x1010, 28, 1, storeRecord<dante_clockState_t, dante_readClockState, &DanteState::clock>},
    {0x1100, 32, 2, storeRecord<dante_networkStatus_t, dante_readNetworkStatus, &DanteState::network>},
    {0x1101, 40, -1, storeRecord<dante_networkConfig_t, dante_readNetworkConfig, &DanteState::networkConfig>},
    {0x1203, 52, 3, storeRecord<dante_interfaceInfo_t, dante_readInterfaceInfo, &DanteState::interfaceInfo>},
    {0x1301, 16, -1, storeInterfaceState},
    {0x1303, 16, -1, storeRxChannels},
    {0x1304, 16, -1, storeTxChannels},
    {0x1307, 16, -1, storeTable},
    {0x1308, 16, -1, nullptr},
    {0x1400, 28, 6, storeRecord<dante_channelCounts_t, dante_readChannelCounts, &DanteState::counts>},
};

const Handler *handlerFor(uint16_t opcode) {
    for (const auto &h : kHandlers)
        if (h.opcode == opcode)
            return &h;
    return nullptr;
}

// Handles one message; false ends the walk of its packet.
bool dispatch(const dante_messageView_t &m, uint8_t packetKind) {
    const uint16_t sequence = dante_msgSequence(&m);
    if (dante_msgStatus(&m) != 0) {
        {
            Lock lock(&g_state.stateMutex);
            g_state.commandResult = kCommandFailed;
        }
        g_state.outstanding = 0;
        return false;
    }
    const bool notification = sequence == 0;
    if (!notification && sequence != g_state.outstanding.load())
        return false;
    uint16_t opcode = m.opcode;
    if (packetKind == DANTE_PKT_KIND_REQUEST && opcode == 0x1A03)
        opcode = 0x1203;
    const Handler *h = handlerFor(opcode);
    if (h != nullptr && m.length >= h->minLength) {
        if (h->handle != nullptr)
            h->handle(m, notification);
        if (h->initBit >= 0) {
            Lock lock(&g_state.stateMutex);
            g_state.initBits |= static_cast<uint8_t>(1u << h->initBit);
        }
    }
    // The answer is complete once its record is stored: a waiting command
    // never reads the record of the previous answer.
    if (!notification)
        g_state.outstanding = 0;
    return true;
}

void walkPacket(const dante_packetView_t &packet) {
    const uint8_t kind = packet.data[6] & 0x03;
    dante_messageView_t m{};
    uint32_t offset = 0;
    while (dante_pktReadHeader(&packet, &m, offset) == DANTE_OK) {
        if (!dispatch(m, kind))
            break;
        offset = m.offset + m.length;
    }
}

} // namespace

void frameComplete() {
    dante_packetView_t packet{};
    switch (dante_asmDecode(&g_state.assembler, g_state.raw, &packet)) {
    case DANTE_FRAME_PACKET:
        ++g_state.packetsAccepted;
        walkPacket(packet);
        break;
    case DANTE_FRAME_TOO_SHORT:
        ++g_state.rawTooShort;
        break;
    default:
        ++g_state.framesDropped;
        break;
    }
}

} // namespace dante

void dante_handleRxChannels(const dante_packetView_t *packet, uint32_t offset) {
    dante_messageView_t m{};
    if (packet == nullptr || dante_pktReadHeader(packet, &m, offset) != DANTE_OK || m.length < 16)
        return;
    dante::storeChannels(m, true);
}
