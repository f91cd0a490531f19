// The Vorn U level meters: which stream and cell each VU property feeds, and
// which level words of the DSP feed which channels. Model U has 32 Dante
// channels per direction: stream 2 stays empty, and so does stream 3 (the OS
// meters and the generator have cells of stream 0).
#include "app/meters.hpp"
#include "app/paging.hpp"

// In table order: 121 entries.
const prop_meterRun_t prop_meterRuns[] = {
    {eCmd_channelType_INPUT_LINE, 0, 12, 0, 32},   {eCmd_channelType_INPUT_DANTE, 0, 32, 1, 0},
    {eCmd_channelType_INPUT_OS, 0, 2, 0, 44},      {eCmd_channelType_INPUT_GENERATOR, 0, 1, 0, 56},
    {eCmd_channelType_ZONE, 0, 32, 0, 0},          {eCmd_channelType_OUTPUT_LINE, 0, 8, 0, 48},
    {eCmd_channelType_OUTPUT_DANTE, 0, 32, 1, 32}, {eCmd_channelType_OUTPUT_OS, 0, 2, 0, 46},
};
const unsigned prop_meterRunCount = sizeof prop_meterRuns / sizeof prop_meterRuns[0];

// Publication order: line inputs, Dante inputs, OS inputs, generator; zones;
// line outputs, Dante outputs, OS outputs.
const prop_meterFeed_t prop_meterFeeds[] = {
    {eCmd_channelType_INPUT_LINE, 12, eLevel_input, 0},
    {eCmd_channelType_INPUT_DANTE, 32, eLevel_input, 16},
    {eCmd_channelType_INPUT_OS, 2, eLevel_input, 80},
    {eCmd_channelType_INPUT_GENERATOR, 1, eLevel_input, 88},
    {eCmd_channelType_ZONE, 32, eLevel_zone, 0},
    {eCmd_channelType_OUTPUT_LINE, 8, eLevel_output, 0},
    {eCmd_channelType_OUTPUT_DANTE, 32, eLevel_output, 16},
    {eCmd_channelType_OUTPUT_OS, 2, eLevel_output, 80},
};
const unsigned prop_meterFeedCount = sizeof prop_meterFeeds / sizeof prop_meterFeeds[0];

// Model U remembers zone 0's slots as 85 before the first pass: its GPOs are
// driven on the first pass, also to 0.
const uint8_t prio_zone0StartState = 85;
