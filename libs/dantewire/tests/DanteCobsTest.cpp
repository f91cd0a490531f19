// COBS as the Dante link stuffs its frames: known answers worked out by hand
// from the stuffing rule, random round trips, and the decoder's refusals.
#include "dante/DanteCobs.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A refusal by the encoder comes back as an empty vector. That cannot be confused with a real
// result, because even empty input encodes to one byte.
Bytes encode(const Bytes &in) {
    Bytes out(dante_cobsMaxEncoded(in.size()));
    const size_t n = dante_cobsEncode(in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

// With the default first, the bytes count up from 2 to 255 and then wrap to 1, so the 255th byte
// is 1.
Bytes run(size_t n, uint8_t first = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(1 + (first + i) % 255); // never zero
    return b;
}

// Each code byte is the distance to the next zero. For 11 22 00 33, the zero is three steps from
// the start, giving 03 11 22; the rest gives 02 33, whose closing zero is only implied and is not
// decoded.
TEST(DanteCobs, KnownAnswers) {
    struct Case {
        const char *what;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"empty", {}, {0x01}},
        {"one zero", {0x00}, {0x01, 0x01}},
        {"two zeros", {0x00, 0x00}, {0x01, 0x01, 0x01}},
        {"zero inside", {0x11, 0x22, 0x00, 0x33}, {0x03, 0x11, 0x22, 0x02, 0x33}},
        {"trailing zero", {0x11, 0x00}, {0x02, 0x11, 0x01}},
        {"raw frame header",
         {0x01, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x08},
         {0x02, 0x01, 0x01, 0x03, 0x0C, 0x01, 0x01, 0x02, 0x08}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode(c.in), c.out) << c.what;
        // The 8 spare bytes make the returned length, not the capacity, show where the data ends.
        Bytes back(c.in.size() + 8);
        EXPECT_EQ(dante_cobsDecode(c.out.data(), c.out.size(), back.data(), back.size()), long(c.in.size())) << c.what;
        back.resize(c.in.size());
        EXPECT_EQ(back, c.in) << c.what;
    }
}

TEST(DanteCobs, A254ByteRunGetsCode0xFFAndOneMoreCodeByte) {
    const Bytes in = run(254);
    const Bytes out = encode(in);
    // One code byte, 254 data bytes and the final code byte.
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 255), in);
    EXPECT_EQ(out[255], 0x01);

    // 255 bytes: the 255th starts a new run of one.
    const Bytes in255 = run(255);
    const Bytes out255 = encode(in255);
    ASSERT_EQ(out255.size(), 257u);
    EXPECT_EQ(out255[0], 0xFF);
    EXPECT_EQ(out255[255], 0x02);
    EXPECT_EQ(out255[256], in255[254]);

    // 254 bytes then a zero: no zero is added behind a 0xFF run.
    Bytes withZero = in;
    withZero.push_back(0);
    const Bytes outZ = encode(withZero);
    // The first 0x01 stands for the zero itself, the second for the empty run after it.
    ASSERT_EQ(outZ.size(), 257u);
    EXPECT_EQ(outZ[255], 0x01);
    EXPECT_EQ(outZ[256], 0x01);
    Bytes back(300);
    ASSERT_EQ(dante_cobsDecode(outZ.data(), outZ.size(), back.data(), back.size()), 255);
    back.resize(255);
    EXPECT_EQ(back, withZero);
}

TEST(DanteCobs, RandomBlocksRoundTrip) {
    // The fixed seed repeats the same blocks on every run, so a failure can be reproduced.
    std::mt19937 rng(17);
    for (int i = 0; i < 300; ++i) {
        Bytes in(rng() % 1500);
        const int zeroShare = static_cast<int>(rng() % 4); // none, few, some, many
        for (auto &b : in) {
            b = static_cast<uint8_t>(rng());
            // Shares 1, 2 and 3 force about one byte in 8, 16 and 24 to zero; share 0 leaves just
            // the zeros the generator yields.
            if (zeroShare && rng() % (zeroShare * 8) == 0)
                b = 0;
        }
        const Bytes out = encode(in);
        ASSERT_FALSE(out.empty());
        ASSERT_LE(out.size(), dante_cobsMaxEncoded(in.size()));
        for (uint8_t b : out)
            ASSERT_NE(b, 0);
        // Sized exactly, so the decoder must manage without spare room.
        Bytes back(in.size());
        ASSERT_EQ(dante_cobsDecode(out.data(), out.size(), back.data(), back.size()), long(in.size()));
        ASSERT_EQ(back, in);
    }
}

TEST(DanteCobs, EncoderRefusesTooSmallOutput) {
    const Bytes in = run(300);
    // The 300 bytes need 1 + 254 + 1 + 46 = 302 bytes encoded, so even the largest capacity here
    // is one short.
    for (size_t cap : {size_t(0), size_t(1), size_t(255), size_t(301)}) {
        Bytes out(cap + 1, 0xAA);
        EXPECT_EQ(dante_cobsEncode(in.data(), in.size(), out.data(), cap), 0u) << cap;
        EXPECT_EQ(out[cap], 0xAA) << "wrote past the capacity " << cap;
    }
}

TEST(DanteCobs, DecoderRefusesBadBlocks) {
    struct Case {
        const char *what;
        Bytes in;
        size_t cap;
    } cases[] = {
        {"code past the block", {0x05, 0x11, 0x22}, 16},
        {"0xFF past the block", {0xFF, 0x11}, 300},
        {"zero code", {0x02, 0x11, 0x00, 0x22}, 16},
        {"zero inside a run", {0x04, 0x11, 0x00, 0x22}, 16},
        {"output beyond the capacity", {0x04, 0x11, 0x22, 0x33}, 2},
        {"implied zero beyond the capacity", {0x02, 0x11, 0x02, 0x22}, 1},
    };
    for (const auto &c : cases) {
        // The extra 0xAA byte behind the capacity reveals a write past it, even when the call is
        // refused.
        Bytes out(c.cap + 1, 0xAA);
        EXPECT_EQ(dante_cobsDecode(c.in.data(), c.in.size(), out.data(), c.cap), -1) << c.what;
        EXPECT_EQ(out[c.cap], 0xAA) << c.what;
    }
}

} // namespace
