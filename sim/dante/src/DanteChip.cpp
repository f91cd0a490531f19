// The simulated module's side of the link: requests in, answers and
// notifications out, one frame per packet, word by word.
#include "simdante/DanteChip.hpp"

#include "dante/DanteCobs.hpp"
#include "dante/DantePacket.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace simdante {
namespace {

// Goes out when a set cannot be taken or when a requested channel range holds no channel.
constexpr uint16_t kStatusRefused = 3;
// A transfer at any other speed is counted as bad and exchanges nothing.
constexpr uint32_t kSpeedHz = 8000000;
constexpr uint16_t kStatusUnknown = 2;

// One packet being written: messages are appended one after another.
struct Out {
    // The packet is built in place inside tx, which queueFrame() later turns into a link frame.
    // The cursor c stands on the message begun last, so text(), zeroed(), status() and sequence()
    // belong to that message and must be used before the next begin().
    dante_txBuffer_t tx{};
    dante_packet_t packet{};
    dante_cursor_t c{};
    Out() { dante_pktInit(&packet, tx.packetArea(), DANTE_MAX_PACKET); }

    // Starts a message with a payload of size bytes; the payload pointer, or
    // none when the packet is full.
    uint8_t *begin(uint16_t opcode, uint16_t sequence, uint16_t size) {
        if (dante_pktBeginCommand(&packet, &c, opcode, sequence) != DANTE_OK)
            return nullptr;
        // A size of 0 makes a message without payload; its callers do not use the returned
        // pointer.
        if (size != 0 && dante_pktAddPayload(&c, size) != DANTE_OK)
            return nullptr;
        return c.payload;
    }
    // An empty string adds nothing and leaves the offset field as it was.
    void text(uint8_t *offsetField, const std::string &s) {
        if (!s.empty())
            dante_pktAddString(&c, offsetField, s.c_str());
    }
    uint8_t *zeroed(uint8_t *offsetField, uint16_t size) { return dante_pktAllocZero(&c, offsetField, size); }
    // The status is the second 16-bit argument of the message and the sequence number the first,
    // so both can still be changed after the payload is written.
    void status(uint16_t s) { dante_wr16(c.args + 2, s); }
    void sequence(uint16_t s) { dante_wr16(c.args, s); }
    uint32_t room() const { return packet.capacity - packet.length; }
};

void deviceInfo(Out &o, const Records &r, uint16_t seq) {
    uint8_t *p = o.begin(0x1000, seq, 48);
    if (p == nullptr)
        return;
    dante_wr32(p, 0x00010002);
    dante_wr32(p + 4, 1);
    // Eight words fill bytes 12 to 43, up to the last fixed word at 44. Byte 8 holds the offset of
    // the device name, which is filled in by text() below.
    for (int i = 0; i < 8; ++i)
        dante_wr32(p + 12 + 4 * i, 0x100u + i);
    dante_wr32(p + 44, 0x0404);
    o.text(p + 8, r.deviceName);
}

void manufacturer(Out &o, const Records &r, uint16_t seq) {
    uint8_t *p = o.begin(0x1001, seq, 48);
    if (p == nullptr)
        return;
    dante_wr32(p, 0x0000001D);
    dante_wr32(p + 4, 0x00000001);
    dante_wr32(p + 12, 0x00040100);
    dante_wr32(p + 16, 0x00000003);
    for (int i = 0; i < 16; ++i)
        p[20 + i] = static_cast<uint8_t>(0xA0 + i);
    dante_wr32(p + 36, 0x00010000);
    dante_wr32(p + 40, 0x00000002);
    o.text(p + 8, r.manufacturer);
    o.text(p + 10, r.deviceName);
    o.text(p + 44, "vorn");
}

// Four 16-bit string offsets follow the 8-byte device id and end exactly at the payload size of
// 20. The function serves queries, friendly-name sets and notifications alike, and takes the name
// from the records, so a set must be stored before it is called.
void identity(Out &o, const Records &r, uint16_t seq) {
    uint8_t *p = o.begin(0x1006, seq, 20);
    if (p == nullptr)
        return;
    dante_wr16(p, 1);
    dante_wr16(p + 2, 0x0010);
    std::copy(r.deviceId.begin(), r.deviceId.end(), p + 4);
    o.text(p + 12, r.deviceName);
    o.text(p + 14, r.friendlyName);
    o.text(p + 16, "vorn");
    o.text(p + 18, r.manufacturer);
}

void clockState(Out &o, uint16_t seq) {
    uint8_t *p = o.begin(0x1010, seq, 16);
    if (p == nullptr)
        return;
    dante_wr32(p, 0x00000001);
    dante_wr32(p + 4, 48000);
    dante_wr32(p + 8, 0x00000002);
}

// Describes three lists, each by a count and an offset: interfaces at bytes 4 to 9, DNS servers at
// 10 to 15 and domains at 16 to 19. The data sits outside the fixed payload, in blocks from
// zeroed(), and writing stops when one no longer fits.
void networkStatus(Out &o, const Records &r, uint16_t seq) {
    uint8_t *p = o.begin(0x1100, seq, 20);
    if (p == nullptr)
        return;
    dante_wr16(p + 4, 2);
    dante_wr16(p + 6, 20);
    // Two entries of 20 bytes, matching the count and size written just above.
    uint8_t *ifs = o.zeroed(p + 8, 40);
    if (ifs == nullptr)
        return;
    for (int i = 0; i < 2; ++i) {
        const Interface &itf = r.interfaces[i];
        uint8_t *e = ifs + 20 * i;
        dante_wr16(e, itf.linkState);
        dante_wr16(e + 2, itf.addressMode);
        dante_wr32(e + 4, itf.linkSpeed);
        std::copy(itf.mac.begin(), itf.mac.end(), e + 8);
        // One address block of 16 bytes belongs to the entry, and the offset at byte 18 leads to
        // it.
        dante_wr16(e + 14, 1);
        dante_wr16(e + 16, 16);
        uint8_t *a = o.zeroed(e + 18, 16);
        if (a == nullptr)
            return;
        dante_wr16(a, 2); // IPv4
        dante_wr32(a + 4, itf.ip);
        dante_wr32(a + 8, itf.netmask);
        dante_wr32(a + 12, itf.gateway);
    }
    // The count follows the last server that is set, so a second server without a first still
    // gives 2, with a zero address in the first place. The default records give 1.
    const uint16_t dnsCount = r.dns[1] != 0 ? 2 : (r.dns[0] != 0 ? 1 : 0);
    dante_wr16(p + 10, dnsCount);
    dante_wr16(p + 12, 8);
    if (dnsCount != 0) {
        // Room for two entries of 8 bytes whatever the count, with the address in the second half
        // of each, hence offsets 4 and 12.
        uint8_t *d = o.zeroed(p + 14, 16);
        if (d == nullptr)
            return;
        dante_wr32(d + 4, r.dns[0]);
        dante_wr32(d + 12, r.dns[1]);
    }
    // Counted like the servers: with only the second domain set the count is 2 and the first
    // offset stays zero.
    const uint16_t domains = r.domains[1].empty() ? (r.domains[0].empty() ? 0 : 1) : 2;
    dante_wr16(p + 16, domains);
    if (domains != 0) {
        uint8_t *list = o.zeroed(p + 18, 4);
        if (list == nullptr)
            return;
        for (uint16_t i = 0; i < domains; ++i)
            o.text(list + 2 * i, r.domains[i]);
    }
}

void interfaceState(Out &o, uint16_t seq) {
    uint8_t *p = o.begin(0x1301, seq, 4);
    if (p != nullptr)
        dante_wr16(p, 0x0001); // byte 13 non-zero: the interface is configured
}

void interfaceInfo(Out &o, uint16_t seq) {
    // In a packet of kind 2 the module calls this message 0x1A03.
    uint8_t *p = o.begin(0x1A03, seq, 32);
    if (p == nullptr)
        return;
    // Three values of 4 bytes: their lengths stand in bytes 20 to 22, their offsets at 24, 26 and
    // 28, and the values are 0x10 to 0x12.
    for (int i = 0; i < 3; ++i) {
        p[20 + i] = 4;
        uint8_t *v = o.zeroed(p + 24 + 2 * i, 4);
        if (v == nullptr)
            return;
        dante_wr32(v, 0x10u + i);
    }
}

void channelCounts(Out &o, const Records &r, uint16_t seq) {
    uint8_t *p = o.begin(0x1400, seq, 16);
    if (p == nullptr)
        return;
    dante_wr32(p, 0x00000001);
    dante_wr32(p + 4, 0x00000002);
    dante_wr16(p + 8, 0x0008);
    dante_wr16(p + 10, r.rxCount);
    dante_wr16(p + 12, r.txCount);
    p[15] = 1;
}

// The number is the one on the wire, counted from 1, so the name belongs to index number - 1 in
// the records.
struct Channel {
    uint16_t number;
    std::string name;
};

// A channel list of Rx (0x1303) or Tx (0x1304) entries; as many as fit.
void channelList(Out &o, bool rx, uint16_t seq, const std::vector<Channel> &channels) {
    // The largest space an entry can take: its fixed part, the 16-byte block and room for strings
    // of 31 characters with a terminating zero. That is 140 bytes for Rx and 96 for Tx.
    const uint32_t perEntry = rx ? 28 + 16 + 3 * 32 : 16 + 16 + 2 * 32;
    // Holds back 64 bytes for what the message needs besides its entries. With 1400 bytes of room,
    // 1336 are left, enough for 9 Rx or 13 Tx entries; further channels are left out and the count
    // in the list says how many came.
    const uint32_t fit = (o.room() > 64 ? o.room() - 64 : 0) / perEntry;
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(channels.size(), fit));
    uint8_t *p = o.begin(rx ? 0x1303 : 0x1304, seq, 4);
    // With no channel the message has been begun but carries no list, which gives a refusal
    // something to put its status in.
    if (p == nullptr || count == 0)
        return;
    // The list is a count in the first of 4 bytes and then one 16-bit offset per entry: three
    // channels take 10 bytes, with offsets at 4, 6 and 8.
    uint8_t *list = o.zeroed(p, static_cast<uint16_t>(4 + 2 * count));
    if (list == nullptr)
        return;
    dante_wr16(list, count);
    for (uint16_t i = 0; i < count; ++i) {
        const Channel &ch = channels[i];
        uint8_t *e = o.zeroed(list + 4 + 2 * i, rx ? 28 : 16);
        if (e == nullptr)
            return;
        dante_wr16(e, rx ? 28 : 16);
        dante_wr16(e + 2, ch.number);
        char label[8];
        // The label is kept to two digits: channel 7 gives "07" and 100 gives "00". It comes from
        // the number alone, so a rename does not change it.
        std::snprintf(label, sizeof label, "%02u", static_cast<unsigned>(ch.number % 100));
        o.text(e + 4, label);
        uint8_t *info = o.zeroed(e + 6, 16);
        if (info == nullptr)
            return;
        dante_wr16(info + 2, 24);
        dante_wr32(info + 4, 48000);
        dante_wr16(info + 8, 1);
        dante_wr16(e + 8, 1);
        dante_wr16(e + 10, 0);
        o.text(e + 12, ch.name);
        if (rx)
            dante_wr16(e + 14, 0);
    }
}

