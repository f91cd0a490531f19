// The Vorn F level meters: which stream and cell each VU property feeds, and
// which level words of the DSP feed which channels.
#include "app/meters.hpp"
#include "app/paging.hpp"

// In table order: 197 entries.
const prop_meterRun_t prop_meterRuns[] = {
    {eCmd_channelType_INPUT_LINE, 0, 8, 0, 32},     {eCmd_channelType_INPUT_FLEX, 0, 8, 0, 40},
    {eCmd_channelType_INPUT_DANTE, 0, 32, 1, 0},    {eCmd_channelType_INPUT_DANTE, 32, 32, 2, 0},
    {eCmd_channelType_INPUT_OS, 0, 2, 3, 0},        {eCmd_channelType_INPUT_GENERATOR, 0, 1, 3, 4},
    {eCmd_channelType_ZONE, 0, 32, 0, 0},           {eCmd_channelType_OUTPUT_LINE, 0, 8, 0, 48},
    {eCmd_channelType_OUTPUT_FLEX, 0, 8, 0, 56},    {eCmd_channelType_OUTPUT_DANTE, 0, 32, 1, 32},
    {eCmd_channelType_OUTPUT_DANTE, 32, 32, 2, 32}, {eCmd_channelType_OUTPUT_OS, 0, 2, 3, 2},
};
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
