// The packet writers and readers: layouts written out by hand, the builders'
// edge cases, and the readers' refusals of headers, arrays and strings that
// do not fit their message.
#include "dante/DantePacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An initialised packet with its backing area and a cursor. The packet points into the area, so a
// Writer is used where it was made and not copied.
struct Writer {
    Bytes area;
    dante_packet_t packet{};
    dante_cursor_t cursor{};
    // The 16 bytes of 0xEE lie beyond the capacity given to dante_pktInit, so tests can look for
    // writes past the end.
    explicit Writer(uint16_t capacity = DANTE_MAX_PACKET) : area(capacity + 16, 0xEE) {
        EXPECT_EQ(dante_pktInit(&packet, area.data(), capacity), DANTE_OK);
    }
    Bytes bytes() const { return Bytes(area.begin(), area.begin() + packet.length); }
    uint8_t *at(size_t offset) { return area.data() + offset; }
};

TEST(DantePacket, RequestLayout) {
    Writer w;
    ASSERT_EQ(dante_pktBeginCommand(&w.packet, &w.cursor, 0x1303, 7), DANTE_OK);
    // The payload has to be reserved before the list. The list then lands at 8 + 4 + 4 = 16, and
    // its offset goes into the first payload word.
    ASSERT_EQ(dante_pktAddPayload(&w.cursor, 4), DANTE_OK);
    // Range list: count 1, 0, first 3, last 5.
    uint8_t *list = dante_pktAllocZero(&w.cursor, w.cursor.payload, 8);
    ASSERT_NE(list, nullptr);
    dante_wr16(list, 1);
    dante_wr16(list + 4, 3);
    dante_wr16(list + 6, 5);
    // The message length of 24 is made up of 8 header, 4 argument, 4 payload and 8 list bytes.
    const Bytes expected = {
        0x00, 0x08, 0x00, 0x01, 0x10, 0x00, 0x02, 0x00, // packet header, kind 2
        0x00, 0x18, 0x13, 0x03, 0x00, 0x04, 0x00, 0x04, // length 24, opcode, A 4, P 4
        0x00, 0x07, 0x00, 0x00,                         // sequence 7, status 0
        0x00, 0x10, 0x00, 0x00,                         // payload: list at 16
        0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x05, // the list
    };
    EXPECT_EQ(w.bytes(), expected);
}

TEST(DantePacket, StringsArePaddedToFourBytesWithTheirNul) {
    struct Case {
        const char *text;
        // Bytes taken by the text with its terminator, rounded up: "abc" fills 4 exactly, while
        // "abcd" needs 5 and takes 8.
        uint16_t reserved;
    } cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcdefg", 8}, {"abcdefgh", 12}};
    for (const auto &c : cases) {
        Writer w;
        ASSERT_EQ(dante_pktBeginCommand(&w.packet, &w.cursor, 0x1006, 2), DANTE_OK);
        ASSERT_EQ(dante_pktAddPayload(&w.cursor, 4), DANTE_OK);
        const uint16_t before = w.packet.length;
        // The offset goes into the second half of the payload word, which shows that it may be
        // stored at any 16-bit field of the message.
        uint8_t *s = dante_pktAddString(&w.cursor, w.cursor.payload + 2, c.text);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(w.packet.length - before, c.reserved) << c.text;
        // Header, arguments and payload take 16 bytes, which is also where the string starts.
        EXPECT_EQ(dante_rd16(w.cursor.message), 16 + c.reserved) << c.text;
        EXPECT_EQ(dante_rd16(w.cursor.payload + 2), 16) << c.text;
        EXPECT_STREQ(reinterpret_cast<const char *>(s), c.text);
    }
    Writer w;
    ASSERT_EQ(dante_pktBeginRequest(&w.packet, &w.cursor, 0x1006, 2), DANTE_OK);
    // Filled with 0xAA so that the zero expected below must have been written by the call, even
    // though there is no text.
    uint8_t off[2] = {0xAA, 0xAA};
    EXPECT_EQ(dante_pktAddString(&w.cursor, off, nullptr), nullptr);
    EXPECT_EQ(dante_rd16(off), 0);
}

