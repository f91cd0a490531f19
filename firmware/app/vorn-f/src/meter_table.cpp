// The Vorn F level meters: which stream and cell each VU property feeds, and
// which level words of the DSP feed which channels.
#include "app/meters.hpp"

#include <vornf/MeterRuns.hpp>

#include <array>

namespace {

using vornf::kMeterRuns;
constexpr unsigned kEntries = vornf::kMeterRows;

// Each run expands to consecutive rows: a run of 3 with first position 8 gives positions 8, 9 and
// 10. As this is evaluated at compile time, runs adding up to more than kEntries would write past
// the array and fail the build.
constexpr std::array<prop_meterEntry_t, kEntries> kTable = [] {
    std::array<prop_meterEntry_t, kEntries> table{};
    unsigned at = 0;
    for (const vornf::MeterRun &r : kMeterRuns)
        for (unsigned i = 0; i < r.count; ++i)
            table[at++] = {vornf::meterAddress(r.group, r.first + i), r.meterClass, uint32_t(r.firstPosition + i)};
    return table;
}();
// The list below is written out for exactly this size: 19 groups of ten and 7 single entries. With
// a larger kEntries the rest would be silently zero.
static_assert(kEntries == 197);

} // namespace

const prop_meterEntry_t prop_meterTable[kEntries] = {
#define E(i) kTable[i]
#define E10(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7), E(i + 8), E(i + 9)
    E10(0),   E10(10),  E10(20),  E10(30),  E10(40),  E10(50),  E10(60),  E10(70),  E10(80),
    E10(90),  E10(100), E10(110), E10(120), E10(130), E10(140), E10(150), E10(160), E10(170),
    E10(180), E(190),   E(191),   E(192),   E(193),   E(194),   E(195),   E(196),
#undef E10
#undef E
};
const unsigned prop_meterTableSize = kEntries;

// Offsets follow the counts before them: 8 line and 8 flex words put Dante at 16, and its 64 words
// put the OS inputs at 80.
const prop_meterFeed_t prop_meterFeeds[] = {
    {eCmd_channelType_INPUT_LINE, 8, eLevel_input, 0},       {eCmd_channelType_INPUT_FLEX, 8, eLevel_input, 8},
    {eCmd_channelType_INPUT_DANTE, 64, eLevel_input, 16},    {eCmd_channelType_INPUT_OS, 2, eLevel_input, 80},
    {eCmd_channelType_INPUT_GENERATOR, 1, eLevel_input, 88}, {eCmd_channelType_ZONE, 32, eLevel_zone, 0},
    {eCmd_channelType_OUTPUT_LINE, 8, eLevel_output, 0},     {eCmd_channelType_OUTPUT_FLEX, 8, eLevel_output, 8},
    {eCmd_channelType_OUTPUT_DANTE, 64, eLevel_output, 16},  {eCmd_channelType_OUTPUT_OS, 2, eLevel_output, 80},
};
const unsigned prop_meterFeedCount = sizeof prop_meterFeeds / sizeof prop_meterFeeds[0];
