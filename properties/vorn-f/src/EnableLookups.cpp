// The start-up lookups of Vorn F's enables, one per member. Each has rows of its
// own, which differ from the full enable table (FILTER answers for the zones 9 to
// 32 only); a group whose every enable is off answers 0 in each.
#include "properties/Defaults.hpp"

#include "DefaultTables.hpp"

namespace {

#define G(type) eCmd_channelType_##type

constexpr uint32_t kNoEntry = 16;
constexpr uint8_t kOn = 1;
constexpr uint8_t kOff = 0;

// A group answers for every channel (the channel index is not looked at)
// except ZONE, whose rows name their channels.
struct EnableLookupRow {
    uint8_t group;
    uint8_t firstChannel;
    uint8_t lastChannel; ///< inclusive
    const uint8_t *value;
};

constexpr uint8_t kAllChannels = 255;

constexpr EnableLookupRow kEnableSettingsRows[] = {
    {G(INPUT_LINE), 0, kAllChannels, &kOn},
    {G(INPUT_OS), 0, kAllChannels, &kOn},
    {G(OUTPUT_LINE), 0, kAllChannels, &kOn},
    {G(ZONE), 0, 7, &kOn},
    {G(ZONE), 8, 31, &kOff},
};
constexpr EnableLookupRow kEnableFilterRows[] = {
    {G(INPUT_LINE), 0, kAllChannels, &kOff},
    {G(INPUT_OS), 0, kAllChannels, &kOff},
    {G(OUTPUT_LINE), 0, kAllChannels, &kOff},
    {G(ZONE), 8, 31, &kOff},
};
constexpr EnableLookupRow kEnableWaveTuneRows[] = {
    {G(INPUT_LINE), 0, kAllChannels, &kOff},
    {G(INPUT_OS), 0, kAllChannels, &kOff},
    {G(ZONE), 0, 31, &kOff},
};
constexpr EnableLookupRow kEnableWavePresetRows[] = {
    {G(OUTPUT_LINE), 0, kAllChannels, &kOff},
    {G(ZONE), 8, 31, &kOff},
};

template <size_t N>
uint32_t enableLookup(const EnableLookupRow (&rows)[N], prop_address_t address, const uint8_t **out) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t channel = prop_addressChannel(address);
    for (const EnableLookupRow &row : rows) {
        if (row.group == group && channel >= row.firstChannel && channel <= row.lastChannel) {
            *out = row.value;
            return 0;
        }
    }
    if (propmodel::defaults::allEnablesOff(group)) {
        *out = &kOff;
        return 0;
    }
    return kNoEntry;
}

} // namespace

uint32_t properties_defaultEnableSettingsTable(prop_address_t address, const uint8_t **out) {
    return enableLookup(kEnableSettingsRows, address, out);
}

uint32_t properties_defaultEnableFilterTable(prop_address_t address, const uint8_t **out) {
    return enableLookup(kEnableFilterRows, address, out);
}

uint32_t properties_defaultEnableWaveTuneTable(prop_address_t address, const uint8_t **out) {
    return enableLookup(kEnableWaveTuneRows, address, out);
}

uint32_t properties_defaultEnableWavePresetTable(prop_address_t address, const uint8_t **out) {
    return enableLookup(kEnableWavePresetRows, address, out);
}
