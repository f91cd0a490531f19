// The Vorn F level meters: which stream and cell each VU property feeds, and
// which level words of the DSP feed which channels.
#include "app/meters.hpp"
#include "app/paging.hpp"

#include <vornf/MeterRuns.hpp>

#include <iterator>

// In table order, the runs the hardware test application builds from too:
// 197 entries.
static_assert(std::size(vornf::kMeterRuns) == 12);
#define R(i)                                                                                                          \
    prop_meterRun_t {                                                                                                  \
        vornf::kMeterRuns[i].group, vornf::kMeterRuns[i].first, vornf::kMeterRuns[i].count,                            \
            vornf::kMeterRuns[i].meterClass, vornf::kMeterRuns[i].firstPosition                                        \
    }
const prop_meterRun_t prop_meterRuns[] = {R(0), R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11)};
#undef R
const unsigned prop_meterRunCount = sizeof prop_meterRuns / sizeof prop_meterRuns[0];

const prop_meterFeed_t prop_meterFeeds[] = {
    {eCmd_channelType_INPUT_LINE, 8, eLevel_input, 0},       {eCmd_channelType_INPUT_FLEX, 8, eLevel_input, 8},
    {eCmd_channelType_INPUT_DANTE, 64, eLevel_input, 16},    {eCmd_channelType_INPUT_OS, 2, eLevel_input, 80},
    {eCmd_channelType_INPUT_GENERATOR, 1, eLevel_input, 88}, {eCmd_channelType_ZONE, 32, eLevel_zone, 0},
    {eCmd_channelType_OUTPUT_LINE, 8, eLevel_output, 0},     {eCmd_channelType_OUTPUT_FLEX, 8, eLevel_output, 8},
    {eCmd_channelType_OUTPUT_DANTE, 64, eLevel_output, 16},  {eCmd_channelType_OUTPUT_OS, 2, eLevel_output, 80},
};
const unsigned prop_meterFeedCount = sizeof prop_meterFeeds / sizeof prop_meterFeeds[0];

// Model F remembers every slot as 0 before the first pass.
const uint8_t prio_zone0StartState = 0;
