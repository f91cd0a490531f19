/*
 * Writes and reads packets that consist of a header followed by messages, each starting with its
 * own 16-bit length. Writing runs from dante_pktInit through a begin call, which opens a message
 * and fills a cursor, to appends that all pass through reserve(), where packet and message length
 * grow together. Data behind the payload is found by offsets counted from the start of its
 * message, with 0 for absent. For reading, dante_pktReadHeader checks one message and fills a
 * view, and the array and string readers take their bounds from that view.
 */
#include "dante/DantePacket.hpp"

#include <cstring>

namespace {

constexpr uint32_t kMaxMessageLen = 0xFFFC; // the 16-bit length field, a multiple of 4

// The kind shares byte 6 with six other bits, hence the mask; 0 means that no message has claimed
// the packet yet.
uint8_t packetKind(const dante_packet_t *packet) {
    return packet->data[6] & 0x03;
}

// Room left in the packet area.
uint32_t room(const dante_packet_t *packet) {
    // A length above the capacity counts as no room, since the plain difference would be negative
    // and convert to a huge unsigned value.
    return packet->capacity > packet->length ? uint32_t(packet->capacity - packet->length) : 0u;
}

// Payload and array are not checked, because both may still be null on a usable cursor.
bool validCursor(const dante_cursor_t *cursor) {
    return cursor != nullptr && cursor->packet != nullptr && cursor->packet->data != nullptr &&
           cursor->message != nullptr;
}

// Appends size bytes (already rounded) to the message that ends the packet;
// the message length grows with them. Zeroed. None when they do not fit.
uint8_t *reserve(dante_cursor_t *cursor, uint32_t size) {
    dante_packet_t *packet = cursor->packet;
    const uint32_t messageLen = dante_rd16(cursor->message);
    // Both limits are tested before any write, so a refusal leaves both lengths as they were. Once
    // the first test passes, size is at most 65535 and the sum cannot wrap.
    if (size > room(packet) || messageLen + size > kMaxMessageLen)
        return nullptr;
    // The bytes come from the end of the packet, so the cursor must belong to the last message
    // begun.
    uint8_t *space = packet->data + packet->length;
    std::memset(space, 0, size);
    packet->length = static_cast<uint16_t>(packet->length + size);
    dante_wr16(cursor->message, static_cast<uint16_t>(messageLen + size));
    return space;
}

// The result is never 0 for reserved space, because the message header lies in front of it; that
// keeps 0 free to mean absent.
uint16_t offsetInMessage(const dante_cursor_t *cursor, const uint8_t *p) {
    return static_cast<uint16_t>(p - cursor->message);
}

} // namespace

int dante_pktInit(dante_packet_t *packet, uint8_t *area, uint16_t capacity) {
    if (packet == nullptr || area == nullptr || capacity < DANTE_PKT_HEADER_LEN)
        return DANTE_BAD_ARGUMENT;
    // Zeroing also sets the kind in byte 6 to 0, which lets the first begin call claim the packet.
    // The packet keeps a pointer to the area, so the area must outlive it.
    std::memset(area, 0, capacity);
    packet->data = area;
    packet->capacity = capacity;
    packet->length = DANTE_PKT_HEADER_LEN;
    // This word is also where dante_pktReadHeader looks for the first message.
    dante_wr16(area, DANTE_PKT_HEADER_LEN);
    dante_wr16(area + 2, DANTE_PKT_VERSION);
    dante_wr16(area + 4, DANTE_PKT_MAGIC);
    return DANTE_OK;
}

// May be called again on the same packet to append a further message. The length must be a
// multiple of 4 because the reader refuses messages at other offsets.
int dante_pktBeginRequest(dante_packet_t *packet, dante_cursor_t *cursor, uint16_t opcode, uint16_t sequence) {
    if (packet == nullptr || packet->data == nullptr || cursor == nullptr || packet->length < DANTE_PKT_HEADER_LEN ||
        packet->length % 4 != 0)
        return DANTE_BAD_ARGUMENT;
    const uint8_t kind = packetKind(packet);
    if (kind != 0 && kind != DANTE_PKT_KIND_REQUEST)
        return DANTE_BAD_PACKET;
    constexpr uint32_t size = DANTE_MSG_HEADER_LEN + DANTE_MSG_ARGS_LEN;
    // Tested before byte 6 changes, so a full packet keeps its kind.
    if (room(packet) < size)
        return DANTE_FULL;
    packet->data[6] = static_cast<uint8_t>((packet->data[6] & ~0x03) | DANTE_PKT_KIND_REQUEST);
    uint8_t *message = packet->data + packet->length;
    std::memset(message, 0, size);
    // The length starts at header plus arguments, 12 bytes, and reserve() raises it with each
    // append.
    dante_wr16(message, size);
    dante_wr16(message + 2, opcode);
    dante_wr16(message + 4, DANTE_MSG_ARGS_LEN);
    dante_wr16(message + 6, 0);
    dante_wr16(message + 8, sequence);
    dante_wr16(message + 10, 0);
    packet->length = static_cast<uint16_t>(packet->length + size);
    *cursor = dante_cursor_t{packet, message, message + DANTE_MSG_HEADER_LEN, nullptr, nullptr};
    return DANTE_OK;
}

