// Model U's part of the shared limit tables: the order of its mix sources and
// the limits where it differs; it holds no codes of its own. Included by them.
#pragma once

#include "ModelGroups.hpp"

#include <array>
#include <cstdint>

namespace propmodel::set {
namespace {

// Sources of a zone or an output: the stereo inputs, the generator, the zones,
// the input pairs and the zone pairs.
constexpr auto kMixGroups = join(join(join(kStereoInputGroups, Groups1{eCmd_channelType_INPUT_GENERATOR}), kZones),
                                 join(kMonoInputGroups, Groups1{eCmd_channelType_ZONEMONO}));

// The two bands of member FILTER take every filter type; their second frequency
// and second Q are unused and stay 0, as their defaults have them.
constexpr std::array<uint32_t, 9> kSingleBandFilterTypes{1, 2, 3, 4, 5, 6, 7, 8, 9};

// An output delays as far as an input.
constexpr cmd_limitNumber_t kOutputDelay = U(6, 10000, 2);

constexpr std::array<CodeLimits, 0> kModelLimits{};

} // namespace
} // namespace propmodel::set
