// Model U's channel groups by kind, in the order its option lists and default
// tables take them; included by the shared limit and default tables.
#pragma once

#include <command/cmd_types.hpp>

#include <array>
#include <cstdint>

namespace propmodel {

inline constexpr std::array<uint8_t, 3> kStereoInputGroups{eCmd_channelType_INPUT_LINE, eCmd_channelType_INPUT_DANTE,
                                                           eCmd_channelType_INPUT_OS};
inline constexpr std::array<uint8_t, 3> kMonoInputGroups{
    eCmd_channelType_INPUTMONO_LINE, eCmd_channelType_INPUTMONO_DANTE, eCmd_channelType_INPUTMONO_OS};
inline constexpr std::array<uint8_t, 3> kOutputGroups{eCmd_channelType_OUTPUT_LINE, eCmd_channelType_OUTPUT_DANTE,
                                                      eCmd_channelType_OUTPUT_OS};

} // namespace propmodel
