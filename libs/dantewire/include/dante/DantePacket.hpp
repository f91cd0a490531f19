#pragma once
// Packets and messages of the Dante module link.
//
// A packet is an 8-byte header (header length 8, version 1, 0x1000, kind in
// bits 1-0 of byte 6) followed by messages. A message is an 8-byte header
// (length, opcode, argument size A, payload size P), its argument block, its
// payload and a heap of strings and arrays the payload refers to by 16-bit
// offsets from the message start. Every field is big-endian and every
// message, block and string starts on a 4-byte boundary of its packet.
//
// The writers build one request at a time at the end of a packet area and
// never write beyond it; the readers check every size and offset against the
// message before they hand out a pointer.
#include <cstddef>
#include <cstdint>

enum dante_result_e : int {
    DANTE_OK = 0,
    DANTE_BAD_ARGUMENT = 3,
    DANTE_BAD_PACKET = 4, // wrong kind, or out of range
    DANTE_FULL = 6,       // the packet area has no room
};

enum : uint16_t {
    DANTE_PKT_HEADER_LEN = 8,
    DANTE_PKT_VERSION = 1,
    DANTE_PKT_MAGIC = 0x1000,
    DANTE_PKT_KIND_REQUEST = 2,
    DANTE_MSG_HEADER_LEN = 8,
    DANTE_MSG_ARGS_LEN = 4,          // sequence and status
    DANTE_OPCODE_ODD_SIZES = 0x8005, // may carry sizes that are not multiples of 4
    DANTE_MAX_PACKET = 1484,         // packet bytes per frame
    DANTE_RAW_HEADER_LEN = 8,        // frame header in front of the packet
    DANTE_MAX_RAW = DANTE_RAW_HEADER_LEN + DANTE_MAX_PACKET,
};

// ---- big-endian fields ----
inline uint16_t dante_rd16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t dante_rd32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void dante_wr16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void dante_wr32(uint8_t *p, uint32_t v) {
    dante_wr16(p, static_cast<uint16_t>(v >> 16));
    dante_wr16(p + 2, static_cast<uint16_t>(v));
}
constexpr uint32_t dante_round4(uint32_t n) {
    return (n + 3u) & ~3u;
}

// ---- writing ----

// The packet being written: its area, capacity and used length.
struct dante_packet_t {
    uint8_t *data;
    uint16_t capacity;
    uint16_t length;
};

// The message being built in a packet. `array` names the 8-byte array
// descriptor that dante_pktAllocArray fills (set by the caller).
struct dante_cursor_t {
    dante_packet_t *packet;
    uint8_t *message;
    uint8_t *args;
    uint8_t *payload; // none until a payload is reserved
    uint8_t *array;
};

// Clears the area and writes the packet header (kind 0, length 8).
// 3 without an area or with a capacity below 8.
int dante_pktInit(dante_packet_t *packet, uint8_t *area, uint16_t capacity);

// Starts a 12-byte message [12, opcode, 4, 0, sequence, 0] at the end of the
// packet. A packet of kind 0 becomes kind 2; any kind other than 2 gives 4
// and changes nothing; no room gives 6.
int dante_pktBeginRequest(dante_packet_t *packet, dante_cursor_t *cursor, uint16_t opcode, uint16_t sequence);
// As dante_pktBeginRequest, and points the payload at the end of the packet
// (6 when the packet is then full).
int dante_pktBeginCommand(dante_packet_t *packet, dante_cursor_t *cursor, uint16_t opcode, uint16_t sequence);
// Reserves size payload bytes (zeroed) behind the message and writes size as
// its payload size: 0, 3 (no message, size not a multiple of 4) or 6.
int dante_pktAddPayload(dante_cursor_t *cursor, uint16_t size);
// Reserves size bytes rounded up to 4 at the end of the message: a pointer,
// or none when they do not fit.
uint8_t *dante_pktAlloc(dante_cursor_t *cursor, uint16_t size);
// As dante_pktAlloc, zeroed, with the offset from the message start written
// big-endian into offsetOut. Size 0 reserves nothing (none, offset 0).
uint8_t *dante_pktAllocZero(dante_cursor_t *cursor, uint8_t *offsetOut, uint16_t size);
// Appends text with its NUL, padded to 4, and writes its offset into
// offsetOut. No text or no room: none and offset 0.
uint8_t *dante_pktAddString(dante_cursor_t *cursor, uint8_t *offsetOut, const char *text);
// Adds count zeroed elements to the array whose descriptor cursor->array
// names: at the end of the message when the descriptor has no offset yet,
// otherwise right behind its elements (which must end the message). The
// descriptor's count grows by count. A pointer to the new elements or none.
uint8_t *dante_pktAllocArray(dante_cursor_t *cursor, uint16_t count);

// ---- reading ----

struct dante_packetView_t {
    const uint8_t *data;
    uint32_t length;
};

struct dante_messageView_t {
    const dante_packetView_t *packet;
    uint32_t offset; // of the message in the packet
    uint16_t length;
    uint16_t opcode;
    uint16_t argSize;
    uint16_t payloadSize;
    uint16_t rest; // bytes behind the payload (the heap)
    const uint8_t *message;
    const uint8_t *args;
    const uint8_t *payload; // none when P is 0
};

struct dante_arrayView_t {
    const dante_messageView_t *message;
    uint32_t elementSize; // after rounding (an element of 0xFFFF bytes takes 0x10000)
    uint16_t count;
    uint32_t totalSize;
    const uint8_t *first;
};

// Reads the message at offset (0 = the first message, behind the packet
// header of a version-1 packet). 3 for an offset that is not a multiple of
// 4; 4 when the offset lies at or beyond the packet or the header fails its
// checks (length a multiple of 4, within the packet, at least 8, A and P
// multiples of 4 unless opcode 0x8005, length >= A + P + 8).
int dante_pktReadHeader(const dante_packetView_t *packet, dante_messageView_t *view, uint32_t offset);

// Describes count elements of elementSize at offset of the message; element
// sizes above 2 are rounded up to 4. 3 for count 0, size 0 or an offset that
// is not a multiple of 4; 4 when the elements reach beyond the message.
int dante_pktArrayInit(const dante_messageView_t *message, dante_arrayView_t *array, uint32_t offset,
                       uint16_t elementSize, uint16_t count);

// Copies the string at offset of the message (NUL-terminated inside the
// message) into out, cut to max characters and terminated. Offset 0 gives
// the empty string. false, with out empty, when the offset is not a multiple
// of 4, lies outside the message or the string has no terminator in it.
bool dante_pktReadString(const dante_messageView_t *message, uint32_t offset, char *out, size_t max);

// Sequence number and status of a message with a 4-byte argument block
// (0 when the block is shorter).
uint16_t dante_msgSequence(const dante_messageView_t *message);
uint16_t dante_msgStatus(const dante_messageView_t *message);