// Channels start out named "01" to "64". Eight bytes are enough for any 16-bit number.
std::string defaultName(uint16_t number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(number));
    return text;
}

} // namespace

// The count is cut to 64, the size of the name arrays that it later bounds. All 64 names are
// filled even for a smaller count. The second interface starts with its link down and without an
// address.
DanteChip::DanteChip(sim::Board &board, uint16_t channels) : m_board(board) {
    channels = std::min<uint16_t>(channels, 64);
    m_records.rxCount = m_records.txCount = channels;
    for (uint16_t i = 0; i < 64; ++i)
        m_records.rxNames[i] = m_records.txNames[i] = defaultName(static_cast<uint16_t>(i + 1));
    m_records.interfaces[0].mac = {0x00, 0x1d, 0xc1, 0x12, 0x34, 0x56};
    m_records.interfaces[0].ip = 0xC0A80132; // 192.168.1.50
    m_records.interfaces[0].netmask = 0xFFFFFF00;
    m_records.interfaces[0].gateway = 0xC0A80101;
    m_records.interfaces[1].mac = {0x00, 0x1d, 0xc1, 0x12, 0x34, 0x57};
    m_records.interfaces[1].linkState = 0;
    m_records.interfaces[1].addressMode = 1;
    m_records.interfaces[1].linkSpeed = 0;
}

