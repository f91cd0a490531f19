// The start-up lookups of Vorn U's enables, one per member. Each gives the value
// of the full enable table for its member, and 16 for a group whose records lack
// that member's enable.
#include "properties/Defaults.hpp"

namespace {

#define G(type) eCmd_channelType_##type

constexpr uint32_t kNoEntry = 16;

uint32_t enableOfMember(uint8_t member, prop_address_t address, const uint8_t **out) {
    const uint8_t group = prop_addressGroup(address);
    const prop::Group *g = prop::findGroup(properties_modelU, group);
    const prop_address_t asMember = prop_addressMake(group, member, 0, 0);
    uint32_t offset = 0;
    if (g == nullptr || prop::resolveInRecord(*g->layout, eCmd_code_ENABLE, asMember, 1, &offset) == nullptr)
        return kNoEntry;
    // Mono records answer for any member: only SETTINGS is theirs.
    if (member != eCmd_memberType_SETTINGS &&
        (group == G(ZONEMONO) || group == G(INPUTMONO_LINE) || group == G(INPUTMONO_DANTE) || group == G(INPUTMONO_OS)))
        return kNoEntry;
    return properties_defaultEnableTable(prop_addressMake(group, member, 0, prop_addressChannel(address)), out);
}

} // namespace

uint32_t properties_defaultSettingsEnableTable(prop_address_t address, const uint8_t **out) {
    return enableOfMember(eCmd_memberType_SETTINGS, address, out);
}

uint32_t properties_defaultFilterEnableTable(prop_address_t address, const uint8_t **out) {
    return enableOfMember(eCmd_memberType_FILTER, address, out);
}

uint32_t properties_defaultWaveTuneEnableTable(prop_address_t address, const uint8_t **out) {
    return enableOfMember(eCmd_memberType_WAVE_TUNE, address, out);
}

uint32_t properties_defaultWavePresetEnableTable(prop_address_t address, const uint8_t **out) {
    return enableOfMember(eCmd_memberType_WAVE_PRESET, address, out);
}
