// The access level of every code: a table of fixed levels, and the three codes
// whose level depends on the address.
#include "testapp/tprop_tables.hpp"

#include <algorithm>
#include <iterator>

namespace {

struct Level {
    uint16_t code;
    uint16_t level;
};

#define L(code, level)                                                                                                 \
    Level {                                                                                                            \
        eCmd_code_##code, level                                                                                        \
    }
// A code without a row ends at TPROP_LEVEL_NEVER, so a new code stays closed until it is listed.
// DEFAULT, ENABLE and SOURCEMAP are absent because tprop_accessLevel decides them before it
// searches here. On model U the missing GPIO_DIRECTION row closes that code as well.
constexpr Level kLevels[] = {
    L(VERSION, 50),
    L(MAC, 50),
    L(LOAD, 50),
    L(TIME, 50),
    L(UPDATE_STATUS, 50),
    L(ANTI_FEEDBACK_PROPERTIES, 50),
    L(VU_VALUE, 50),
    L(PAGING_STATUS, 50),
    L(IP, 40),
    L(ADDRESS, 40),
    L(NAME, 40),
    L(SCREEN, 40),
    L(TIMESERVER, 40),
    L(UPDATE_REQUEST_DIRECT, 40),
#if !TPROP_MODEL_IS_U
    L(GPIO_DIRECTION, 40),
#endif
    L(GPI_VALUE, 40),
    L(TRIGGER_VOLTAGE, 40),
    L(GPO_TRIGGER, 40),
    L(GPO_TYPE, 40),
    L(MIXER, 40),
    L(ANTI_FEEDBACK, 40),
    L(TALK_OVER, 40),
    L(PRIORITY, 40),
    L(ZONE_VOICE_FILE_SETTINGS, 40),
    L(GENERATOR, 40),
    L(SUBSCRIPTION_SETTINGS, 40),
    L(LINK, 40),
    L(PAGING, 40),
    L(LIMITS_RANGE_SIGNED, 40),
    L(ROUTE, 10),
    L(GAIN, 10),
    L(VOLUME, 10),
    L(MUTE, 10),
    L(AGC_NG, 10),
    L(COMPRESSOR, 10),
    L(PAGING_VOLUME, 10),
    L(FILTER, 10),
    L(DELAY, 10),
    L(ANTI_PHASE, 10),
    L(TRIGGER_LEVEL, 10),
    L(PHANTOM, 10),
};
#undef L

#define G(type) eCmd_channelType_##type
// Groups whose every ENABLE is set at level 10 (model U lacks the Flex and
// the mono Flex, Dante and OS groups).
constexpr uint8_t kEnableGroups[] = {
    G(ZONE),        G(INPUT_LINE),   G(INPUT_DANTE),    G(INPUT_OS),        G(INPUT_GENERATOR),
    G(OUTPUT_LINE), G(OUTPUT_DANTE), G(OUTPUT_OS),      G(ZONEMONO),        G(INPUTMONO_LINE),
#if !TPROP_MODEL_IS_U
    G(INPUT_FLEX),  G(OUTPUT_FLEX),  G(INPUTMONO_FLEX), G(INPUTMONO_DANTE), G(INPUTMONO_OS),
#endif
};
// The outputs whose SOURCEMAP is set at level 10. Zones are left out because sourcemapLevel gives
// them 40 first.
constexpr uint8_t kOutputGroups[] = {
    G(OUTPUT_LINE),
    G(OUTPUT_DANTE),
    G(OUTPUT_OS),
#if !TPROP_MODEL_IS_U
    G(OUTPUT_FLEX),
#endif
};

template <size_t N> bool contains(const uint8_t (&set)[N], uint8_t v) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// For the groups in kEnableGroups the group alone settles the level, and the member is not looked
// at.
uint16_t enableLevel(uint32_t address) {
    const uint8_t group = prop_addressGroup(address);
    if (contains(kEnableGroups, group))
        return 10;
    // In the GPO group the member decides: the trigger needs 10, the contact 50, and any other
    // member gets the closed level.
    if (group == TPROP_GPO_GROUP) {
        switch (prop_addressMember(address)) {
        case eCmd_memberType_GPO_TRIGGER:
            return 10;
        case eCmd_memberType_GPO_CONTACT:
            return 50;
        default:
            return TPROP_LEVEL_NEVER;
        }
    }
    return TPROP_LEVEL_NEVER;
}

// A zone's map needs 40 and an output's 10; any other group, such as an input, has no level at
// which its map can be set. On model U this includes OUTPUT_FLEX, which is then missing from the
// set.
uint16_t sourcemapLevel(uint32_t address) {
    const uint8_t group = prop_addressGroup(address);
    if (group == G(ZONE))
        return 40;
    return contains(kOutputGroups, group) ? 10 : TPROP_LEVEL_NEVER;
}
#undef G

} // namespace

// The code is compared at its full 32 bits and not cut to the 16 of the table, so a value such as
// 0x10000 plus a listed code matches no row.
uint16_t tprop_accessLevel(uint32_t code, uint32_t address) {
    switch (code) {
    case eCmd_code_DEFAULT:
        // Any caller may reset one property; the whole device needs 40.
        return address == 0xFFFFFFFFu ? 40 : TPROP_LEVEL_ANY;
    case eCmd_code_ENABLE:
        return enableLevel(address);
    case eCmd_code_SOURCEMAP:
        return sourcemapLevel(address);
    default:
        break;
    }
    // The first matching row wins, so a second row for the same code would have no effect.
    for (const Level &l : kLevels)
        if (l.code == code)
            return l.level;
    return TPROP_LEVEL_NEVER;
}