// Sends queued bytes and takes in requests at the same time, a word at a time, so rx must be as
// long as tx. An answer queued by one word can already go out in the later words of the same
// transfer. The result is true even for a transfer counted as bad.
bool DanteChip::transfer(sim::SpiMessage &message) {
    {
        std::lock_guard lock(m_mutex);
        // Words go out only once the master can have seen the line high: a
        // master that read the line just before it rose keeps nothing of the
        // exchange that follows, so that exchange carries zeros.
        const bool deliver = m_armed;
        for (auto &t : message.transfers) {
            // A bad transfer neither takes bytes from the queue nor feeds the assembler, so
            // nothing queued is lost by it.
            if ((message.mode & 3) != 3 || t.tx.size() % 4 != 0 || t.speedHz != kSpeedHz) {
                ++m_stats.badTransfers;
                continue;
            }
            for (size_t i = 0; i < t.tx.size(); i += 4) {
                for (size_t k = 0; deliver && k < 4 && !m_out.empty(); ++k) {
                    t.rx[i + k] = m_out.front();
                    m_out.pop_front();
                }
                // The assembler is a member, so a frame may be spread over several transfers. A
                // finished packet is handled before the next word is fed in.
                if (dante_asmFeed(&m_assembler, t.tx.data() + i, 4) != DANTE_ASM_COMPLETE)
                    continue;
                dante_packetView_t packet{};
                if (dante_asmDecode(&m_assembler, m_raw, &packet) == DANTE_FRAME_PACKET)
                    handlePacket(packet);
            }
        }
        // The first transfer after the line rose ends here and arms the chip, so the second one is
        // the first to carry data.
        m_armed = m_line;
    }
    // Called after the block has released the lock, because updateLine() takes the same mutex and
    // it is not recursive.
    updateLine();
    return true;
}