TEST(DantePacket, BeginRequestOnAPacketOfAnotherKindChangesNothing) {
    Writer w;
    // Sets the kind by hand to something other than a request. The kind is tested before anything
    // is written, so bytes and length must both survive the refusal.
    w.area[6] = 1;
    const Bytes before = w.bytes();
    EXPECT_EQ(dante_pktBeginRequest(&w.packet, &w.cursor, 0x1100, 2), DANTE_BAD_PACKET);
    EXPECT_EQ(w.bytes(), before);
    EXPECT_EQ(w.packet.length, 8);
    EXPECT_EQ(dante_pktBeginRequest(nullptr, &w.cursor, 0x1100, 2), DANTE_BAD_ARGUMENT);
}

TEST(DantePacket, AppendsThatDoNotFitReserveNothing) {
    // 8 header + 12 message leave 8 bytes of a 28-byte area.
    Writer w(28);
    ASSERT_EQ(dante_pktBeginRequest(&w.packet, &w.cursor, 0x1100, 2), DANTE_OK);
    EXPECT_EQ(dante_pktAddPayload(&w.cursor, 12), DANTE_FULL);
    // 9 bytes round up to 12, which is more than the 8 left.
    EXPECT_EQ(dante_pktAlloc(&w.cursor, 9), nullptr);
    // Eight characters and the terminator make 9 bytes, again rounded to 12.
    EXPECT_EQ(dante_pktAddString(&w.cursor, w.at(20), "12345678"), nullptr);
    EXPECT_EQ(w.packet.length, 20);
    EXPECT_EQ(dante_rd16(w.cursor.message), 12);
    // A size that is not a multiple of 4 is reported as a bad argument, whether or not it would
    // fit.
    EXPECT_EQ(dante_pktAddPayload(&w.cursor, 3), DANTE_BAD_ARGUMENT);
    EXPECT_NE(dante_pktAlloc(&w.cursor, 5), nullptr); // 8 bytes: exactly the rest
    EXPECT_EQ(w.packet.length, 28);
    EXPECT_EQ(dante_pktBeginRequest(&w.packet, &w.cursor, 0x1100, 3), DANTE_FULL);
    // Filling the area to its last byte must leave the guard byte behind it alone.
    EXPECT_EQ(w.area[28], 0xEE);

    // 20 bytes hold the packet header and a bare request exactly. A command is still refused,
    // because its payload pointer would lie past the end of the area.
    Writer full(20);
    EXPECT_EQ(dante_pktBeginCommand(&full.packet, &full.cursor, 0x1100, 2), DANTE_FULL);
    EXPECT_EQ(full.area[20], 0xEE);
}

TEST(DantePacket, AllocZeroWithSizeZeroReservesNothing) {
    Writer w;
    ASSERT_EQ(dante_pktBeginRequest(&w.packet, &w.cursor, 0x1100, 2), DANTE_OK);
    uint8_t off[2] = {0xAA, 0xAA};
    EXPECT_EQ(dante_pktAllocZero(&w.cursor, off, 0), nullptr);
    EXPECT_EQ(dante_rd16(off), 0);
    // Still 8 bytes of packet header and 12 of message.
    EXPECT_EQ(w.packet.length, 20);
}

TEST(DantePacket, ArraysGrowInPlaceWhileTheyEndTheMessage) {
    Writer w;
    ASSERT_EQ(dante_pktBeginCommand(&w.packet, &w.cursor, 0x130B, 2), DANTE_OK);
    ASSERT_EQ(dante_pktAddPayload(&w.cursor, 8), DANTE_OK);
    // The begin calls leave the array pointer null, so the caller points it at the descriptor,
    // here the payload itself: count, element size and offset in 6 of its 8 bytes.
    w.cursor.array = w.cursor.payload;
    dante_wr16(w.cursor.array + 2, 6); // element size 6
    uint8_t *first = dante_pktAllocArray(&w.cursor, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dante_rd16(w.cursor.array), 1);
    // The array starts behind 8 header, 4 argument and 8 payload bytes.
    EXPECT_EQ(dante_rd16(w.cursor.array + 4), 20);
    EXPECT_EQ(dante_rd16(w.cursor.message), 28); // 6 bytes rounded to 8
    uint8_t *second = dante_pktAllocArray(&w.cursor, 1);
    // Elements are packed by their plain size, so the second starts in the padding that followed
    // the first.
    EXPECT_EQ(second, first + 6);
    EXPECT_EQ(dante_rd16(w.cursor.array), 2);
    // The array starts at 20, and two elements of 6 bytes need no padding, so the message ends at
    // 32.
    EXPECT_EQ(dante_rd16(w.cursor.message), 32); // 12 bytes
    // Once something else follows, the array cannot grow any more.
    uint8_t off[2];
    // The string takes 4 bytes and moves the message end to 36, while the array still ends at 32.
    ASSERT_NE(dante_pktAddString(&w.cursor, off, "x"), nullptr);
    EXPECT_EQ(dante_pktAllocArray(&w.cursor, 1), nullptr);
    EXPECT_EQ(dante_rd16(w.cursor.array), 2);
}