int dante_pktBeginCommand(dante_packet_t *packet, dante_cursor_t *cursor, uint16_t opcode, uint16_t sequence) {
    const int result = dante_pktBeginRequest(packet, cursor, opcode, sequence);
    if (result != DANTE_OK)
        return result;
    if (room(packet) == 0)
        return DANTE_FULL;
    // Marks where the payload will start without reserving anything, so dante_pktAddPayload has to
    // come before other appends.
    cursor->payload = packet->data + packet->length;
    return DANTE_OK;
}

int dante_pktAddPayload(dante_cursor_t *cursor, uint16_t size) {
    if (!validCursor(cursor) || size % 4 != 0)
        return DANTE_BAD_ARGUMENT;
    uint8_t *space = reserve(cursor, size);
    if (space == nullptr)
        return DANTE_FULL;
    if (cursor->payload == nullptr)
        cursor->payload = space;
    // The reader expects the payload as one block right behind the arguments, so repeated calls
    // must not have strings or arrays between them.
    dante_wr16(cursor->message + 6, static_cast<uint16_t>(dante_rd16(cursor->message + 6) + size));
    return DANTE_OK;
}

uint8_t *dante_pktAlloc(dante_cursor_t *cursor, uint16_t size) {
    if (!validCursor(cursor))
        return nullptr;
    return reserve(cursor, dante_round4(size));
}

uint8_t *dante_pktAllocZero(dante_cursor_t *cursor, uint8_t *offsetOut, uint16_t size) {
    // Cleared first, so that every failure below leaves the offset saying absent.
    if (offsetOut != nullptr)
        dante_wr16(offsetOut, 0);
    if (size == 0)
        return nullptr;
    uint8_t *space = dante_pktAlloc(cursor, size);
    if (space != nullptr && offsetOut != nullptr)
        dante_wr16(offsetOut, offsetInMessage(cursor, space));
    return space;
}

uint8_t *dante_pktAddString(dante_cursor_t *cursor, uint8_t *offsetOut, const char *text) {
    if (offsetOut != nullptr)
        dante_wr16(offsetOut, 0);
    if (text == nullptr || !validCursor(cursor))
        return nullptr;
    const size_t len = std::strlen(text);
    // Checked at full size_t width, before the cast below could cut a huge length down to a small
    // one.
    if (len + 1 > kMaxMessageLen)
        return nullptr;
    uint8_t *space = reserve(cursor, dante_round4(static_cast<uint32_t>(len + 1)));
    if (space == nullptr)
        return nullptr;
    // The terminator and the padding are already there, because reserve() zeroes the space.
    std::memcpy(space, text, len);
    if (offsetOut != nullptr)
        dante_wr16(offsetOut, offsetInMessage(cursor, space));
    return space;
}

// Returns the first of count new elements. The caller must have set cursor->array to a descriptor
// holding count, element size and offset as 16-bit words, with the element size filled in.
uint8_t *dante_pktAllocArray(dante_cursor_t *cursor, uint16_t count) {
    if (!validCursor(cursor) || cursor->array == nullptr || count == 0)
        return nullptr;
    uint8_t *descriptor = cursor->array;
    const uint16_t have = dante_rd16(descriptor);
    const uint32_t elementSize = dante_rd16(descriptor + 2);
    const uint16_t offset = dante_rd16(descriptor + 4);
    if (elementSize == 0 || uint32_t(have) + count > 0xFFFF)
        return nullptr;
    const uint32_t messageLen = dante_rd16(cursor->message);
    if (offset != 0) {
        // The array grows in place only while it ends the message.
        const uint32_t end = offset + dante_round4(have * elementSize);
        if (end != messageLen)
            return nullptr;
        const uint32_t newSize = dante_round4((uint32_t(have) + count) * elementSize);
        // Padding behind the old elements is reused. Going from one to two elements of 6 bytes
        // raises the rounded size from 8 to 12, so only 4 bytes are reserved.
        const uint32_t grow = newSize - dante_round4(have * elementSize);
        if (reserve(cursor, grow) == nullptr)
            return nullptr;
        dante_wr16(descriptor, static_cast<uint16_t>(have + count));
        return cursor->message + offset + have * elementSize;
    }
    uint8_t *space = reserve(cursor, dante_round4(count * elementSize));
    if (space == nullptr)
        return nullptr;
    dante_wr16(descriptor + 4, offsetInMessage(cursor, space));
    dante_wr16(descriptor, static_cast<uint16_t>(have + count));
    return space;
}

