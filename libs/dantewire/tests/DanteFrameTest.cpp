// Link frames: a frame built for a packet travels through the assembler word
// by word and comes out as the same packet; the assembler drops what the
// link must not accept and finds the next frame.
#include "dante/DanteFrame.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
    dante_txBuffer_t tx{};
    Bytes frame;
};

// A link frame carrying a packet with one 0x1100 request of the given sequence,
// padded with a payload of payloadSize bytes of 0x5A.
Bytes frameFor(uint16_t sequence, uint16_t payloadSize = 0) {
    Sent s;
    dante_packet_t packet{};
    dante_cursor_t cursor{};
    dante_pktInit(&packet, s.tx.packetArea(), DANTE_MAX_PACKET);
    EXPECT_EQ(dante_pktBeginCommand(&packet, &cursor, 0x1100, sequence), DANTE_OK);
    if (payloadSize) {
        EXPECT_EQ(dante_pktAddPayload(&cursor, payloadSize), DANTE_OK);
        std::fill(cursor.payload, cursor.payload + payloadSize, 0x5A);
    }
    s.frame.resize(DANTE_LINK_MAX_FRAME);
    const size_t n = dante_buildLinkFrame(&s.tx, packet.length, s.frame.data(), s.frame.size());
    EXPECT_GT(n, 0u);
    s.frame.resize(n);
    return s.frame;
}

struct Receiver {
    dante_assembler_t assembler{};
    uint8_t raw[DANTE_MAX_RAW]{};
    std::vector<int> results;
    std::vector<uint16_t> sequences;

    // Feeds words as the link thread does and decodes every completed frame.
    void feed(const Bytes &bytes) {
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const size_t n = std::min<size_t>(4, bytes.size() - i);
            if (dante_asmFeed(&assembler, bytes.data() + i, n) != DANTE_ASM_COMPLETE)
                continue;
            dante_packetView_t packet{};
            const int r = dante_asmDecode(&assembler, raw, &packet);
            results.push_back(r);
            dante_messageView_t m{};
            if (r == DANTE_FRAME_PACKET && dante_pktReadHeader(&packet, &m, 0) == DANTE_OK)
                sequences.push_back(dante_msgSequence(&m));
        }
    }
};

TEST(DanteFrame, LinkHeaderAndPadding) {
    const Bytes f = frameFor(2);
    // Packet 20 bytes, raw 28; stuffed: the raw header and the packet hold
    // zeros, so the block is 28 + 1 bytes; L = 31, padded to 32.
    ASSERT_EQ(f.size(), 40u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'D', 'N', 'T', 'E', 0x00, 31, 0x00, 0x00}));
    EXPECT_EQ(f[8], 0);
    EXPECT_EQ(f[7 + 31], 0);
    EXPECT_EQ(f[39], 0);
    for (size_t i = 9; i < 7 + 31; ++i)
        EXPECT_NE(f[i], 0) << i;
}

TEST(DanteFrame, PacketsTooLargeAreNotFramed) {
    dante_txBuffer_t tx{};
    Bytes out(4096);
    EXPECT_EQ(dante_buildLinkFrame(&tx, DANTE_MAX_PACKET + 1, out.data(), out.size()), 0u);
    // The largest packet without any zero byte still fits the 1500-byte limit.
    std::fill(tx.packetArea(), tx.packetArea() + DANTE_MAX_PACKET, 0x7F);
    const size_t n = dante_buildLinkFrame(&tx, DANTE_MAX_PACKET, out.data(), out.size());
    ASSERT_GT(n, 0u);
    EXPECT_LE(dante_rd16(out.data() + 4), DANTE_LINK_MAX_LEN);
    EXPECT_EQ(n % 4, 0u);
}

TEST(DanteFrame, FramesSurviveTheAssembler) {
    Receiver r;
    r.feed(frameFor(2));
    r.feed(frameFor(3, 1400));
    r.feed(frameFor(4, 12));
    EXPECT_EQ(r.results, (std::vector<int>{DANTE_FRAME_PACKET, DANTE_FRAME_PACKET, DANTE_FRAME_PACKET}));
    EXPECT_EQ(r.sequences, (std::vector<uint16_t>{2, 3, 4}));
}

TEST(DanteFrame, BadFramesAreDroppedAndTheNextOneIsReceived) {
    auto withByte = [](Bytes f, size_t at, uint8_t value) {
        f[at] = value;
        return f;
    };
    const Bytes good = frameFor(7);
    struct Case {
        const char *what;
        Bytes bad;
        std::vector<int> results; // of the bad frame, before the good one
    } cases[] = {
        {"garbage words", {1, 2, 3, 4, 'D', 'N', 'T', 'X', 0, 0, 0, 0}, {}},
        {"channel 3", withByte(good, 7, 3), {DANTE_FRAME_DROPPED}},
        {"channel 16", withByte(good, 7, 16), {}},
        {"length 1501", withByte(withByte(good, 4, 0x05), 5, 0xDD), {}},
        {"length 0xFFFF", withByte(withByte(good, 4, 0xFF), 5, 0xFF), {}},
        {"no leading delimiter", withByte(good, 8, 1), {DANTE_FRAME_DROPPED}},
        {"no trailing delimiter", withByte(good, 38, 1), {DANTE_FRAME_DROPPED}},
        {"code past the block", withByte(good, 9, 0x40), {DANTE_FRAME_DROPPED}},
        {"empty block", {'D', 'N', 'T', 'E', 0, 2, 0, 0, 0, 0, 0, 0}, {DANTE_FRAME_IGNORED}},
        {"length 1", {'D', 'N', 'T', 'E', 0, 1, 0, 0, 0, 0, 0, 0}, {DANTE_FRAME_DROPPED}},
        {"length 0", {'D', 'N', 'T', 'E', 0, 0, 0, 0, 0, 0, 0, 0}, {DANTE_FRAME_DROPPED}},
        // Raw frame of 4 bytes: stuffed 05 01 01 01 01.
        {"raw frame too short", {'D', 'N', 'T', 'E', 0, 7, 0, 0, 0, 5, 1, 1, 1, 1, 0, 0}, {DANTE_FRAME_TOO_SHORT}},
    };
    for (const auto &c : cases) {
        Receiver r;
        Bytes stream = c.bad;
        stream.insert(stream.end(), good.begin(), good.end());
        r.feed(stream);
        std::vector<int> expected = c.results;
        expected.push_back(DANTE_FRAME_PACKET);
        EXPECT_EQ(r.results, expected) << c.what;
        EXPECT_EQ(r.sequences, std::vector<uint16_t>{7}) << c.what;
    }
}

TEST(DanteFrame, ALengthOf1501StartsOverAtOnce) {
    dante_assembler_t a{};
    const uint8_t magic[4] = {'D', 'N', 'T', 'E'};
    const uint8_t length[4] = {0x05, 0xDD, 0x00, 0x00};
    EXPECT_EQ(dante_asmFeed(&a, magic, 4), DANTE_ASM_MAGIC);
    EXPECT_EQ(dante_asmFeed(&a, length, 4), DANTE_ASM_SEARCHING);
    EXPECT_EQ(a.collected, 0);
}

} // namespace