// A packet view over hand-made bytes.
struct Reader {
    Bytes bytes;
    dante_packetView_t packet{};
    dante_messageView_t view{};
    // The view is set in the body, once bytes holds the data, and points into that vector; a
    // copied Reader would still point at the original's bytes.
    explicit Reader(Bytes b) : bytes(std::move(b)) { packet = {bytes.data(), uint32_t(bytes.size())}; }
};

// Puts a valid 8-byte packet header in front, so the first message starts at offset 8. The kind is
// 1 here, which the reader does not check.
Bytes packetWith(std::initializer_list<uint8_t> message) {
    Bytes b = {0x00, 0x08, 0x00, 0x01, 0x10, 0x00, 0x01, 0x00};
    b.insert(b.end(), message);
    return b;
}

TEST(DantePacket, ReadHeaderWalksMessages) {
    Reader r(
        packetWith({0x00, 0x0C, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, // 0x1100 seq 5
                    0x00, 0x10, 0x14, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0xDD}));
    ASSERT_EQ(dante_pktReadHeader(&r.packet, &r.view, 0), DANTE_OK);
    EXPECT_EQ(r.view.offset, 8u);
    EXPECT_EQ(r.view.opcode, 0x1100);
    EXPECT_EQ(dante_msgSequence(&r.view), 5);
    // An empty block is reported as a null pointer, not as a pointer to its position.
    EXPECT_EQ(r.view.payload, nullptr);
    // The first message starts at 8 and is 12 bytes long, so the second starts at 20.
    const uint32_t next = r.view.offset + r.view.length;
    ASSERT_EQ(dante_pktReadHeader(&r.packet, &r.view, next), DANTE_OK);
    EXPECT_EQ(r.view.opcode, 0x1400);
    EXPECT_EQ(dante_msgStatus(&r.view), 2);
    EXPECT_EQ(dante_rd32(r.view.payload), 0xAABBCCDDu);
    // 20 + 16 = 36 is the packet's length. Walking past the last message gives the same result as
    // a damaged one, so a caller has to compare the offset with the length to tell them apart.
    EXPECT_EQ(dante_pktReadHeader(&r.packet, &r.view, next + r.view.length), DANTE_BAD_PACKET);
}

TEST(DantePacket, ReadHeaderRefusals) {
    struct Case {
        const char *what;
        Bytes bytes;
        // 0 starts from the packet header and is the only value that has the version and header
        // length checked, so those cases use it. The 20 below is the packet's end, 8 + 12.
        uint32_t offset;
        int result;
    } cases[] = {
        {"offset 6", packetWith({0x00, 0x0C, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0, 2, 0, 0}), 6, DANTE_BAD_ARGUMENT},
        {"length 10", packetWith({0x00, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0}), 0, DANTE_BAD_PACKET},
        {"length 4", packetWith({0x00, 0x04, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00}), 0, DANTE_BAD_PACKET},
        {"beyond the packet", packetWith({0x00, 0x10, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0, 2, 0, 0}), 0,
         DANTE_BAD_PACKET},
        {"blocks beyond the length", packetWith({0x00, 0x0C, 0x11, 0x00, 0x00, 0x04, 0x00, 0x04, 0, 2, 0, 0}), 0,
         DANTE_BAD_PACKET},
        {"odd argument size", packetWith({0x00, 0x0C, 0x11, 0x00, 0x00, 0x03, 0x00, 0x00, 0, 2, 0, 0}), 0,
         DANTE_BAD_PACKET},
        {"odd sizes of 0x8005", packetWith({0x00, 0x0C, 0x80, 0x05, 0x00, 0x03, 0x00, 0x01, 0, 2, 0, 0}), 0, DANTE_OK},
        {"offset at the end", packetWith({0x00, 0x0C, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0, 2, 0, 0}), 20,
         DANTE_BAD_PACKET},
        {"version 2",
         {0x00, 0x08, 0x00, 0x02, 0x10, 0x00, 0x01, 0x00, 0x00, 0x08, 0x11, 0x00, 0, 0, 0, 0},
         0,
         DANTE_BAD_PACKET},
        {"header length 6",
         {0x00, 0x06, 0x00, 0x01, 0x10, 0x00, 0x01, 0x00, 0x00, 0x08, 0x11, 0x00, 0, 0, 0, 0},
         0,
         DANTE_BAD_PACKET},
        {"short packet", {0x00, 0x08, 0x00, 0x01}, 0, DANTE_BAD_PACKET},
        {"header cut", packetWith({0x00, 0x0C, 0x11, 0x00}), 0, DANTE_BAD_PACKET},
    };
    for (const auto &c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(dante_pktReadHeader(&r.packet, &r.view, c.offset), c.result) << c.what;
    }
}