int dante_pktReadHeader(const dante_packetView_t *packet, dante_messageView_t *view, uint32_t offset) {
    if (packet == nullptr || packet->data == nullptr || view == nullptr || offset % 4 != 0)
        return DANTE_BAD_ARGUMENT;
    // Offset 0 asks for the first message; it cannot be a real message position because the packet
    // header is there. Later messages are reached with the view's offset plus its length.
    if (offset == 0) {
        if (packet->length < DANTE_PKT_HEADER_LEN || dante_rd16(packet->data + 2) != DANTE_PKT_VERSION)
            return DANTE_BAD_PACKET;
        offset = dante_rd16(packet->data);
        if (offset < DANTE_PKT_HEADER_LEN || offset % 4 != 0)
            return DANTE_BAD_PACKET;
    }
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (offset >= packet->length || packet->length - offset < DANTE_MSG_HEADER_LEN)
        return DANTE_BAD_PACKET;
    const uint8_t *m = packet->data + offset;
    const uint16_t length = dante_rd16(m);
    const uint16_t opcode = dante_rd16(m + 2);
    const uint16_t argSize = dante_rd16(m + 4);
    const uint16_t payloadSize = dante_rd16(m + 6);
    // This opcode is excused from the multiple-of-4 rule for its two block sizes, but not for the
    // message length.
    const bool oddAllowed = opcode == DANTE_OPCODE_ODD_SIZES;
    if (length % 4 != 0 || length > packet->length - offset || length < DANTE_MSG_HEADER_LEN)
        return DANTE_BAD_PACKET;
    if (!oddAllowed && (argSize % 4 != 0 || payloadSize % 4 != 0))
        return DANTE_BAD_PACKET;
    if (uint32_t(argSize) + payloadSize + DANTE_MSG_HEADER_LEN > length)
        return DANTE_BAD_PACKET;
    // The view is filled only after every check has passed, so a refusal leaves it unchanged.
    view->packet = packet;
    view->offset = offset;
    view->length = length;
    view->opcode = opcode;
    view->argSize = argSize;
    view->payloadSize = payloadSize;
    view->rest = static_cast<uint16_t>(length - DANTE_MSG_HEADER_LEN - argSize - payloadSize);
    view->message = m;
    view->args = argSize != 0 ? m + DANTE_MSG_HEADER_LEN : nullptr;
    view->payload = payloadSize != 0 ? m + DANTE_MSG_HEADER_LEN + argSize : nullptr;
    return DANTE_OK;
}

int dante_pktArrayInit(const dante_messageView_t *message, dante_arrayView_t *array, uint32_t offset,
                       uint16_t elementSize, uint16_t count) {
    if (message == nullptr || message->message == nullptr || array == nullptr || count == 0 || elementSize == 0 ||
        offset % 4 != 0)
        return DANTE_BAD_ARGUMENT;
    const uint32_t size = elementSize > 2 ? dante_round4(elementSize) : elementSize;
    // Cannot overflow: the largest product, 65536 * 65535, still fits 32 bits.
    const uint32_t total = size * count;
    if (offset > message->length || total > message->length - offset)
        return DANTE_BAD_PACKET;
    *array = dante_arrayView_t{message, size, count, total, message->message + offset};
    return DANTE_OK;
}

// max does not count the terminator, so out needs max + 1 bytes. Longer text is cut and still
// reported as success.
bool dante_pktReadString(const dante_messageView_t *message, uint32_t offset, char *out, size_t max) {
    if (out == nullptr)
        return false;
    out[0] = '\0';
    if (message == nullptr || message->message == nullptr)
        return false;
    if (offset == 0)
        return true;
    if (offset % 4 != 0 || offset >= message->length)
        return false;
    const uint8_t *text = message->message + offset;
    const size_t limit = message->length - offset;
    // The search stops at the end of the message, so a zero byte in whatever follows it does not
    // count as the terminator.
    const void *nul = std::memchr(text, 0, limit);
    if (nul == nullptr)
        return false;
    size_t len = static_cast<const uint8_t *>(nul) - text;
    if (len > max)
        len = max;
    std::memcpy(out, text, len);
    out[len] = '\0';
    return true;
}

uint16_t dante_msgSequence(const dante_messageView_t *message) {
    // The size test also keeps a null args pointer from being read, since args is null only when
    // argSize is 0.
    return message->argSize >= DANTE_MSG_ARGS_LEN ? dante_rd16(message->args) : 0;
}

uint16_t dante_msgStatus(const dante_messageView_t *message) {
    return message->argSize >= DANTE_MSG_ARGS_LEN ? dante_rd16(message->args + 2) : 0;
}
