// The access levels of the codes and groups only model F holds (GPIO
// direction, echo cancellation, the flex outputs' source map); included by the
// shared access-level table.
#pragma once

namespace {

constexpr Level kModelLevels[] = {
    {eCmd_code_GPIO_DIRECTION, 40},
    {eCmd_code_AEC, 40},
    {eCmd_code_AEC_MODE, 40},
};

constexpr AddressLevel kModelAddressLevels[] = {
    {eCmd_code_SOURCEMAP, Key::Group, eCmd_channelType_OUTPUT_FLEX, 10},
};

} // namespace
