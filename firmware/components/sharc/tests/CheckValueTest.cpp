/*
 * Checks sharc::checkValue against fixed answers and against a second, table-free calculation kept
 * here. referenceCheck feeds a block through referenceEntry byte by byte, and blockOf builds
 * blocks from 32-bit words. The fixed answers are applied to the reference too, so the varied
 * blocks are compared with something already pinned down.
 */
#include "sharc/Mcdata.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Bit-by-bit reference of the DSP's check: the table entry of an index is the
// MSB-first CRC-16 (polynomial 0x1021) of that byte; only the running value's
// low byte enters the next step.
std::uint16_t referenceEntry(unsigned index) {
    // Index 1 starts as 0x0100 and reaches 0x8000 after seven shifts; the eighth drops that bit
    // and leaves 0x1021.
    std::uint16_t crc = static_cast<std::uint16_t>(index << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    return crc;
}

std::uint32_t referenceCheck(const std::uint8_t *data, std::size_t n) {
    std::uint32_t value = 0xFF;
    for (std::size_t i = 0; i < n; ++i)
        value = referenceEntry((value ^ data[i]) & 0xFF);
    // The mask matters because the inversion works on 32 bits: 0xE7FE would otherwise give
    // 0xFFFF1801 instead of 0x1801.
    return ~value & 0xFFFF;
}

using Block = std::array<std::uint8_t, sharc::kBlockSize>;

// Takes at most kBlockSize / 4 words, as the copy checks no bound; the rest of the block stays
// zero.
Block blockOf(std::initializer_list<std::int32_t> words) {
    Block b{};
    std::size_t at = 0;
    for (std::int32_t w : words) {
        std::memcpy(b.data() + at, &w, 4);
        at += 4;
    }
    return b;
}

TEST(CheckValue, ReferenceTableHasTheDocumentedEntries) {
    EXPECT_EQ(referenceEntry(1), 0x1021);
    EXPECT_EQ(referenceEntry(2), 0x2042);
    EXPECT_EQ(referenceEntry(255), 0x1EF0);
}

TEST(CheckValue, KnownAnswers) {
    struct Case {
        const char *name;
        Block block;
        std::uint32_t expected; // worked out apart from this code
    };
    Block counting{};
    for (unsigned i = 0; i < 256; ++i)
        counting[i] = static_cast<std::uint8_t>(i);
    const Case cases[] = {
        {"type word only", blockOf({1}), 0x1801},
        {"volume block", blockOf({12, 1, -600}), 0xB79A},
        {"counting bytes", counting, 0x0C00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sharc::checkValue(c.block.data()), c.expected);
        EXPECT_EQ(referenceCheck(c.block.data(), c.block.size()), c.expected);
    }
}

TEST(CheckValue, MatchesReferenceOnVariedBlocksAndKeepsUpperHalfZero) {
    Block b{};
    for (unsigned seed = 0; seed < 64; ++seed) {
        // The (i >> 3) * seed term makes blocks of different seeds differ by more than a constant.
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 3) * seed) & 0xFF);
        const std::uint32_t check = sharc::checkValue(b.data());
        EXPECT_EQ(check, referenceCheck(b.data(), b.size()));
        EXPECT_EQ(check >> 16, 0u);
    }
}

} // namespace
