// Model U holds no codes or groups beyond those of the shared access-level
// table; included by it.
#pragma once

#include <array>

namespace {

constexpr std::array<Level, 0> kModelLevels{};
constexpr std::array<AddressLevel, 0> kModelAddressLevels{};

} // namespace