// Walks the messages of one packet, moving on by the length of each until no header can be read.
// Each is answered on its own, so a packet with three requests leads to three frames. The caller
// holds the lock.
void DanteChip::handlePacket(const dante_packetView_t &packet) {
    dante_messageView_t m{};
    uint32_t offset = 0;
    while (dante_pktReadHeader(&packet, &m, offset) == DANTE_OK) {
        ++m_stats.requests;
        m_stats.lastOpcode = m.opcode;
        m_stats.opcodes.push_back(m.opcode);
        // The oldest opcode is dropped first, so the list keeps the order of arrival.
        if (m_stats.opcodes.size() > 4096)
            m_stats.opcodes.erase(m_stats.opcodes.begin());
        answer(m);
        offset = m.offset + m.length;
    }
}

namespace {

// What an answer is written from: the request, its sequence, the records
// (a set changes them) and the counters.
struct Request {
    // The references lead to the locals of DanteChip::answer() and to the chip's own members, so a
    // Request is good only during that call and under its lock.
    const dante_messageView_t &message;
    uint16_t seq;
    Records &records;
    Stats &stats;
};

// Each answer writes its message into o and returns the status it carries;
// the plain queries carry 0.
template <auto Write> uint16_t query(Out &o, Request &q) {
    if constexpr (std::is_invocable_v<decltype(Write), Out &, const Records &, uint16_t>)
        Write(o, q.records, q.seq);
    else
        Write(o, q.seq);
    return 0;
}

// A query, or with selector 1 a set of the friendly name.
uint16_t answerIdentity(Out &o, Request &q) {
    const dante_messageView_t &m = q.message;
    uint16_t status = 0;
    // The payload starts with the selector and the offset of the name. A shorter payload or
    // another selector is treated as a plain query.
    if (m.payloadSize >= 4 && dante_rd16(m.payload) == 1) {
        char name[kFriendlyLen + 1];
        if (dante_pktReadString(&m, dante_rd16(m.payload + 2), name, kFriendlyLen) && name[0] != '\0') {
            q.records.friendlyName = name;
            ++q.stats.nameSets;
        } else {
            status = kStatusRefused;
        }
    }
    // Written after the set, so the answer already carries the new name. After a refused set it
    // shows the old one together with the status.
    identity(o, q.records, q.seq);
    return status;
}

// The channels of the requested range (Rx or Tx); refused when none is in it.
uint16_t answerChannels(Out &o, Request &q, bool rx) {
    const dante_messageView_t &m = q.message;
    const Records &r = q.records;
    const uint16_t count = rx ? r.rxCount : r.txCount;
    dante_arrayView_t range{};
    std::vector<Channel> list;
    if (m.payloadSize >= 4 && dante_pktArrayInit(&m, &range, dante_rd16(m.payload), 8, 1) == 0) {
        const uint16_t first = dante_rd16(range.first + 4);
        const uint16_t last = std::min<uint16_t>(dante_rd16(range.first + 6), count);
        for (uint16_t n = std::max<uint16_t>(first, 1); n <= last; ++n)
            list.push_back({n, (rx ? r.rxNames : r.txNames)[n - 1]});
    }
    // Called even with an empty list, since it begins the message that carries the refusal.
    channelList(o, rx, q.seq, list);
    return list.empty() ? kStatusRefused : 0;
}

uint16_t answerRxChannels(Out &o, Request &q) {
    return answerChannels(o, q, true);
}

uint16_t answerTxChannels(Out &o, Request &q) {
    return answerChannels(o, q, false);
}

// A channel rename (Rx or Tx): taken when the channel exists and the name reads.
uint16_t answerChannelName(Out &o, Request &q, bool rx) {
    const dante_messageView_t &m = q.message;
    Records &r = q.records;
    const uint16_t count = rx ? r.rxCount : r.txCount;
    // Starts as refused and turns to 0 only after the name is stored, so a failed check on the way
    // needs no branch of its own.
    uint16_t status = kStatusRefused;
    dante_arrayView_t element{};
    if (m.payloadSize >= 8 &&
        dante_pktArrayInit(&m, &element, dante_rd16(m.payload + 4), dante_rd16(m.payload + 2), dante_rd16(m.payload)) ==
            0 &&
        element.elementSize >= 4) {
        const uint16_t number = dante_rd16(element.first);
        char name[kTextLen + 1];
        if (number >= 1 && number <= count && dante_pktReadString(&m, dante_rd16(element.first + 2), name, kTextLen)) {
            (rx ? r.rxNames : r.txNames)[number - 1] = name;
            ++q.stats.nameSets;
            status = 0;
        }
    }
    o.begin(m.opcode, q.seq, 0);
    return status;
}

uint16_t answerRxName(Out &o, Request &q) {
    return answerChannelName(o, q, true);
}

uint16_t answerTxName(Out &o, Request &q) {
    return answerChannelName(o, q, false);
}

// The opcodes the module answers; any other gets an empty answer with the
// status "unknown".
struct Answer {
    // The opcode of the request; the message written may carry another, as 0x1203 is answered with
    // 0x1A03.
    uint16_t opcode;
    uint16_t (*write)(Out &o, Request &q);
};
constexpr Answer kAnswers[] = {
    {0x1000, query<deviceInfo>},     {0x1001, query<manufacturer>},  {0x1006, answerIdentity},
    {0x1010, query<clockState>},     {0x1100, query<networkStatus>}, {0x1203, query<interfaceInfo>},
    {0x1301, query<interfaceState>}, {0x1303, answerRxChannels},     {0x1304, answerTxChannels},
    {0x130B, answerRxName},          {0x130C, answerTxName},         {0x1400, query<channelCounts>},
};

} // namespace

