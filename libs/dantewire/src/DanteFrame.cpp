/*
 * Wraps a packet into a link frame for sending and recovers packets from received words.
 * dante_buildLinkFrame puts the raw header in front of the packet, stuffs both and adds link
 * header, delimiters and padding. On the way in, dante_asmFeed collects bytes until the state is
 * DANTE_ASM_COMPLETE and then takes no more until dante_asmDecode has checked, unstuffed and
 * cleared the frame. The packet view points into the caller's raw buffer, which must outlive it.
 */
#include "dante/DanteFrame.hpp"

#include "dante/DanteCobs.hpp"

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'D', 'N', 'T', 'E'};

// Does no bounds check of its own; dante_asmFeed makes sure beforehand that the bytes fit.
void keep(dante_assembler_t *a, const uint8_t *bytes, size_t n) {
    std::memcpy(a->frame + a->collected, bytes, n);
    a->collected = static_cast<uint16_t>(a->collected + n);
}

} // namespace

size_t dante_buildLinkFrame(dante_txBuffer_t *tx, uint16_t length, uint8_t *out, size_t cap) {
    if (tx == nullptr || out == nullptr || length > DANTE_MAX_PACKET)
        return 0;
    const uint16_t total = static_cast<uint16_t>(DANTE_RAW_HEADER_LEN + length);
    const uint8_t header[DANTE_RAW_HEADER_LEN] = {0x01, 0x00, uint8_t(total >> 8), uint8_t(total), 0x01, 0x00,
                                                  0x00, 0x08};
    std::memcpy(tx->raw, header, sizeof header);
    // Keeps the capacity passed to the encoder from wrapping below zero.
    if (cap < DANTE_LINK_HEADER_LEN + 1)
        return 0;
    const size_t stuffed =
        dante_cobsEncode(tx->raw, total, out + DANTE_LINK_HEADER_LEN + 1, cap - DANTE_LINK_HEADER_LEN - 1);
    if (stuffed == 0 || stuffed + 2 > DANTE_LINK_MAX_LEN)
        return 0;
    const uint32_t delimited = static_cast<uint32_t>(stuffed + 2);
    // A packet of 8 bytes makes 16 raw, 17 stuffed and 19 delimited bytes, so the frame takes 8 +
    // 20 = 28.
    const size_t frameLen = DANTE_LINK_HEADER_LEN + dante_round4(delimited);
    if (frameLen > cap)
        return 0;
    std::memcpy(out, kMagic, 4);
    dante_wr16(out + 4, static_cast<uint16_t>(delimited));
    out[6] = 0;
    out[7] = 0; // channel
    out[8] = 0; // leading delimiter
    // Writes the trailing delimiter and the padding together; in the 28-byte example these are
    // bytes 26 and 27.
    std::memset(out + DANTE_LINK_HEADER_LEN + 1 + stuffed, 0, frameLen - (DANTE_LINK_HEADER_LEN + 1 + stuffed));
    return frameLen;
}

void dante_asmReset(dante_assembler_t *assembler) {
    std::memset(assembler, 0, sizeof *assembler);
}

uint8_t dante_asmFeed(dante_assembler_t *a, const uint8_t *bytes, size_t n) {
    if (n == 0 || n > 4 || a->state == DANTE_ASM_COMPLETE)
        return a->state;
    // Guards the fixed frame buffer. After the reset the same bytes are still tried as the start
    // of a new frame.
    if (a->collected + n > DANTE_LINK_MAX_FRAME)
        dante_asmReset(a);
    switch (a->state) {
    case DANTE_ASM_SEARCHING:
        if (n != 4 || std::memcmp(bytes, kMagic, 4) != 0) {
            dante_asmReset(a);
            break;
        }
        keep(a, bytes, n);
        a->state = DANTE_ASM_MAGIC;
        break;
    case DANTE_ASM_MAGIC: {
        if (n != 4) {
            dante_asmReset(a);
            break;
        }
        const uint16_t length = dante_rd16(bytes);
        const uint8_t channel = bytes[3];
        // Channels 1 to 15 are collected to their end as well, although dante_asmDecode then drops
        // their frames.
        if (length > DANTE_LINK_MAX_LEN || channel > DANTE_LINK_MAX_CHANNEL) {
            dante_asmReset(a);
            break;
        }
        a->length = length;
        a->channel = channel;
        a->expected = static_cast<uint16_t>(dante_round4(length));
        keep(a, bytes, n);
        a->state = DANTE_ASM_LENGTH;
        break;
    }
    case DANTE_ASM_LENGTH:
    case DANTE_ASM_COLLECTING:
        keep(a, bytes, n);
        // With L = 19, expected is 20 and the frame is complete at 28 collected bytes.
        a->state = a->collected >= a->expected + DANTE_LINK_HEADER_LEN ? DANTE_ASM_COMPLETE : DANTE_ASM_COLLECTING;
        break;
    default:
        break;
    }
    return a->state;
}

int dante_asmDecode(dante_assembler_t *a, uint8_t *raw, dante_packetView_t *packet) {
    const uint8_t *f = a->frame;
    const uint16_t length = a->length;
    int result = DANTE_FRAME_DROPPED;
    // An empty block (L = 2) carries nothing; shorter ones are malformed.
    const bool checked = a->state == DANTE_ASM_COMPLETE && a->channel == 0 && std::memcmp(f, kMagic, 4) == 0 &&
                         length <= DANTE_LINK_MAX_LEN && length >= 2 && a->collected > DANTE_LINK_HEADER_LEN &&
                         a->collected >= DANTE_LINK_HEADER_LEN + length && f[8] == 0 && f[7 + length] == 0;
    if (checked && length == 2) {
        result = DANTE_FRAME_IGNORED;
    } else if (checked) {
        // Skips the link header and leading delimiter; the 2 taken off L are the two delimiters.
        const long rawLen = dante_cobsDecode(f + 9, length - 2u, raw, DANTE_MAX_RAW);
        if (rawLen < 0) {
            result = DANTE_FRAME_DROPPED;
        } else if (rawLen < DANTE_RAW_HEADER_LEN || dante_rd16(raw + 2) < DANTE_RAW_HEADER_LEN) {
            result = DANTE_FRAME_TOO_SHORT;
        } else if (raw[4] != DANTE_RAW_TYPE_PACKET) {
            result = DANTE_FRAME_IGNORED;
        } else {
            // The packet ends where the raw frame says, never beyond what was decoded.
            uint32_t end = dante_rd16(raw + 2);
            if (end > static_cast<uint32_t>(rawLen))
                end = static_cast<uint32_t>(rawLen);
            // Cannot wrap, because both lengths were found to be at least 8 above.
            const uint32_t packetLen = end - DANTE_RAW_HEADER_LEN;
            const uint8_t *p = raw + DANTE_RAW_HEADER_LEN;
            // More than 4 bytes are needed before the two 16-bit fields may be read.
            if (packetLen > 4 && dante_rd16(p) >= DANTE_PKT_HEADER_LEN && dante_rd16(p + 2) == DANTE_PKT_VERSION) {
                packet->data = p;
                packet->length = packetLen;
                result = DANTE_FRAME_PACKET;
            } else {
                result = DANTE_FRAME_IGNORED;
            }
        }
    }
    // Comes last because f points into the frame that this clears.
    dante_asmReset(a);
    return result;
}
