// Requests to the module: the table of request bits with their opcodes and
// payloads, the packet builder, and the command handshake (one request on
// its way at a time, its answer matched by sequence).
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "dante/DantePacket.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>

namespace dante {

namespace {

// Number of polls in dante_execCommand, with a sleep of 1 ms after each, so a wait lasts at least
// about a second before it times out.
constexpr int kCommandWaits = 1001;

// Selects both the check in valid() and the payload branch in buildPacket(), so a new kind needs a
// look at each switch.
enum class Payload { None, RxRange, TxRange, RxName, TxName, IdentityQuery, FriendlyName };

struct Request {
    uint32_t bit;
    uint16_t opcode;
    Payload payload;
};

// Bit 0x1 goes first; then only the first pending bit of this order.
constexpr Request kNetworkRequest = {DANTE_REQ_NETWORK, 0x1100, Payload::None};
// Row order is priority: a pending bit further down waits for a later dante_buildRequests call.
// The identity query and the friendly name share opcode 0x1006 and differ only in their payload.
constexpr Request kRequests[] = {
    {DANTE_REQ_DEVICE_INFO, 0x1000, Payload::None},
    {DANTE_REQ_CLOCK, 0x1010, Payload::None},
    {DANTE_REQ_INTERFACE, 0x1301, Payload::None},
    {DANTE_REQ_RX_CHANNELS, 0x1303, Payload::RxRange},
    {DANTE_REQ_TX_CHANNELS, 0x1304, Payload::TxRange},
    {DANTE_REQ_RX_NAME, 0x130B, Payload::RxName},
    {DANTE_REQ_TX_NAME, 0x130C, Payload::TxName},
    {DANTE_REQ_IDENTITY, 0x1006, Payload::IdentityQuery},
    {DANTE_REQ_FRIENDLY_NAME, 0x1006, Payload::FriendlyName},
    {DANTE_REQ_CHANNEL_COUNTS, 0x1400, Payload::None},
};

// A copy of the request parameters, taken under cmdMutex, so that packets can be built without
// holding it and a setter running meanwhile cannot change them halfway.
struct RequestFields {
    uint16_t nameIndex;
    char channelName[DANTE_TEXT_LEN + 1];
    uint16_t first, last;
    char friendlyName[DANTE_TEXT_LEN + 1];
};

// Sequences 0 and 1 are skipped because outstanding uses them as states: 0 for idle, 1 for busy
// with nothing sent yet. After 65535 the counter wraps to 0 and 2 is used.
uint16_t nextSequence() {
    uint16_t s = ++g_state.sequence;
    if (s < 2) {
        s = 2;
        g_state.sequence = 2;
    }
    return s;
}

bool valid(const Request &r, const RequestFields &f) {
    switch (r.payload) {
    case Payload::RxRange:
    case Payload::TxRange:
        // Channels count from 1 here, so 0 is refused at both ends. 5 to 5 is accepted, 5 to 4 is
        // not.
        return f.first != 0 && f.last != 0 && f.last >= f.first;
    case Payload::RxName:
    case Payload::TxName: {
        Lock lock(&g_state.stateMutex);
        // The index counts from 0, so 8 channels allow 0 to 7. While the count is still 0, every
        // name request is refused.
        return f.nameIndex < (r.payload == Payload::RxName ? g_state.counts.rxCount : g_state.counts.txCount);
    }
    default:
        return true;
    }
}

// Builds the request's packet in the transmit buffer: 0 or the builder's result.
int buildPacket(const Request &r, const RequestFields &f, uint16_t sequence, uint16_t *length) {
    dante_packet_t packet{};
    dante_cursor_t c{};
    dante_pktInit(&packet, g_state.tx.packetArea(), DANTE_MAX_PACKET);
    // Requests without a payload use a different packet start and are complete after it.
    if (r.payload == Payload::None) {
        const int result = dante_pktBeginRequest(&packet, &c, r.opcode, sequence);
        *length = packet.length;
        return result;
    }
    int result = dante_pktBeginCommand(&packet, &c, r.opcode, sequence);
    if (result != DANTE_OK)
        return result;
    switch (r.payload) {
    case Payload::RxRange:
    case Payload::TxRange: {
        if ((result = dante_pktAddPayload(&c, 4)) != DANTE_OK)
            return result;
        uint8_t *list = dante_pktAllocZero(&c, c.payload, 8);
        if (list == nullptr)
            return DANTE_FULL;
        dante_wr16(list, 1);
        dante_wr16(list + 4, f.first);
        dante_wr16(list + 6, f.last);
        break;
    }
    case Payload::RxName:
    case Payload::TxName: {
        if ((result = dante_pktAddPayload(&c, 8)) != DANTE_OK)
            return result;
        // The payload itself serves as the array header. The 4 matches the element filled below: a
        // 2-byte channel number and a 2-byte string field.
        c.array = c.payload;
        dante_wr16(c.array + 2, 4);
        uint8_t *element = dante_pktAllocArray(&c, 1);
        if (element == nullptr)
            return DANTE_FULL;
        // The index counts from 0 but the module's channels from 1, so index 0 is sent as channel
        // 1.
        dante_wr16(element, static_cast<uint16_t>(f.nameIndex + 1));
        // An empty name adds no string to the packet. The friendly name below is added even when
        // empty.
        if (f.channelName[0] != '\0' && dante_pktAddString(&c, element + 2, f.channelName) == nullptr)
            return DANTE_FULL;
        break;
    }
    case Payload::IdentityQuery:
        if ((result = dante_pktAddPayload(&c, 4)) != DANTE_OK)
            return result;
        break;
    case Payload::FriendlyName:
        if ((result = dante_pktAddPayload(&c, 4)) != DANTE_OK)
            return result;
        dante_wr16(c.payload, 1);
        if (dante_pktAddString(&c, c.payload + 2, f.friendlyName) == nullptr)
            return DANTE_FULL;
        break;
    default:
        break;
    }
    *length = packet.length;
    return DANTE_OK;
}

void sendRequest(const Request &r, const RequestFields &f) {
    if (!valid(r, f)) {
        log_error(" Invalid parameter");
        // Drops the bit, since a request with bad parameters would otherwise be tried again by
        // each later build.
        dante_clearPendingRequests(r.bit);
        return;
    }
    const uint16_t sequence = nextSequence();
    uint16_t length = 0;
    if (buildPacket(r, f, sequence, &length) != DANTE_OK || dante_sendFrame(length) != DANTE_OK)
        return; // stays pending; the caller's wait runs into its time-out
    // The caller holds rxMutex through the send and this update, so code that takes that mutex
    // sees the new sequence and the cleared bit together.
    Lock lock(&g_state.cmdMutex);
    g_state.outstanding = sequence;
    g_state.pending &= ~r.bit;
}

} // namespace

} // namespace dante

