// Readers of the module's messages. Offsets are from the message start; the
// dispatcher has checked each opcode's minimum length, so the fixed fields
// are inside the message; everything an offset points at is checked here.
#include "dante/DanteRecords.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Returns 0 when the field does not lie wholly inside the message, so a cut-off field and a real
// zero look the same to the readers. A field at 30 needs a length of at least 32.
uint16_t u16(const dante_messageView_t *m, uint32_t at) {
    return at + 2 <= m->length ? dante_rd16(m->message + at) : 0;
}
uint32_t u32(const dante_messageView_t *m, uint32_t at) {
    return at + 4 <= m->length ? dante_rd32(m->message + at) : 0;
}
uint8_t u8(const dante_messageView_t *m, uint32_t at) {
    return at < m->length ? m->message[at] : 0;
}

// A string whose offset sits in the 16-bit field at `at`.
bool text(const dante_messageView_t *m, uint32_t at, char *out, size_t max) {
    // The 16-bit field is itself an offset from the message start, so a string is reached in two
    // steps: first the field, then the characters it points at.
    return dante_pktReadString(m, u16(m, at), out, max);
}

} // namespace

// The record is cleared first, and fields beyond the message end read as 0, so a short message
// gives a partly zero record instead of an error.
void dante_readDeviceInfo(const dante_messageView_t *m, dante_deviceInfo_t *out) {
    *out = {};
    out->words[0] = u32(m, 12);
    out->words[1] = u32(m, 16);
    text(m, 20, out->name, DANTE_TEXT_LEN);
    // The eight words fill bytes 24 to 55, which is why the last one follows at 56.
    for (int i = 0; i < 8; ++i)
        out->values[i] = u32(m, 24 + 4 * i);
    out->last = u32(m, 56);
}

void dante_readManufacturerInfo(const dante_messageView_t *m, dante_manufacturerInfo_t *out) {
    *out = {};
    // The steps are uneven because other fields lie between these words: two string offsets at 20
    // and 22, and the raw block from 32 to 47.
    const uint32_t at[6] = {12, 16, 24, 28, 48, 52};
    for (int i = 0; i < 6; ++i)
        out->words[i] = u32(m, at[i]);
    // 48 is the end of the raw block that starts at 32. In a shorter message the field stays
    // zeroed rather than being partly filled.
    if (48u <= m->length)
        std::memcpy(out->field, m->message + 32, sizeof out->field);
    text(m, 20, out->names[0], DANTE_TEXT_LEN);
    text(m, 22, out->names[1], DANTE_TEXT_LEN);
    text(m, 56, out->names[2], DANTE_TEXT_LEN);
}

void dante_readIdentity(const dante_messageView_t *m, dante_identity_t *out) {
    *out = {};
    out->values[0] = u16(m, 12);
    out->values[1] = u16(m, 14);
    // The id takes bytes 16 to 23, so the message must reach 24. Otherwise the id stays zero and
    // its text becomes sixteen '0' characters.
    if (24u <= m->length)
        std::memcpy(out->deviceId, m->message + 16, sizeof out->deviceId);
    const uint8_t *id = out->deviceId;
    // Each byte gives two lower-case digits with a leading zero, so 0x0a becomes "0a" and the text
    // has 16 characters plus its terminator.
    std::snprintf(out->deviceIdText, sizeof out->deviceIdText, "%02x%02x%02x%02x%02x%02x%02x%02x", id[0], id[1], id[2],
                  id[3], id[4], id[5], id[6], id[7]);
    text(m, 24, out->name, DANTE_TEXT_LEN);
    text(m, 26, out->friendlyName, DANTE_FRIENDLY_LEN);
    text(m, 28, out->names[0], DANTE_TEXT_LEN);
    text(m, 30, out->names[1], DANTE_TEXT_LEN);
}

void dante_readClockState(const dante_messageView_t *m, dante_clockState_t *out) {
    *out = {};
    // Keeps the raw bytes from the message start, header included, cut to the buffer size. The
    // stored length tells how many bytes of data are valid.
    out->length = m->length < sizeof out->data ? m->length : sizeof out->data;
    std::memcpy(out->data, m->message, out->length);
}

