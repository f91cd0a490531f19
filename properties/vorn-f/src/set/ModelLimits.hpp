// Model F's part of the shared limit tables: the order of its mix sources, the
// limits where it differs, and the limits of the codes only it holds (GPIO
// direction, echo cancellation); included by them.
#pragma once

#include "ModelGroups.hpp"

#include <array>
#include <cstdint>

namespace propmodel::set {
namespace {

// Sources of a zone or an output: the zones and zone pairs, the stereo inputs,
// the generator and the input pairs.
constexpr auto kMixGroups = join(
    join(join(std::array<uint8_t, 3>{eCmd_channelType_ZONE, eCmd_channelType_ZONEMONO_AEC, eCmd_channelType_ZONEMONO},
              kStereoInputGroups),
         Groups1{eCmd_channelType_INPUT_GENERATOR}),
    kMonoInputGroups);

// The two bands of member FILTER are a high-pass and a low-pass filter.
constexpr std::array<uint32_t, 2> kSingleBandFilterTypes{3, 2};

// An output delays by up to 200 ms.
constexpr cmd_limitNumber_t kOutputDelay = U(6, 200000, 2);

// Echo cancellation takes its two sources from these groups (or none).
constexpr std::array<uint8_t, 8> kAecGroups{eCmd_channelType_INPUT_LINE,      eCmd_channelType_INPUT_FLEX,
                                            eCmd_channelType_INPUT_DANTE,     eCmd_channelType_ZONE,
                                            eCmd_channelType_INPUTMONO_LINE,  eCmd_channelType_INPUTMONO_FLEX,
                                            eCmd_channelType_INPUTMONO_DANTE, eCmd_channelType_ZONEMONO};
constexpr auto kAecSources = addresses<1 + channelsIn(kAecGroups)>(true, kAecGroups);
constexpr cmd_limitNumber_t kAecSource = Sel(kAecSources);
constexpr std::array kGpioDirection{num(&kSel01, 0)};
constexpr std::array kAec{num(&kAecSource), num(&kAecSource)};

constexpr std::array kModelLimits{
    CodeLimits{eCmd_code_GPIO_DIRECTION, lim(kGpioDirection)},
    CodeLimits{eCmd_code_AEC_MODE, lim(kFlag)},
    CodeLimits{eCmd_code_AEC, lim(kAec)},
};

} // namespace
} // namespace propmodel::set