// Looks the request up, lets its writer fill a packet and queues the result. The answer repeats
// the sequence number of the request, by which the two are matched. Runs under the lock taken in
// transfer().
void DanteChip::answer(const dante_messageView_t &request) {
    const uint16_t seq = dante_msgSequence(&request);
    Out o;
    Request q{request, seq, m_records, m_stats};
    const auto *a = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                 [&](const Answer &e) { return e.opcode == request.opcode; });
    uint16_t status = kStatusUnknown;
    if (a != std::end(kAnswers)) {
        status = a->write(o, q);
    } else {
        o.begin(request.opcode, seq, 0);
    }
    // No message could be begun, so there are no arguments to write a status into and nothing to
    // send.
    if (o.c.message == nullptr)
        return;
    if (status != 0)
        o.status(status);
    // These two faults change the message itself, so they are applied before it is framed;
    // queueFrame() handles the others. The status fault replaces a status set above. A count of -1
    // is never counted down and lasts until setFault() changes it.
    if (m_fault == Fault::Status || m_fault == Fault::Sequence) {
        if (m_fault == Fault::Status)
            o.status(0x0001);
        else
            o.sequence(static_cast<uint16_t>(seq + 1));
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    }
    queueFrame(o.tx, o.packet.length, true);
}

// Frames the packet, applies a link fault and appends the bytes to the queue. It needs the lock
// held and does not touch the data-ready line, so the caller has to run updateLine() once the lock
// is released.
void DanteChip::queueFrame(dante_txBuffer_t &tx, uint16_t length, bool) {
    uint8_t frame[DANTE_LINK_MAX_FRAME];
    const size_t n = dante_buildLinkFrame(&tx, length, frame, sizeof frame);
    if (n == 0)
        return;
    Fault fault = Fault::None;
    // Status and sequence faults are left for answer(), so a notification does not use them up.
    if (m_fault != Fault::None && m_fault != Fault::Status && m_fault != Fault::Sequence) {
        fault = m_fault;
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    }
    switch (fault) {
    case Fault::Drop:
    case Fault::Silence:
        return;
    case Fault::Garble:
        // The length at byte 4 counts from byte 8 on, so the last byte is at 7 plus the length:
        // for a length of 20 that is byte 27.
        frame[7 + dante_rd16(frame + 4)] = 0x55; // the trailing delimiter
        break;
    case Fault::Channel:
        frame[7] = 3;
        break;
    case Fault::Oversize:
        // Only the length field changes; the frame keeps its real size.
        dante_wr16(frame + 4, 1501);
        break;
    // The 16 stray bytes are four whole words, so the intact frame after them still starts on a
    // word boundary.
    case Fault::Garbage: {
        // A stray word, an empty word, and a start that claims 0xFFFF bytes.
        const uint8_t junk[] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 'D', 'N', 'T', 'E', 0xFF, 0xFF, 0, 0};
        m_out.insert(m_out.end(), std::begin(junk), std::end(junk));
        break;
    }
    default:
        break;
    }
    m_out.insert(m_out.end(), frame, frame + n);
    // Counts frames put in the queue, broken ones included; dropped and silenced frames have
    // returned before.
    ++m_stats.framesSent;
}