void dante_readNetworkStatus(const dante_messageView_t *m, dante_networkStatus_t *out) {
    *out = {};
    const uint16_t interfaces = u16(m, 16);
    // Stores the count the module reported, which may be above 2, while at most two entries are
    // filled. Code that walks the entries must apply its own limit of 2; the DNS and domain counts
    // below work the same way.
    out->interfaceCount = interfaces;
    dante_arrayView_t ifs{};
    const uint16_t used = interfaces < 2 ? interfaces : 2;
    // The element size comes from the message. It must be at least 20 because the loop reads up to
    // bytes 18 and 19 of each element.
    if (used != 0 && u16(m, 18) >= 20 && dante_pktArrayInit(m, &ifs, u16(m, 20), u16(m, 18), used) == DANTE_OK) {
        for (uint16_t i = 0; i < used; ++i) {
            // Steps by the element size of the view, so longer elements are read correctly: with a
            // size of 24, the second interface starts 24 bytes after the first.
            const uint8_t *e = ifs.first + i * ifs.elementSize;
            dante_interface_t &itf = out->interfaces[i];
            itf.linkState = dante_rd16(e);
            itf.addressMode = dante_rd16(e + 2);
            itf.linkSpeed = dante_rd32(e + 4);
            std::memcpy(itf.mac, e + 8, 6);
            itf.addressCount = dante_rd16(e + 14);
            const uint16_t addresses = itf.addressCount < 2 ? itf.addressCount : 2;
            dante_arrayView_t as{};
            // An address needs 16 bytes, since its last word sits at 12. If the address list is
            // unusable, the interface keeps its link fields, MAC and address count, its addresses
            // stay zero, and the next interface is still read.
            if (addresses == 0 || dante_rd16(e + 16) < 16 ||
                dante_pktArrayInit(m, &as, dante_rd16(e + 18), dante_rd16(e + 16), addresses) != DANTE_OK)
                continue;
            for (uint16_t k = 0; k < addresses; ++k) {
                const uint8_t *a = as.first + k * as.elementSize;
                itf.addresses[k] = {dante_rd16(a), dante_rd32(a + 4), dante_rd32(a + 8), dante_rd32(a + 12)};
            }
        }
    }
    out->dnsCount = u16(m, 22);
    const uint16_t dns = out->dnsCount < 2 ? out->dnsCount : 2;
    dante_arrayView_t ds{};
    // The value read is the word at bytes 4 to 7 of each element, hence the minimum size of 8.
    if (dns != 0 && u16(m, 24) >= 8 && dante_pktArrayInit(m, &ds, u16(m, 26), u16(m, 24), dns) == DANTE_OK) {
        for (uint16_t i = 0; i < dns; ++i)
            out->dns[i] = dante_rd32(ds.first + i * ds.elementSize + 4);
    }
    out->domainCount = u16(m, 28);
    const uint16_t domains = out->domainCount < 2 ? out->domainCount : 2;
    dante_arrayView_t list{};
    // This list carries no element size: each element is a 2-byte offset to a string elsewhere in
    // the message.
    if (domains != 0 && dante_pktArrayInit(m, &list, u16(m, 30), 2, domains) == DANTE_OK) {
        for (uint16_t i = 0; i < domains; ++i)
            dante_pktReadString(m, dante_rd16(list.first + 2 * i), out->domains[i], DANTE_DOMAIN_LEN);
    }
}

// Optional fields are read only when their flag bit is set. A clear bit leaves the field zero, so
// a user must look at the flags to tell an absent value from a real 0.
void dante_readNetworkConfig(const dante_messageView_t *m, dante_networkConfig_t *out) {
    *out = {};
    out->flags = u8(m, 15);
    out->byte16 = u8(m, 16);
    if (out->flags & 0x01)
        out->byte17 = u8(m, 17);
    if (out->flags & 0x02)
        out->byte18 = u8(m, 18);
    for (int i = 0; i < 4; ++i)
        if (out->flags & (0x04 << i))
            out->values[i] = u32(m, 20 + 4 * i);
    if (out->flags & 0x40)
        text(m, 36, out->text, DANTE_DOMAIN_LEN);
}

void dante_readInterfaceInfo(const dante_messageView_t *m, dante_interfaceInfo_t *out) {
    *out = {};
    for (int i = 0; i < 3; ++i) {
        dante_arrayView_t a{};
        // Value i has its size in the byte at 32 + i and its offset in the 16-bit field at 36 + 2
        // * i. A value that does not fit in the message stays 0 and the others are still read.
        if (dante_pktArrayInit(m, &a, u16(m, 36 + 2 * i), u8(m, 32 + i), 1) != DANTE_OK)
            continue;
        uint32_t v = 0;
        // Joins up to four bytes, highest first: 0x01 0x02 gives 0x0102. Bytes after the fourth
        // are ignored.
        for (uint16_t b = 0; b < a.elementSize && b < 4; ++b)
            v = v << 8 | a.first[b];
        out->values[i] = v;
    }
}

