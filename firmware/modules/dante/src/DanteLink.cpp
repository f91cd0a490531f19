// The Dante module link: word transfers gated by the data-ready line, the
// "Dante" thread with its frame assembler, the message dispatch, the
// request builder with its command handshake, and the name synchronisation.
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "hal/gpio.hpp"
#include "hal/spi.hpp"
#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

// Moves link frames to and from the module over SPI and turns its messages into records in one
// shared state. A caller sets the request fields, calls dante_buildRequests, waits in
// dante_execCommand and then reads dante_commandResult; the thread receives the answer, stores its
// record and sets the outstanding sequence to 0, which ends the wait. Bytes that arrive while a
// request is being sent go into the same ring that the thread drains, so no direction loses the
// other's data. The receive mutex is the outer link lock, with the state or command mutex taken
// briefly inside it. Names reported by the module are only marked during dispatch and reach the
// properties after the link mutexes are released.
std::atomic<uint8_t> dante_namePushAllowed{1};

namespace dante {

// The receive mutex guards the ring, the assembler, the transmit buffer and the sequence counter,
// the state mutex the records and pending name bits, and the command mutex the request bits and
// fields. The outstanding sequence is atomic because dante_execCommand polls it without a lock.
DanteState g_state;

namespace {

constexpr int kReadyChip = 1; // data-ready line: high while the module has bytes to send
constexpr int kReadyLine = 13;
// Caps one burst at 65 words, 260 bytes, so that a module which keeps its line high cannot hold
// the thread, and with it the receive mutex, in the read loop.
constexpr int kBurstWords = 65;
// With a sleep of 1 ms per wait, a command gets a little over one second to be answered.
constexpr int kCommandWaits = 1001;
constexpr uint32_t kCommandFailed = 1024;

// Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
// ns. A signal can end the sleep early, so callers check their condition again in a loop.
void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void unlock(pthread_mutex_t *mutex) {
    if (pthread_mutex_unlock(mutex) != 0)
        log_error(" mutex unlock error");
}

// Holds a mutex for the length of a scope, so early returns release it too. Copying is forbidden
// because two copies would unlock the same mutex twice.
class Lock {
public:
    explicit Lock(pthread_mutex_t *mutex) : m_mutex(mutex) { thrd_lockRobustMutex(m_mutex); }
    ~Lock() { unlock(m_mutex); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    pthread_mutex_t *m_mutex;
};

// ---- receive ring (receive mutex held) ----

uint32_t ringRoom() {
    // A capacity of 0, as resetState leaves it, gives a room of 0; exchangeWord then pushes
    // nothing and the modulo in ringPush never divides by zero.
    return g_state.ringCapacity - g_state.ringCount;
}

// The caller checks ringRoom first; nothing here stops the write position from overrunning unread
// bytes. With a capacity of 8 and a write position of 6, four bytes land in slots 6, 7, 0 and 1.
void ringPush(const uint8_t *bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        g_state.ring[g_state.ringWrite] = bytes[i];
        g_state.ringWrite = static_cast<uint16_t>((g_state.ringWrite + 1) % g_state.ringCapacity);
    }
    g_state.ringCount = static_cast<uint16_t>(g_state.ringCount + n);
}

// Hands out the oldest bytes first and returns how many there were, which is fewer than max when
// the ring runs dry and 0 when it is empty.
uint32_t ringTake(uint8_t *out, uint32_t max) {
    const uint32_t n = std::min<uint32_t>(max, g_state.ringCount);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = g_state.ring[g_state.ringRead];
        g_state.ringRead = static_cast<uint16_t>((g_state.ringRead + 1) % g_state.ringCapacity);
    }
    g_state.ringCount = static_cast<uint16_t>(g_state.ringCount - n);
    return n;
}

// One 4-byte exchange; the received word is kept when the module said it had
// something to send. false when the transfer failed.
bool exchangeWord(const uint8_t *tx, bool ready) {
    uint8_t rx[4] = {};
    if (spi_ReadWrite(g_state.module->device, tx, rx, 4) != 0)
        return false;
    // SPI always clocks bytes in, even when the module has nothing to say, so a word is kept only
    // if the line was high before the transfer. Words go in whole or not at all, which keeps the
    // ring count a multiple of four.
    if (ready && ringRoom() >= 4)
        ringPush(rx, 4);
    return true;
}

bool dataReady() {
    // Any result other than 1 counts as not ready, so received bytes are then ignored.
    return gpio_getPin(kReadyChip, kReadyLine) == 1;
}

// ---- message handlers (receive mutex held) ----

struct Handler {
    uint16_t opcode;
    uint16_t minLength;
    // Number of the bit to set in initBits, not a mask: 3 sets 0x08. Bits 4 and 5 appear in no
    // table row because storeInterfaceState manages them itself.
    int8_t initBit; // -1: none
    void (*handle)(const dante_messageView_t &m, bool notification);
};

// Like the other record handlers, it reads the message into a local first and takes the state
// mutex only for the copy, so a snapshot sees either the old record or the new one, never a mix.
void storeDeviceInfo(const dante_messageView_t &m, bool) {
    dante_deviceInfo_t r;
    dante_readDeviceInfo(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.deviceInfo = r;
}

void storeManufacturer(const dante_messageView_t &m, bool) {
    dante_manufacturerInfo_t r;
    dante_readManufacturerInfo(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.manufacturer = r;
}

void storeIdentity(const dante_messageView_t &m, bool notification) {
    dante_identity_t r;
    dante_readIdentity(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.identity = r;
    // Only an unsolicited report marks the name for the properties; the answer to a request of the
    // link's own just updates the record. Before the application runs, nothing is marked.
    if (notification && g_state.names != nullptr && g_state.names->appRunning())
        g_state.friendlyPending = true;
}

void storeClock(const dante_messageView_t &m, bool) {
    dante_clockState_t r;
    dante_readClockState(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.clock = r;
}

void storeNetwork(const dante_messageView_t &m, bool) {
    dante_networkStatus_t r;
    dante_readNetworkStatus(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.network = r;
}

void storeNetworkConfig(const dante_messageView_t &m, bool) {
    dante_networkConfig_t r;
    dante_readNetworkConfig(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.networkConfig = r;
}

void storeInterfaceInfo(const dante_messageView_t &m, bool) {
    dante_interfaceInfo_t r;
    dante_readInterfaceInfo(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.interfaceInfo = r;
}

void storeInterfaceState(const dante_messageView_t &m, bool) {
    const uint16_t value = dante_rd16(m.message + 12);
    Lock lock(&g_state.stateMutex);
    g_state.interfaceState = value;
    g_state.initBits |= 0x10;
    // Only the low byte decides: 0x0100 clears bit 0x20 and 0x0001 sets it. As the bit can be
    // cleared again, dante_isReady can go back to false after having been true.
    if ((value & 0xFF) == 0)
        g_state.initBits &= static_cast<uint8_t>(~0x20);
    else
        g_state.initBits |= 0x20;
}

void storeCounts(const dante_messageView_t &m, bool) {
    dante_channelCounts_t r;
    dante_readChannelCounts(&m, &r);
    Lock lock(&g_state.stateMutex);
    g_state.counts = r;
}

struct ChannelSink {
    bool rx;
    bool takeNames;
};

void storeChannel(void *context, const dante_channel_t &channel) {
    const auto *sink = static_cast<const ChannelSink *>(context);
    const unsigned index = channel.number - 1u; // the reader delivers 1 to 64 only
    // The mutex is taken for each channel, not for the whole list, so a snapshot may fall between
    // two entries but never inside one.
    Lock lock(&g_state.stateMutex);
    (sink->rx ? g_state.rx : g_state.txChannels)[index] = channel;
    // Channel 40 sets bit 39, which is why the shifted one must be 64 bits wide. The bit only says
    // that a name is waiting; the text is taken from the record when applyModuleNames runs.
    if (sink->takeNames)
        (sink->rx ? g_state.rxNamePending : g_state.txNamePending) |= uint64_t(1) << index;
}

void storeChannels(const dante_messageView_t &m, bool rx) {
    // Asked once per message, so the names of one list are either all marked or all left out. The
    // records are stored in both cases.
    bool running = g_state.names != nullptr && g_state.names->appRunning();
    ChannelSink sink{rx, running};
    dante_readChannelList(&m, rx, storeChannel, &sink);
}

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
    {0x1000, 60, 0, storeDeviceInfo},
    {0x1001, 60, -1, storeManufacturer},
    {0x1005, 16, -1, nullptr},
    {0x1006, 32, -1, storeIdentity},
    {0x1010, 28, 1, storeClock},
    {0x1100, 32, 2, storeNetwork},
    {0x1101, 40, -1, storeNetworkConfig},
    {0x1203, 52, 3, storeInterfaceInfo},
    {0x1301, 16, -1, storeInterfaceState},
    {0x1303, 16, -1, storeRxChannels},
    {0x1304, 16, -1, storeTxChannels},
    {0x1307, 16, -1, storeTable},
    {0x1308, 16, -1, nullptr},
    {0x1400, 28, 6, storeCounts},
};

// Returns null for an opcode outside the table; dispatch then stores nothing but still lets such a
// message complete the request it answers.
const Handler *handlerFor(uint16_t opcode) {
    for (const auto &h : kHandlers)
        if (h.opcode == opcode)
            return &h;
    return nullptr;
}

// Handles one message; false ends the walk of its packet.
bool dispatch(const dante_messageView_t &m, uint8_t packetKind) {
    const uint16_t sequence = dante_msgSequence(&m);
    // A non-zero status means a refusal. The result is stored before the outstanding sequence is
    // cleared, so a caller whose wait ends here finds 1024 in dante_commandResult and not the 0
    // set when the request was built.
    if (dante_msgStatus(&m) != 0) {
        {
            Lock lock(&g_state.stateMutex);
            g_state.commandResult = kCommandFailed;
        }
        g_state.outstanding = 0;
        return false;
    }
    const bool notification = sequence == 0;
    // An answer that comes after its command timed out, or after a newer request went out, no
    // longer matches and is dropped with the rest of its packet. Sequence 0 marks a notification
    // and needs no match.
    if (!notification && sequence != g_state.outstanding.load())
        return false;
    uint16_t opcode = m.opcode;
    // In a packet of the request kind, 0x1A03 is handled as 0x1203: it needs the same 52 bytes,
    // fills the same record and completes the same start-up step.
    if (packetKind == DANTE_PKT_KIND_REQUEST && opcode == 0x1A03)
        opcode = 0x1203;
    const Handler *h = handlerFor(opcode);
    // A message that is too short is skipped without touching its record or start-up bit, which is
    // what lets the handlers read fixed offsets such as message + 12.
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
        // The next header is looked for right behind this message; the walk ends when no valid
        // header is found there.
        offset = m.offset + m.length;
    }
}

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

// One pass of the thread (receive mutex held): read a burst when the ring
// is empty and the module has data, then assemble and handle frames.
void receivePass() {
    // Bytes left by dante_sendFrame are handled before new ones are read, which keeps the stream
    // in order for the assembler.
    if (g_state.ringCount == 0) {
        if (g_state.ringCapacity <= 3 || g_state.module == nullptr)
            return;
        static const uint8_t zero[4] = {};
        int words = 0;
        // The line is tested again before each word, so the burst stops as soon as the module has
        // nothing more to send. The room check keeps exchangeWord from having to drop a word.
        while (words < kBurstWords && ringRoom() >= 4 && dataReady()) {
            if (!exchangeWord(zero, true))
                break;
            ++words;
        }
        if (words == 0)
            return;
    }
    uint8_t chunk[4];
    while (g_state.ringCount > 0) {
        const uint32_t n = ringTake(chunk, 4);
        if (dante_asmFeed(&g_state.assembler, chunk, n) == DANTE_ASM_COMPLETE)
            frameComplete();
    }
}

// ---- names from the module into the properties ----

// Writes the names the module reported, once the settings mutex is free.
// Never waits for it: a NAME callback may hold it while it waits for this
// thread to receive an answer.
void applyModuleNames() {
    DanteNames *names = g_state.names;
    if (names == nullptr)
        return;
    {
        // A cheap first look that keeps the settings mutex untouched on idle passes. The state
        // mutex is released again before the settings mutex is tried, because the settings mutex
        // has to come first in the lock order.
        Lock lock(&g_state.stateMutex);
        if (!g_state.friendlyPending && g_state.rxNamePending == 0 && g_state.txNamePending == 0)
            return;
    }
    if (!names->tryLockSettings())
        return;
    bool friendly;
    uint64_t rxBits, txBits;
    char friendlyName[DANTE_TEXT_LEN + 1];
    char rxNames[DANTE_MAX_CHANNELS][DANTE_TEXT_LEN + 1];
    char txNames[DANTE_MAX_CHANNELS][DANTE_TEXT_LEN + 1];
    {
        // The bits are cleared and the names copied under one lock. A name that arrives after this
        // sets its bit again and is written on the next pass, while the copies allow setName to
        // run without a link mutex held.
        Lock lock(&g_state.stateMutex);
        friendly = g_state.friendlyPending;
        rxBits = g_state.rxNamePending;
        txBits = g_state.txNamePending;
        g_state.friendlyPending = false;
        g_state.rxNamePending = g_state.txNamePending = 0;
        std::memcpy(friendlyName, g_state.identity.friendlyName, DANTE_TEXT_LEN); // the first 31 characters
        friendlyName[DANTE_TEXT_LEN] = '\0';
        for (unsigned i = 0; i < DANTE_MAX_CHANNELS; ++i) {
            std::memcpy(rxNames[i], g_state.rx[i].name, sizeof rxNames[i]);
            std::memcpy(txNames[i], g_state.txChannels[i].name, sizeof txNames[i]);
        }
    }
    // Stays 0 until the last setName is done and is raised again before the settings mutex is
    // released.
    dante_namePushAllowed = 0;
    char current[33];
    // Writes only a name that differs, so a repeated report neither announces a change nor marks
    // the settings as changed. Address 0 is the device name.
    if (friendly && names->getName(0, current) && std::strncmp(current, friendlyName, 32) != 0) {
        log_info("Change dante device friendly name");
        names->setName(0, friendlyName);
    }
    const unsigned channels = std::min<unsigned>(names->channels(), DANTE_MAX_CHANNELS);
    // Bits at or above the model's channel count were already cleared above and are dropped
    // without a write. Bit 5 belongs to channel number 6 and address 0x48000005 for Rx or
    // 0x68000005 for Tx.
    for (unsigned i = 0; i < channels; ++i) {
        if ((rxBits >> i) & 1) {
            const uint32_t address = DANTE_RX_NAME_BASE + i;
            if (names->getName(address, current) && std::strncmp(current, rxNames[i], 32) != 0) {
                log_info("Change dante Rx channel name");
                names->setName(address, rxNames[i]);
            }
        }
        if ((txBits >> i) & 1) {
            const uint32_t address = DANTE_TX_NAME_BASE + i;
            if (names->getName(address, current) && std::strncmp(current, txNames[i], 32) != 0) {
                log_info("Change dante Tx channel name");
                names->setName(address, txNames[i]);
            }
        }
    }
    dante_namePushAllowed = 1;
    names->unlockSettings();
}

// ---- requests (receive mutex held) ----

enum class Payload { None, RxRange, TxRange, RxName, TxName, IdentityQuery, FriendlyName };

struct Request {
    uint32_t bit;
    uint16_t opcode;
    Payload payload;
};

// Bit 0x1 goes first; then only the first pending bit of this order.
constexpr Request kNetworkRequest = {DANTE_REQ_NETWORK, 0x1100, Payload::None};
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

// A private copy of what the dante_set functions left, so that one request is checked and built
// from the same values even if a setter runs meanwhile.
struct RequestFields {
    uint16_t nameIndex;
    char channelName[DANTE_TEXT_LEN + 1];
    uint16_t first, last;
    char friendlyName[DANTE_TEXT_LEN + 1];
};

// Skips 0, which marks notifications, and 1, which dante_buildRequests uses as its busy mark.
// After 65535 the counter wraps to 0 and the result is 2; the first number after resetState is 2
// as well.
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
        // Channel numbers start at 1 and both ends are included, so 5 to 5 asks for one channel.
        // The zeros left by resetState are refused until a range has been set.
        return f.first != 0 && f.last != 0 && f.last >= f.first;
    case Payload::RxName:
    case Payload::TxName: {
        Lock lock(&g_state.stateMutex);
        // The index starts at 0 and is compared with the count the module reported. Until a 0x1400
        // message has been stored both counts are 0 and every channel name request is refused.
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
    // The packet is built in place in the buffer that dante_sendFrame wraps, so the receive mutex
    // must stay held from here until the frame is out.
    dante_pktInit(&packet, g_state.tx.packetArea(), DANTE_MAX_PACKET);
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
        c.array = c.payload;
        dante_wr16(c.array + 2, 4);
        uint8_t *element = dante_pktAllocArray(&c, 1);
        if (element == nullptr)
            return DANTE_FULL;
        // The module numbers channels from 1, the setter from 0: index 0 is sent as 1. An empty
        // name adds no string, so its field stays as the allocation left it.
        dante_wr16(element, static_cast<uint16_t>(f.nameIndex + 1));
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
        // This value and the string are what set a friendly name apart from the identity query,
        // which uses the same opcode with neither of them written.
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
        // A request with bad fields would fail again on each later call and, being first in the
        // order, block those behind it, so its bit is dropped.
        dante_clearPendingRequests(r.bit);
        return;
    }
    const uint16_t sequence = nextSequence();
    uint16_t length = 0;
    if (buildPacket(r, f, sequence, &length) != DANTE_OK || dante_sendFrame(length) != DANTE_OK)
        return; // stays pending; the caller's wait runs into its time-out
    // Recorded only after the frame has gone out. The answer cannot be missed in between, because
    // the caller still holds the receive mutex and the thread needs it to dispatch anything.
    Lock lock(&g_state.cmdMutex);
    g_state.outstanding = sequence;
    g_state.pending &= ~r.bit;
}

} // namespace

// Takes no mutex, so no thread may be using the link meanwhile. The capacity of 0 keeps
// receivePass idle until a ring size is set again, and g_state.names is left as it is.
void resetState() {
    g_state.module = nullptr;
    g_state.ringWrite = g_state.ringRead = g_state.ringCount = 0;
    g_state.ringCapacity = 0;
    dante_asmReset(&g_state.assembler);
    g_state.sequence = 1;
    g_state.outstanding = 0;
    g_state.pending = 0;
    g_state.commandResult = 0;
    g_state.present = 0;
    g_state.initBits = 0;
    g_state.interfaceState = 0;
    g_state.framesDropped = g_state.rawTooShort = g_state.packetsAccepted = 0;
    g_state.deviceInfo = {};
    g_state.manufacturer = {};
    g_state.identity = {};
    g_state.clock = {};
    g_state.network = {};
    g_state.networkConfig = {};
    g_state.interfaceInfo = {};
    g_state.counts = {};
    for (auto &c : g_state.rx)
        c = {};
    for (auto &c : g_state.txChannels)
        c = {};
    for (auto &e : g_state.table)
        e = {};
    g_state.nameIndex = 0;
    g_state.channelName[0] = '\0';
    g_state.rangeFirst = g_state.rangeLast = 0;
    g_state.friendlyName[0] = '\0';
    g_state.friendlyPending = false;
    g_state.rxNamePending = g_state.txNamePending = 0;
}

} // namespace dante

using dante::g_state;

// Runs passes until stopRequest is set. The thread's own mutex is taken before the receive mutex,
// and both are free again before applyModuleNames, which needs the settings mutex. The cleanup
// handler is for a cancelled thread; the normal way out removes it without running it.
void *dante_rxTxThread(Thread *thread) {
    log_info("Thread %s RxTx start", g_state.module ? g_state.module->name : "");
    thread->stopRequest = 0;
    pthread_cleanup_push(thrd_cleanupDante, thread);
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        thrd_lockRobustMutex(&g_state.rxMutex);
        dante::receivePass();
        dante::unlock(&g_state.rxMutex);
        pthread_mutex_unlock(&thread->mutex);
        dante::applyModuleNames();
        dante::sleepMs(1);
    }
    thread->running = 0;
    pthread_cleanup_pop(0);
    return nullptr;
}

int dante_sendFrame(uint16_t length) {
    if (length > DANTE_MAX_PACKET)
        return DANTE_FULL;
    const size_t n = dante_buildLinkFrame(&g_state.tx, length, g_state.frameOut, sizeof g_state.frameOut);
    if (n == 0)
        return DANTE_FULL;
    if (g_state.module == nullptr)
        return DANTE_OK;
    // The line is sampled before each word because it tells whether the bytes clocked in with that
    // word are data. With no module record nothing is sent and the result is still 0.
    for (size_t i = 0; i < n; i += 4)
        if (!dante::exchangeWord(g_state.frameOut + i, dante::dataReady()))
            return DANTE_BAD_PACKET;
    return DANTE_OK;
}

// Sends the network request if pending and then at most one other. With 0x1, 0x2000 and 0x4000
// pending, 0x1100 and 0x1303 go out and 0x4000 waits for the next call. It returns 0 even when
// sending failed; the outcome shows in dante_execCommand and dante_commandResult.
int dante_buildRequests(uint32_t bits) {
    {
        dante::Lock lock(&g_state.stateMutex);
        g_state.commandResult = 0;
    }
    {
        dante::Lock lock(&g_state.cmdMutex);
        g_state.pending |= bits;
        // No request ever carries sequence 1, so a late answer to an earlier command cannot match
        // while this call waits for the receive mutex.
        g_state.outstanding = 1; // busy until a request is on its way
    }
    dante::Lock receive(&g_state.rxMutex);
    uint32_t pending;
    dante::RequestFields fields{};
    {
        // The command mutex is held only for the copy, since sendRequest and
        // dante_clearPendingRequests take it themselves.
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

void dante_clearPendingRequests(uint32_t bits) {
    dante::Lock lock(&g_state.cmdMutex);
    g_state.pending &= ~bits;
}

// Must be called without the receive mutex, or the thread could never dispatch the answer. 0 means
// that the wait ended, which a refusal does too, so dante_commandResult has to be read afterwards.
int dante_execCommand() {
    for (int i = 0; i < dante::kCommandWaits; ++i) {
        if (g_state.outstanding.load() == 0)
            return 0;
        dante::sleepMs(1);
    }
    log_error("dante_execCommand timeout");
    dante::Lock lock(&g_state.cmdMutex);
    // Gives the command up: no answer carries sequence 0 as its own number, so one that arrives
    // later is dropped by dispatch.
    g_state.outstanding = 0;
    return DANTE_BAD_PACKET;
}

bool dante_isReady() {
    dante::Lock lock(&g_state.stateMutex);
    // Needs all seven bits at once. The table supplies bits 0 to 3 and 6, storeInterfaceState bits
    // 4 and 5; with bit 5 missing the value is 0x5F and the link is not ready.
    return g_state.present != 0 && (g_state.initBits & DANTE_INIT_ALL) == DANTE_INIT_ALL;
}

int dante_waitInterfaceReady() {
    log_info("dante_waitInterfaceReady");
    const uint64_t start = thrd_getMonotonicMs();
    for (;;) {
        // Time is taken before the test, so readiness is checked at least once, and once more on
        // the pass that reaches the limit.
        const uint64_t elapsed = thrd_getMonotonicMs() - start;
        if (dante_isReady()) {
            log_info("Interface ready after %d ms", static_cast<int>(elapsed));
            return 0;
        }
        if (elapsed >= 1010)
            break;
        dante::sleepMs(10);
    }
    log_info("dante_waitInterfaceReady timeout");
    return DANTE_BAD_PACKET;
}

void dante_handleRxChannels(const dante_packetView_t *packet, uint32_t offset) {
    dante_messageView_t m{};
    // The 16 bytes match the table's minimum for 0x1303. Opcode, status and sequence are not
    // looked at, and no waiting command is completed.
    if (packet == nullptr || dante_pktReadHeader(packet, &m, offset) != DANTE_OK || m.length < 16)
        return;
    dante::storeChannels(m, true);
}

// The index starts at 0 and serves Rx and Tx alike; the request bit picks the direction. There is
// one slot, so a second call before dante_buildRequests replaces the first. Text is cut to 31
// characters and null becomes an empty name.
void dante_setChannelName(uint16_t index, const char *name) {
    dante::Lock lock(&g_state.cmdMutex);
    g_state.nameIndex = index;
    std::snprintf(g_state.channelName, sizeof g_state.channelName, "%s", name ? name : "");
}

// Unlike the name index, these are channel numbers from 1 to the count, both included. They are
// checked only when the request is sent.
void dante_setChannelRange(uint16_t first, uint16_t last) {
    dante::Lock lock(&g_state.cmdMutex);
    g_state.rangeFirst = first;
    g_state.rangeLast = last;
}

void dante_setFriendlyName(const char *name) {
    dante::Lock lock(&g_state.cmdMutex);
    std::snprintf(g_state.friendlyName, sizeof g_state.friendlyName, "%s", name ? name : "");
}

uint32_t dante_commandResult() {
    dante::Lock lock(&g_state.stateMutex);
    return g_state.commandResult;
}

void dante_snapshot(dante_snapshot_t *out) {
    // One lock over the whole copy makes the records consistent with each other. The three
    // counters are atomics raised outside this mutex, so they may already include a packet whose
    // records are not stored yet.
    dante::Lock lock(&g_state.stateMutex);
    out->present = g_state.present;
    out->initBits = g_state.initBits;
    out->commandResult = g_state.commandResult;
    out->counters = {g_state.framesDropped.load(), g_state.rawTooShort.load(), g_state.packetsAccepted.load()};
    out->deviceInfo = g_state.deviceInfo;
    out->manufacturer = g_state.manufacturer;
    out->identity = g_state.identity;
    out->clock = g_state.clock;
    out->network = g_state.network;
    out->networkConfig = g_state.networkConfig;
    out->interfaceInfo = g_state.interfaceInfo;
    out->counts = g_state.counts;
    std::copy(std::begin(g_state.rx), std::end(g_state.rx), out->rx);
    std::copy(std::begin(g_state.txChannels), std::end(g_state.txChannels), out->tx);
    std::copy(std::begin(g_state.table), std::end(g_state.table), out->table);
}
