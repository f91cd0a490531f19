#pragma once
// The check value of a parameter block, as the DSP firmware computes it. Both
// sides of a mailbox need it, so it lives with the window's layout.
#include "sharc/McdataLayout.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace sharc {
namespace detail {

// CRC-16 table, polynomial 0x1021, most significant bit first.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}
inline constexpr auto kCrcTable = makeCrcTable();

} // namespace detail

// The DSP firmware's variant of the table walk: the running value is not
// shifted, only its low byte enters the next step. The stored check is the
// complement's low 16 bits.
inline std::uint32_t checkValue(const std::uint8_t *block, std::size_t size = kBlockSize) {
    std::uint32_t value = 0xFF;
    for (std::size_t i = 0; i < size; ++i)
        value = detail::kCrcTable[(value ^ block[i]) & 0xFF];
    return ~value & 0xFFFFu;
}

} // namespace sharc