void dante_readChannelCounts(const dante_messageView_t *m, dante_channelCounts_t *out) {
    *out = {};
    out->words[0] = u32(m, 12);
    out->words[1] = u32(m, 16);
    out->value20 = u16(m, 20);
    out->rxCount = u16(m, 22);
    out->txCount = u16(m, 24);
    out->byte27 = u8(m, 27);
}

// Follows offsets from the payload to the list and from there to each entry, handing entries to
// the callback as they are read. A malformed entry ends the walk, but entries already delivered
// stand, so the result may be lower than the list's count.
int dante_readChannelList(const dante_messageView_t *m, bool rx, dante_channelSink_t onEntry, void *context) {
    if (m->payload == nullptr || m->payloadSize < 2)
        return 0;
    const uint16_t listOffset = dante_rd16(m->payload);
    if (listOffset == 0)
        return 0;
    dante_arrayView_t head{};
    if (dante_pktArrayInit(m, &head, listOffset, 4, 1) != DANTE_OK)
        return 0;
    const uint16_t count = dante_rd16(head.first);
    dante_arrayView_t offsets{};
    if (count == 0 || dante_pktArrayInit(m, &offsets, listOffset, 2, static_cast<uint16_t>(2 + count)) != DANTE_OK)
        return 0;
    // The fixed part of an entry: Rx entries are read up to byte 25, Tx entries only up to byte
    // 13.
    const uint16_t minLength = rx ? 28 : 16;
    int delivered = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // The count and one unread word come first, so entry offsets start at byte 4 of the list;
        // entry 2 has its offset at byte 8.
        const uint16_t at = dante_rd16(offsets.first + 4 + 2 * i);
        dante_arrayView_t entry{};
        // Checked twice: first for the minimum, so that the entry's own length word can be read,
        // then for the length it states.
        if (dante_pktArrayInit(m, &entry, at, minLength, 1) != DANTE_OK)
            return delivered;
        const uint8_t *e = entry.first;
        const uint16_t length = dante_rd16(e);
        if (length < minLength || dante_pktArrayInit(m, &entry, at, length, 1) != DANTE_OK)
            return delivered;
        dante_channel_t ch{};
        ch.number = dante_rd16(e + 2);
        ch.count = count;
        if (!dante_pktReadString(m, dante_rd16(e + 4), ch.text, DANTE_TEXT_LEN))
            return delivered;
        const uint16_t info = dante_rd16(e + 6);
        // An offset of 0 means the entry has no info block; its three info fields stay zero and
        // the entry is still delivered.
        if (info != 0) {
            dante_arrayView_t block{};
            if (dante_pktArrayInit(m, &block, info, 16, 1) != DANTE_OK)
                return delivered;
            ch.info16a = dante_rd16(block.first + 2);
            ch.info32 = dante_rd32(block.first + 4);
            ch.info16b = dante_rd16(block.first + 8);
        }
        ch.fields[0] = dante_rd16(e + 8);
        ch.fields[1] = dante_rd16(e + 10);
        if (!dante_pktReadString(m, dante_rd16(e + 12), ch.name, DANTE_TEXT_LEN))
            return delivered;
        if (rx) {
            ch.rxFields[0] = dante_rd16(e + 14);
            ch.rxFields[1] = dante_rd16(e + 16);
            if (!dante_pktReadString(m, dante_rd16(e + 18), ch.rxTexts[0], DANTE_TEXT_LEN) ||
                !dante_pktReadString(m, dante_rd16(e + 20), ch.rxTexts[1], DANTE_TEXT_LEN))
                return delivered;
            ch.rxFields2[0] = dante_rd16(e + 22);
            ch.rxFields2[1] = dante_rd16(e + 24);
        }
        // Channel numbers run from 1 to 64; anything else addresses no channel.
        if (ch.number == 0 || ch.number > DANTE_MAX_CHANNELS)
            continue;
        onEntry(context, ch);
        ++delivered;
    }
    return delivered;
}

// The table has no count of its own; the payload size sets the number of 8-byte rows. Rows with a
// channel number outside the valid range are skipped and not counted.
int dante_readChannelTable(const dante_messageView_t *m, dante_tableSink_t onEntry, void *context) {
    if (m->payload == nullptr)
        return 0;
    int delivered = 0;
    // A partial row at the end is ignored: a payload of 20 bytes gives rows at 0 and 8, and the
    // last 4 bytes are not read.
    for (uint32_t at = 0; at + 8 <= m->payloadSize; at += 8) {
        const uint8_t *e = m->payload + at;
        const uint16_t channel = dante_rd16(e);
        if (channel == 0 || channel > DANTE_MAX_CHANNELS)
            continue;
        onEntry(context, channel, dante_channelTableEntry_t{{dante_rd16(e + 2), dante_rd16(e + 4)}});
        ++delivered;
    }
    return delivered;
}