using dante::g_state;

// Set the parameters first, then call this, then wait with dante_execCommand. The return value is
// 0 even when nothing could be sent; such a failure shows up as a time-out in the wait.
int dante_buildRequests(uint32_t bits) {
    {
        dante::Lock lock(&g_state.stateMutex);
        g_state.commandResult = 0;
    }
    {
        dante::Lock lock(&g_state.cmdMutex);
        g_state.pending |= bits;
        g_state.outstanding = 1; // busy until a request is on its way
    }
    dante::Lock receive(&g_state.rxMutex);
    uint32_t pending;
    dante::RequestFields fields{};
    {
        // The block ends before any request is sent because sendRequest takes cmdMutex itself.
        dante::Lock lock(&g_state.cmdMutex);
        pending = g_state.pending;
        fields.nameIndex = g_state.nameIndex;
        std::memcpy(fields.channelName, g_state.channelName, sizeof fields.channelName);
        fields.first = g_state.rangeFirst;
        fields.last = g_state.rangeLast;
        std::memcpy(fields.friendlyName, g_state.friendlyName, sizeof fields.friendlyName);
    }
    if (pending & dante::kNetworkRequest.bit)
        dante::sendRequest(dante::kNetworkRequest, fields);
    for (const auto &r : dante::kRequests) {
        if (pending & r.bit) {
            dante::sendRequest(r, fields);
            break;
        }
    }
    return 0;
}

// Affects only requests not yet sent; the sequence being waited for is left alone.
void dante_clearPendingRequests(uint32_t bits) {
    dante::Lock lock(&g_state.cmdMutex);
    g_state.pending &= ~bits;
}

// Polls until outstanding becomes 0. A return of 0 means only that the wait ended; commandResult
// is not looked at here.
int dante_execCommand() {
    for (int i = 0; i < dante::kCommandWaits; ++i) {
        if (g_state.outstanding.load() == 0)
            return 0;
        dante::sleepMs(1);
    }
    log_error("dante_execCommand timeout");
    dante::Lock lock(&g_state.cmdMutex);
    // Returns to idle, so that the abandoned sequence does not hold up a later wait. Pending bits
    // are kept, and the next build tries them again.
    g_state.outstanding = 0;
    return DANTE_BAD_PACKET;
}

// There is one slot, so a second call before dante_buildRequests replaces the first name. The
// index is checked only when the request is sent; a null name becomes empty and a long one is cut
// to fit.
void dante_setChannelName(uint16_t index, const char *name) {
    dante::Lock lock(&g_state.cmdMutex);
    g_state.nameIndex = index;
    std::snprintf(g_state.channelName, sizeof g_state.channelName, "%s", name ? name : "");
}

// Both ends change under one lock, so a build cannot pick up the first of one range with the last
// of another.
void dante_setChannelRange(uint16_t first, uint16_t last) {
    dante::Lock lock(&g_state.cmdMutex);
    g_state.rangeFirst = first;
    g_state.rangeLast = last;
}

void dante_setFriendlyName(const char *name) {
    dante::Lock lock(&g_state.cmdMutex);
    std::snprintf(g_state.friendlyName, sizeof g_state.friendlyName, "%s", name ? name : "");
}
