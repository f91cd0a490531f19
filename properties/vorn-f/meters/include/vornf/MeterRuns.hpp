#pragma once
// The Vorn F level meters: which meter class (stream) and position (cell)
// each VU property feeds. The device application and the hardware test
// application build their meter tables from these runs, row for row.
#include <command/cmd_types.hpp>

#include <cstdint>

namespace vornf {

/// A run of channels of one group placed in consecutive positions of one class.
struct MeterRun {
    uint8_t group;
    uint8_t first;
    uint8_t count;
    uint8_t meterClass;
    uint8_t firstPosition;
};

/// In table order.
inline constexpr MeterRun kMeterRuns[] = {
    {eCmd_channelType_INPUT_LINE, 0, 8, 0, 32},     {eCmd_channelType_INPUT_FLEX, 0, 8, 0, 40},
    {eCmd_channelType_INPUT_DANTE, 0, 32, 1, 0},    {eCmd_channelType_INPUT_DANTE, 32, 32, 2, 0},
    {eCmd_channelType_INPUT_OS, 0, 2, 3, 0},        {eCmd_channelType_INPUT_GENERATOR, 0, 1, 3, 4},
    {eCmd_channelType_ZONE, 0, 32, 0, 0},           {eCmd_channelType_OUTPUT_LINE, 0, 8, 0, 48},
    {eCmd_channelType_OUTPUT_FLEX, 0, 8, 0, 56},    {eCmd_channelType_OUTPUT_DANTE, 0, 32, 1, 32},
    {eCmd_channelType_OUTPUT_DANTE, 32, 32, 2, 32}, {eCmd_channelType_OUTPUT_OS, 0, 2, 3, 2},
};

/// Rows of the meter table (one per VU property).
inline constexpr unsigned kMeterRows = [] {
    unsigned n = 0;
    for (const MeterRun &r : kMeterRuns)
        n += r.count;
    return n;
}();
static_assert(kMeterRows == 197);

/// Meter classes, positions in a class.
inline constexpr unsigned kMeterClasses = 4;
inline constexpr unsigned kMeterPositions = 64;

/// The VU property address of a channel.
constexpr uint32_t meterAddress(uint8_t group, uint32_t channel) {
    return uint32_t(group) << 24 | uint32_t(eCmd_memberType_VU) << 16 | channel;
}

} // namespace vornf
