#pragma once
// Link frames of the Dante module: what crosses the SPI link in 4-byte words.
//
//   bytes 0-3   "DNTE"
//   bytes 4-5   L: stuffed bytes behind byte 7, both zero delimiters included (<= 1500)
//   byte 6      0
//   byte 7      channel (0)
//   byte 8      0, then the COBS block, then 0 at byte 7 + L
//   padding to a multiple of 4
//
// The stuffed block decodes to the raw frame: an 8-byte header [0x01, 0x00,
// total length (8 + packet length), 0x01 (packet), 0x00, 0x00, 0x08] and the
// packet.
#include "dante/DantePacket.hpp"

#include <cstddef>
#include <cstdint>

enum : uint16_t {
    DANTE_LINK_HEADER_LEN = 8,
    DANTE_LINK_MAX_LEN = 1500,                                         // largest L
    DANTE_LINK_MAX_FRAME = DANTE_LINK_HEADER_LEN + DANTE_LINK_MAX_LEN, // 1508 collected bytes
    DANTE_LINK_MAX_CHANNEL = 15,
    DANTE_RAW_TYPE_PACKET = 1,
};

// The transmit buffer: the raw frame header, then the packet area.
struct dante_txBuffer_t {
    uint8_t raw[DANTE_MAX_RAW];
    uint8_t *packetArea() { return raw + DANTE_RAW_HEADER_LEN; }
};

// Writes the raw frame header for a packet of length bytes in front of it
// and builds the link frame into out (capacity cap). Returns the number of
// bytes to clock out (a multiple of 4), or 0 when length exceeds 1484 or out
// is too small.
size_t dante_buildLinkFrame(dante_txBuffer_t *tx, uint16_t length, uint8_t *out, size_t cap);

// ---- receiving ----

enum dante_asmState_e : uint8_t {
    DANTE_ASM_SEARCHING = 0,
    DANTE_ASM_MAGIC = 1,
    DANTE_ASM_LENGTH = 2,
    DANTE_ASM_COLLECTING = 3,
    DANTE_ASM_COMPLETE = 4,
};

struct dante_assembler_t {
    uint8_t state;
    uint16_t expected; // L rounded up to 4
    uint16_t length;   // L
    uint8_t channel;
    uint16_t collected;
    uint8_t frame[DANTE_LINK_MAX_FRAME];
};

void dante_asmReset(dante_assembler_t *assembler);

// Feeds up to 4 received bytes; returns the new state. Anything that cannot
// start or continue a frame makes the assembler start over.
uint8_t dante_asmFeed(dante_assembler_t *assembler, const uint8_t *bytes, size_t n);

enum dante_frameResult_e : int {
    DANTE_FRAME_PACKET = 0,    // a packet to walk
    DANTE_FRAME_DROPPED = 1,   // failed a link check or the decoding
    DANTE_FRAME_TOO_SHORT = 2, // raw frame below 8 bytes or total length below 8
    DANTE_FRAME_IGNORED = 3,   // an empty block, another frame type, or a packet that fails its header
};

// Checks and decodes the complete frame of the assembler into raw (capacity
// DANTE_MAX_RAW) and, for DANTE_FRAME_PACKET, sets packet to the packet
// inside raw. The assembler starts over in every case.
int dante_asmDecode(dante_assembler_t *assembler, uint8_t *raw, dante_packetView_t *packet);
