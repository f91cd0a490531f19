#pragma once
// Small text helpers of the control commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::text {

std::string trim(const std::string &s);

// A number in decimal, or hexadecimal with 0x; nullopt when it is not one or
// lies outside [min, max].
std::optional<int64_t> number(const std::string &s, int64_t min, int64_t max);

// Bytes as lower-case hexadecimal without separators ("0a1b").
std::string hex(const std::vector<uint8_t> &bytes);

// Hexadecimal text (even length) -> bytes, nullopt when malformed.
std::optional<std::vector<uint8_t>> unhex(const std::string &s);

// "aa:bb:cc:dd:ee:ff" -> six bytes, nullopt when malformed.
std::optional<std::vector<uint8_t>> mac(const std::string &s);

} // namespace sim::text
