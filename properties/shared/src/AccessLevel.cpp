// The access-level table of the model, as data (the rows of the codes only
// some models hold are the model's: set/ModelAccessLevels.hpp). Three codes depend on the
// address: DEFAULT on the whole address, MIXER on the member, SOURCEMAP on the group.
#include "properties/AccessLevel.hpp"

#include <iterator>
#include <span>

namespace {

// Answers which access level a property code needs at a given address, purely from constant
// tables. The lookup first asks whether the code is one whose level depends on the address; such a
// code is settled by the address rows or its fallback and never reaches the plain per-code tables.
// Other codes are searched in the common rows, then in the model's rows. This constant is the
// result when no table names the code, so a code left out of the tables reads as static.
constexpr uint16_t kStatic = eCmd_accessLevel_static;

struct Level {
    uint16_t code;
    uint16_t level;
};

// Pastes the eCmd_code_ prefix onto the short name, so L(IP, 40) becomes Level{eCmd_code_IP, 40}.
#define L(code, level)                                                                                                 \
    Level {                                                                                                            \
        eCmd_code_##code, level                                                                                        \
    }
constexpr Level kCommonLevels[] = {
    L(VERSION, 50),
    L(MAC, 50),
    L(IP, 40),
    L(ADDRESS, 40),
    L(NAME, 40),
    L(LOAD, 50),
    L(TIME, 50),
    L(TIMESERVER, 40),
    L(PINCODE, 40),
    L(UPDATE_REQUEST_DIRECT, 40),
    L(UPDATE_STATUS, 50),
    L(GPI_VALUE, 40),
    L(TRIGGER_VOLTAGE, 40),
    L(GPO_TYPE, 40),
    L(GPO_TRIGGER2, 40),
    L(GPO_ENABLE, 10),
    L(ENABLE, 10),
    L(ROUTE, 10),
    L(GAIN, 10),
    L(VOLUME, 10),
    L(MUTE, 10),
    L(AGC_NG, 10),
    L(COMPRESSOR, 10),
    L(PAGING_VOLUME, 10),
    L(LIMITER, 40),
    L(FILTER, 10),
    L(ANTI_FEEDBACK, 40),
    L(ANTI_FEEDBACK_PROPERTIES, 50),
    L(DELAY, 10),
    L(ANTI_PHASE, 10),
    L(TRIGGER_LEVEL, 10),
    L(TALK_OVER, 40),
    L(PRIORITY, 40),
    L(ZONE_VOICE_FILE_SETTINGS, 40),
    L(PHANTOM, 10),
    L(GENERATOR, 40),
    L(SUBSCRIPTION_SETTINGS, 40),
    L(VU_VALUE, 50),
    L(LINK, 40),
    L(PAGING, 40),
    L(PAGING_STATUS, 50),
    L(APPLY_SNAPSHOT, 10),
    L(LIMITS_RANGE_SIGNED, 40),
};
#undef L

// Address-dependent levels: the first row whose key matches decides; a code
// with such rows and no match takes its fallback.
enum class Key : uint8_t { WholeAddress, Member, Group };

// The model's header is included below this type because its address rows are searched as
// AddressLevel too.
struct AddressLevel {
    uint16_t code;
    Key key;
    uint32_t value;
    uint16_t level;
};

// A SCENE mixer address fails the first MIXER row and takes 40 from the second.
constexpr AddressLevel kCommonAddressLevels[] = {
    {eCmd_code_DEFAULT, Key::WholeAddress, 0xFFFFFFFFu, 40},
    {eCmd_code_MIXER, Key::Member, eCmd_memberType_MIXER, 10},
    {eCmd_code_MIXER, Key::Member, eCmd_memberType_SCENE, 40},
    {eCmd_code_SOURCEMAP, Key::Group, eCmd_channelType_ZONE, 40},
    {eCmd_code_SOURCEMAP, Key::Group, eCmd_channelType_OUTPUT_LINE, 10},
    {eCmd_code_SOURCEMAP, Key::Group, eCmd_channelType_OUTPUT_DANTE, 10},
    {eCmd_code_SOURCEMAP, Key::Group, eCmd_channelType_OUTPUT_OS, 10},
};

} // namespace

// The model's own rows (kModelLevels, kModelAddressLevels).
#include "set/ModelAccessLevels.hpp"

namespace {

struct Fallback {
    uint16_t code;
    uint16_t level;
};

// Being listed here is what makes a code address-dependent: address rows for a code without an
// entry are never consulted. DEFAULT on anything but the whole address 0xFFFFFFFF yields 0, not
// static.
constexpr Fallback kFallbacks[] = {
    {eCmd_code_DEFAULT, 0},
    {eCmd_code_MIXER, kStatic},
    {eCmd_code_SOURCEMAP, kStatic},
};

uint32_t keyOf(Key key, prop_address_t address) {
    switch (key) {
    case Key::WholeAddress:
        return address;
    case Key::Member:
        return prop_addressMember(address);
    case Key::Group:
        return prop_addressGroup(address);
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

} // namespace

uint32_t properties_getAccessLevel(cmd_code_e code, prop_address_t address) {
    for (const Fallback &fallback : kFallbacks) {
        if (fallback.code != code)
            continue;
        // Common rows come before the model's, so a model row can add a key but not override a
        // common one.
        for (std::span<const AddressLevel> rows :
             {std::span<const AddressLevel>(kCommonAddressLevels), std::span<const AddressLevel>(kModelAddressLevels)})
            for (const AddressLevel &row : rows)
                if (row.code == code && keyOf(row.key, address) == row.value)
                    return row.level;
        return fallback.level;
    }
    for (const Level &row : kCommonLevels)
        if (row.code == code)
            return row.level;
    // Likewise, a code present in both plain tables keeps its common level.
    for (const Level &row : kModelLevels)
        if (row.code == code)
            return row.level;
    return kStatic;
}