// Makes the line follow the queue and acts only on a change. Each change disarms the chip, so
// after a rise one transfer passes before data goes out. The board is driven after the lock is
// released.
void DanteChip::updateLine() {
    bool high;
    {
        std::lock_guard lock(m_mutex);
        high = !m_out.empty();
        if (high == m_line)
            return;
        m_line = high;
        m_armed = false;
    }
    m_board.gpioDrive(kReadyChip, kReadyLine, high ? 1 : 0);
}

// Puts six messages into one packet, so they travel as a single frame and a link fault hits them
// together. Announcements and notifications carry sequence number 0, as no request belongs to
// them.
void DanteChip::announce() {
    {
        std::lock_guard lock(m_mutex);
        Out o;
        deviceInfo(o, m_records, 0);
        clockState(o, 0);
        networkStatus(o, m_records, 0);
        interfaceInfo(o, 0);
        interfaceState(o, 0);
        channelCounts(o, m_records, 0);
        queueFrame(o.tx, o.packet.length, false);
    }
    updateLine();
}

void DanteChip::notifyFriendlyName(const std::string &name) {
    {
        std::lock_guard lock(m_mutex);
        // Stored before the message is written, so the notification and later queries give the
        // same name, cut to 127 characters.
        m_records.friendlyName = name.substr(0, kFriendlyLen);
        Out o;
        identity(o, m_records, 0);
        queueFrame(o.tx, o.packet.length, false);
    }
    updateLine();
}

void DanteChip::notifyChannel(bool rx, uint16_t number, const std::string &name) {
    {
        std::lock_guard lock(m_mutex);
        const std::string cut = name.substr(0, kTextLen);
        const uint16_t count = rx ? m_records.rxCount : m_records.txCount;
        // A number outside the range still goes out in the notification but leaves the records
        // alone: 0 or 65 on a 64-channel module reaches the application and renames nothing.
        if (number >= 1 && number <= count)
            (rx ? m_records.rxNames : m_records.txNames)[number - 1] = cut;
        Out o;
        channelList(o, rx, 0, {{number, cut}});
        queueFrame(o.tx, o.packet.length, false);
    }
    updateLine();
}

// Replaces any fault still pending. A count of 0 clears it, a positive count runs down with each
// frame hit and -1 keeps it in force.
void DanteChip::setFault(Fault fault, int count) {
    std::lock_guard lock(m_mutex);
    m_fault = count == 0 ? Fault::None : fault;
    m_faultCount = count;
}

Records DanteChip::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

// Replaces the records as a whole and sends no notification, so the application sees the change at
// its next query. The Rx and Tx counts given must not exceed 64, as they bound the indexes into
// the name arrays.
void DanteChip::setRecords(const Records &records) {
    std::lock_guard lock(m_mutex);
    m_records = records;
}

// Copies the counters with the opcode list, so the result does not change with later traffic.
Stats DanteChip::stats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

size_t DanteChip::queuedWords() const {
    std::lock_guard lock(m_mutex);
    return m_out.size() / 4;
}

} // namespace simdante