// The message is 32 bytes long, so 16 remain from offset 16: four elements of 4 fit exactly, while
// four of 5 count as 8 each and need 32.
TEST(DantePacket, ArraysAndStringsStayInsideTheirMessage) {
    // A 32-byte message: header, args, 4 payload bytes, then 16 heap bytes
    // holding "abc\0", "name" without a terminator to the end.
    Reader r(packetWith({0x00, 0x20, 0x13, 0x03, 0x00, 0x04, 0x00, 0x04, 0,   0,   0,   0,   0,   0,   0,   0,   //
                         'a',  'b',  'c',  0,    'n',  'a',  'm',  'e',  'n', 'a', 'm', 'e', 'n', 'a', 'm', 'e', //
                         0,    0,    0,    0}));
    ASSERT_EQ(dante_pktReadHeader(&r.packet, &r.view, 0), DANTE_OK);
    dante_arrayView_t a{};
    struct Case {
        const char *what;
        uint32_t offset;
        uint16_t size, count;
        int result;
    } cases[] = {
        {"fits", 16, 4, 4, DANTE_OK},
        {"count 0", 16, 4, 0, DANTE_BAD_ARGUMENT},
        {"size 0", 16, 0, 1, DANTE_BAD_ARGUMENT},
        {"offset not on 4", 18, 2, 1, DANTE_BAD_ARGUMENT},
        {"one element too many", 16, 4, 5, DANTE_BAD_PACKET},
        {"size rounded up past the end", 16, 5, 4, DANTE_BAD_PACKET},
        {"offset beyond", 64, 4, 1, DANTE_BAD_PACKET},
        {"huge count", 16, 0xFFFF, 0xFFFF, DANTE_BAD_PACKET},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dante_pktArrayInit(&r.view, &a, c.offset, c.size, c.count), c.result) << c.what;
    // An element size of 3 is rounded to 4, so two elements span 8 bytes.
    ASSERT_EQ(dante_pktArrayInit(&r.view, &a, 16, 3, 2), DANTE_OK);
    EXPECT_EQ(a.elementSize, 4);
    EXPECT_EQ(a.totalSize, 8u);
    EXPECT_EQ(a.first, r.view.message + 16);

    // One byte more than the largest max passed below, for the terminator.
    char text[32];
    EXPECT_TRUE(dante_pktReadString(&r.view, 16, text, 31));
    EXPECT_STREQ(text, "abc");
    // Text longer than max is cut, and the call still succeeds.
    EXPECT_TRUE(dante_pktReadString(&r.view, 16, text, 2));
    EXPECT_STREQ(text, "ab");
    // Offset 0 means an absent string, which reads as empty and is not an error.
    EXPECT_TRUE(dante_pktReadString(&r.view, 0, text, 31));
    EXPECT_STREQ(text, "");
    // "namename" is terminated only by the bytes behind its message.
    Reader cut(packetWith({0x00, 0x1C, 0x13, 0x03, 0x00, 0x04, 0x00, 0x04, 0,   0,   0,   0,   0, 0, 0, 0, //
                           'a',  'b',  'c',  0,    'n',  'a',  'm',  'e',  'n', 'a', 'm', 'e', 0, 0, 0, 0}));
    // The length is 28, so the four zero bytes that follow belong to the packet but not to this
    // message.
    ASSERT_EQ(dante_pktReadHeader(&cut.packet, &cut.view, 0), DANTE_OK);
    // From 20 there is no terminator before the end, 18 is not a multiple of 4, 28 is the end
    // itself and 400 lies far beyond it.
    for (uint32_t offset : {20u, 18u, 28u, 400u}) {
        // The old text must be gone afterwards, since a refused read still leaves an empty string.
        std::strcpy(text, "old");
        EXPECT_FALSE(dante_pktReadString(&cut.view, offset, text, 31)) << offset;
        EXPECT_STREQ(text, "") << offset;
    }
}

} // namespace
