// The factory values of the settings image: constant records, the default
// tables, and the enable and volume lookups, behind one lookup by (code,
// address) that the image fill, the default wrappers and propget use alike.
#include "testapp/tset_defaults.hpp"

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_tables.hpp"

#include <properties/FactoryValues.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

#define G(type) eCmd_channelType_##type
#define M(name) eCmd_memberType_##name
// The one answer for "no factory value". Being an error flag and not 0, it also shows up in the
// combined result of tprop_fillDefaults().
constexpr uint32_t kNotKnown = eErr_flag_invalid;
namespace fv = prop::factory;

// ---- Enables and volumes by group ----

constexpr uint8_t kOn = 1;
// The lookups hand out pointers to these constants, not copies, so they must be objects that live
// as long as the program.
constexpr uint8_t kOff = 0;

// One line of a default table: the listed groups, within a channel span, share one value. An
// address that no line covers has no default.
struct GroupRule {
    // The list only refers to its elements, which live as long as the rule initialised with them;
    // a rule copied out of a temporary would be left with a dangling list.
    std::initializer_list<uint8_t> groups;
    uint8_t firstChannel;
    uint8_t lastChannel; ///< inclusive
    // Untyped, and cast back in byGroup(): each table must point only to the type its lookup
    // returns, uint8_t for the enables and int16_t for the volumes.
    const void *value;
};

// The highest channel a uint8_t can hold, so a span from 0 to kAll takes in the whole group.
constexpr uint8_t kAll = 255;
#define MONOS G(ZONEMONO), G(INPUTMONO_LINE), G(INPUTMONO_FLEX), G(INPUTMONO_DANTE), G(INPUTMONO_OS)
// Zones are split: channels 0-7 start enabled, 8-31 disabled, and from 32 on there is no default.
const GroupRule kSettingsEnable[] = {
    {{G(INPUT_LINE), G(OUTPUT_LINE)}, 0, kAll, &kOn},
    {{G(ZONE)}, 0, 7, &kOn},
    {{G(ZONE)}, 8, 31, &kOff},
    {{G(GPIO), G(INPUT_FLEX), G(INPUT_DANTE), G(INPUT_OS), G(INPUT_GENERATOR), G(OUTPUT_FLEX), G(OUTPUT_DANTE),
      G(OUTPUT_OS), MONOS},
     0,
     kAll,
     &kOff},
};
// Zones 0-7 are left out on purpose of the lookup's result: for them it answers kNotKnown, while
// 8-31 are off.
const GroupRule kFilterEnable[] = {
    {{G(ZONE)}, 8, 31, &kOff},
    {{G(GPIO), G(INPUT_LINE), G(INPUT_FLEX), G(INPUT_DANTE), G(INPUT_OS), G(INPUT_GENERATOR), G(OUTPUT_LINE),
      G(OUTPUT_FLEX), G(OUTPUT_DANTE), G(OUTPUT_OS), MONOS},
     0,
     kAll,
     &kOff},
};
// Line outputs have no line here and so get kNotKnown; zones are covered from 0 to 31.
const GroupRule kWaveTuneEnable[] = {
    {{G(ZONE)}, 0, 31, &kOff},
    {{G(GPIO), G(INPUT_LINE), G(INPUT_FLEX), G(INPUT_DANTE), G(INPUT_OS), G(INPUT_GENERATOR), G(OUTPUT_FLEX),
      G(OUTPUT_DANTE), G(OUTPUT_OS), MONOS},
     0,
     kAll,
     &kOff},
};
// Line inputs and zones 0-7 have no line here and so get kNotKnown.
const GroupRule kWavePresetEnable[] = {
    {{G(ZONE)}, 8, 31, &kOff},
    {{G(GPIO), G(INPUT_FLEX), G(INPUT_DANTE), G(INPUT_OS), G(INPUT_GENERATOR), G(OUTPUT_LINE), G(OUTPUT_FLEX),
      G(OUTPUT_DANTE), G(OUTPUT_OS), MONOS},
     0,
     kAll,
     &kOff},
};
#undef MONOS
constexpr int16_t kVolumeZone = -9000;
constexpr int16_t kVolumeInput = 0;
// Outputs are not listed, so a volume lookup for them ends in kNotKnown.
const GroupRule kVolume[] = {
    {{G(ZONE)}, 0, kAll, &kVolumeZone},
    {{G(INPUT_LINE), G(INPUT_FLEX), G(INPUT_DANTE), G(INPUT_OS), G(INPUT_GENERATOR)}, 0, kAll, &kVolumeInput},
};

// The first line that fits both group and channel wins. Zone 9 in kSettingsEnable fails the first
// line by group and the second by channel (9 > 7), then takes kOff from the third. On a miss *pOut
// is not written.
template <typename T, size_t N> uint32_t byGroup(const GroupRule (&rules)[N], uint32_t address, const T **pOut) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t channel = prop_addressChannel(address);
    for (const GroupRule &r : rules) {
        if (std::find(r.groups.begin(), r.groups.end(), group) == r.groups.end())
            continue;
        // Goes on instead of giving up, because a later line may hold other channels of the same
        // group.
        if (channel < r.firstChannel || channel > r.lastChannel)
            continue;
        *pOut = static_cast<const T *>(r.value);
        return 0;
    }
    return kNotKnown;
}

// ---- Constant records ----

constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // The first part lands in the top byte: 255, 255, 255, 0 gives 0xFFFFFF00. The casts come
    // before the shifts because a uint8_t would otherwise be promoted to a signed int, which 255
    // << 24 does not fit.
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

constexpr tcmd_limitsRangeSigned_t kRange = {0, 0, -9000, 100};
constexpr tcmd_version_t kVersion = {"0.3.14", 0, 5, 0};
constexpr tcmd_mac_t kMac = {};
constexpr tcmd_ip_t kIp = {1, {ipv4(127, 0, 0, 1), ipv4(255, 255, 255, 0), 0, ipv4(8, 8, 8, 8), ipv4(1, 1, 1, 1)}};
constexpr tcmd_address_t kAddress = {1, TPROP_DEVICE_TYPE};
constexpr tcmd_screen_t kScreen = {80, 300, ""};
constexpr tcmd_timeserver_t kTimeserver = {0, "pool.ntp.org", "GMT+0"};
// Zero exists in two widths because tprop_fillDefaults() copies as many bytes as the property's
// home has: a one-byte constant behind a two-byte property would be read past its end.
constexpr uint8_t kZeroU8 = 0;
constexpr int16_t kZero16 = 0;
constexpr tcmd_u8U32_t kGpiValue = {0, 0};
constexpr tcmd_triggerVoltage_t kTriggerVoltage = {
    fv::kTriggerVoltage.mode,
    {uint16_t(fv::kTriggerVoltage.levels[0]), uint16_t(fv::kTriggerVoltage.levels[1]),
     uint16_t(fv::kTriggerVoltage.levels[2]), uint16_t(fv::kTriggerVoltage.levels[3]),
     uint16_t(fv::kTriggerVoltage.levels[4])}};
constexpr tcmd_gpoTrigger_t kGpoTrigger = {50000, 50000, 0};
constexpr tcmd_u8U32U32_t kGpoType = {fv::kGpoType.type, fv::kGpoType.time1, fv::kGpoType.time2};
// The values are stored unsigned but carry a signed number: -9000 is kept as 65536 - 9000 = 56536.
// The loop sets the whole array, whatever count says.
constexpr tcmd_mixer_t kMixer = [] {
    tcmd_mixer_t m{};
    for (auto &v : m.value)
        v = uint16_t(int16_t(-9000));
    m.count = 16;
    return m;
}();
// Brace initialisation does not accept a negative constant for an unsigned field, hence the double
// cast: -5000 is stored as 60536.
constexpr tcmd_agcNg_t kAgcNg = {0, 0, 0, 1500, uint16_t(int16_t(-5000)), 3000, 500, 500, 0};
constexpr tcmd_compressor_t kCompressor = {0, 0, 100, 0, 1000, 1000};
constexpr tcmd_pagingVolume_t kPagingVolume = {-1000, 0};
constexpr tcmd_u8U32_t kDelay = {0, 6};
constexpr int16_t kTriggerLevel = fv::kTriggerLevel;
constexpr tcmd_talkOver_t kTalkOver = {fv::kTalkOver.enabled,
                                       fv::kTalkOver.source,
                                       uint32_t(fv::kTalkOver.holdTime),
                                       uint16_t(fv::kTalkOver.fadeTime),
                                       uint16_t(fv::kTalkOver.threshold),
                                       uint16_t(fv::kTalkOver.depth)};
// Every priority entry: off, triggered by GPIO 1, source line input 1.
constexpr tcmd_priority_t kPriority = {fv::kPriority.enabled,
                                       prop_addressMake(G(GPIO), 0, 0, 0),
                                       fv::kPriority.source,
                                       uint32_t(fv::kPriority.holdTime),
                                       uint16_t(fv::kPriority.fadeTime),
                                       uint16_t(fv::kPriority.level),
                                       fv::kPriority.output};
constexpr tcmd_zoneVoiceFileSettings_t kVoiceFiles = {};
constexpr tcmd_generator_t kGenerator = {2, 1000, 10};
constexpr tcmd_subscriptionSettings_t kSubscription = {0, 0xFFFFFFFF, 200, 120};
constexpr int8_t kVuValue = -85;

// Twelve entries in steps of 100: index 0 holds 100, index 11 holds 1200.
constexpr auto kAfp = [] {
    std::array<tcmd_antiFeedbackProperties_t, 12> rows{};
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = {uint16_t(100 * (k + 1)), 0};
    return rows;
}();

// Filter banks as records (enable off, gain 0).
template <size_t N, typename Bands> constexpr std::array<tcmd_filter_t, N> filterRecords(const Bands &bands) {
    // N must not exceed the number of bands. The results are constexpr, so an index past the
    // source would stop the build.
    std::array<tcmd_filter_t, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = {
            0, bands[i].type, bands[i].frequency1, bands[i].frequency2, uint16_t(bands[i].q1), uint16_t(bands[i].q2),
            0};
    return out;
}
constexpr auto kPassBands = filterRecords<std::size(fv::kPassBands)>(fv::kPassBands);
constexpr auto kWaveTuneBands = filterRecords<std::size(fv::kWaveTuneBands)>(fv::kWaveTuneBands);
constexpr auto kWavePresetBands = filterRecords<fv::kWavePresetBands.size()>(fv::kWavePresetBands);

// Passes on the address of its argument, so it may only be called with constants of static
// lifetime; a temporary would bind as well and leave the caller a dangling pointer.
template <typename T> uint32_t give(const T &value, const void **pOut) {
    *pOut = &value;
    return 0;
}

// A table lookup (address, typed out pointer) as a factory value.
template <typename T>
uint32_t fromTable(uint32_t (*lookup)(uint32_t, const T **), uint32_t address, const void **pOut) {
    // The typed local is needed because a const void ** cannot be passed where a const T ** is
    // expected. The caller's pointer is set only when the lookup succeeds.
    const T *value = nullptr;
    const uint32_t r = lookup(address, &value);
    if (r == 0)
        *pOut = value;
    return r;
}

// The index comes from the address, so it is checked here: with the 12 rows of kAfp, 11 is the
// last that gives a value and 12 gives kNotKnown.
template <typename T, size_t N> uint32_t entry(const std::array<T, N> &rows, uint32_t index, const void **pOut) {
    if (index >= N)
        return kNotKnown;
    *pOut = &rows[index];
    return 0;
}

// The default depends on the member first and then, for four of them, on group and channel through
// the matching table.
uint32_t enableOf(uint32_t address, const void **pOut) {
    const uint8_t group = prop_addressGroup(address);
    const bool mono = group == G(ZONEMONO) || group == G(INPUTMONO_LINE) || group == G(INPUTMONO_FLEX) ||
                      group == G(INPUTMONO_DANTE) || group == G(INPUTMONO_OS);
    // Mono groups are sent to the settings table whatever member their address names; that table
    // lists them all as off. The cast gives both branches the member's narrow type.
    switch (mono ? uint8_t(M(SETTINGS)) : prop_addressMember(address)) {
    case M(SETTINGS):
        return fromTable(tset_defaultSettingsEnable, address, pOut);
    case M(FILTER):
        return fromTable(tset_defaultFilterEnable, address, pOut);
    case M(WAVE_TUNE):
        return fromTable(tset_defaultWaveTuneEnable, address, pOut);
    case M(WAVE_PRESET):
        return fromTable(tset_defaultWavePresetEnable, address, pOut);
    case M(TEST):
    case M(GPO_TRIGGER):
    case M(GPO_CONTACT):
        return give(kOff, pOut);
    default:
        return kNotKnown;
    }
}

// A zone gets the wave tune bands whatever its member, so this test must stay ahead of the switch.
// In other groups the member picks the bank, and the member index picks the band in it.
uint32_t filterOf(uint32_t address, const void **pOut) {
    const uint8_t band = prop_addressMemberIndex(address);
    if (prop_addressGroup(address) == G(ZONE))
        return entry(kWaveTuneBands, band, pOut);
    switch (prop_addressMember(address)) {
    case M(FILTER):
        return entry(kPassBands, band, pOut);
    case M(WAVE_TUNE):
        return entry(kWaveTuneBands, band, pOut);
    case M(WAVE_PRESET):
        return entry(kWavePresetBands, band, pOut);
    default:
        return kNotKnown;
    }
}

} // namespace

// This and the next three lookups differ only in their table; the type of pOut selects the uint8_t
// version of byGroup().
uint32_t tset_defaultSettingsEnable(uint32_t address, const uint8_t **pOut) {
    return byGroup(kSettingsEnable, address, pOut);
}
uint32_t tset_defaultFilterEnable(uint32_t address, const uint8_t **pOut) {
    return byGroup(kFilterEnable, address, pOut);
}
uint32_t tset_defaultWaveTuneEnable(uint32_t address, const uint8_t **pOut) {
    return byGroup(kWaveTuneEnable, address, pOut);
}
uint32_t tset_defaultWavePresetEnable(uint32_t address, const uint8_t **pOut) {
    return byGroup(kWavePresetEnable, address, pOut);
}
// Here pOut makes byGroup() read the values as int16_t, which is what kVolume points to.
uint32_t tset_defaultVolume(uint32_t address, const int16_t **pOut) {
    return byGroup(kVolume, address, pOut);
}

// On success *pOut points into constant data that the caller copies from and must not change. The
// size is not returned; it has to come from the model, as in tprop_fillDefaults().
uint32_t tprop_factoryValue(uint16_t code, uint32_t address, const void **pOut) {
    // Only addresses the image holds have a factory value.
    const prop::Group *group = prop::findGroup(tprop_model, prop_addressGroup(address));
    uint32_t offset = 0;
    // The null test must come first, as the second half reads the group's layout. Only whether the
    // address resolves matters here; the offset is required by the call and not used afterwards.
    if (group == nullptr || prop::resolveInRecord(*group->layout, code, address, group->count, &offset) == nullptr)
        return kNotKnown;
    switch (code) {
    case eCmd_code_LIMITS_RANGE_SIGNED:
        return give(kRange, pOut);
    case eCmd_code_VERSION:
        return give(kVersion, pOut);
    case eCmd_code_MAC:
        return give(kMac, pOut);
    case eCmd_code_IP:
        return give(kIp, pOut);
    case eCmd_code_ADDRESS:
        return give(kAddress, pOut);
    case eCmd_code_NAME:
        return fromTable(tprop_defaultNameOf, address, pOut);
    case eCmd_code_SCREEN:
        return give(kScreen, pOut);
    case eCmd_code_TIMESERVER:
        return give(kTimeserver, pOut);
    // These codes share the one-byte zero, so a code may join them only if its stored value is one
    // byte wide.
    case eCmd_code_LOAD:
    case eCmd_code_GPIO_DIRECTION:
    case eCmd_code_ROUTE:
    case eCmd_code_MUTE:
    case eCmd_code_ANTI_FEEDBACK:
    case eCmd_code_ANTI_PHASE:
    case eCmd_code_PHANTOM:
        return give(kZeroU8, pOut);
    case eCmd_code_GPI_VALUE:
        return give(kGpiValue, pOut);
    case eCmd_code_TRIGGER_VOLTAGE:
        return give(kTriggerVoltage, pOut);
    case eCmd_code_GPO_TRIGGER:
        return give(kGpoTrigger, pOut);
    case eCmd_code_GPO_TYPE:
        return give(kGpoType, pOut);
    case eCmd_code_ENABLE:
        return enableOf(address, pOut);
    case eCmd_code_MIXER:
        return give(kMixer, pOut);
    case eCmd_code_SOURCEMAP:
        return fromTable(tprop_defaultSourcemapOf, address, pOut);
    case eCmd_code_GAIN:
        return give(kZero16, pOut);
    case eCmd_code_VOLUME:
        return fromTable(tset_defaultVolume, address, pOut);
    case eCmd_code_AGC_NG:
        return give(kAgcNg, pOut);
    case eCmd_code_COMPRESSOR:
        return give(kCompressor, pOut);
    case eCmd_code_PAGING_VOLUME:
        return give(kPagingVolume, pOut);
    case eCmd_code_FILTER:
        return filterOf(address, pOut);
    // The member index selects the row, and entry() refuses one beyond the table.
    case eCmd_code_ANTI_FEEDBACK_PROPERTIES:
        return entry(kAfp, prop_addressMemberIndex(address), pOut);
    case eCmd_code_DELAY:
        return give(kDelay, pOut);
    case eCmd_code_TRIGGER_LEVEL:
        return give(kTriggerLevel, pOut);
    case eCmd_code_TALK_OVER:
        return give(kTalkOver, pOut);
    case eCmd_code_PRIORITY:
        return give(kPriority, pOut);
    case eCmd_code_ZONE_VOICE_FILE_SETTINGS:
        return give(kVoiceFiles, pOut);
    case eCmd_code_GENERATOR:
        return give(kGenerator, pOut);
    case eCmd_code_SUBSCRIPTION_SETTINGS:
        return give(kSubscription, pOut);
    case eCmd_code_VU_VALUE:
        return give(kVuValue, pOut);
    case eCmd_code_LINK:
        return fromTable(tprop_defaultLinkOf, address, pOut);
    default:
        return kNotKnown;
    }
}

// Walks the properties of the model and copies each factory value into its place in the image. A
// property that fails is skipped and the rest are still filled; the result joins the error bits of
// them all, so 0 means that none failed.
uint32_t tprop_fillDefaults(tprop_store_t *pStore) {
    uint32_t result = 0;
    prop::forEachProperty(
        tprop_model, [&](uint16_t code, prop_address_t address, const prop::Home &home, const prop::Group &) {
            void *place = nullptr;
            const void *value = nullptr;
            // A plain | and not ||, so both calls run and the bits of both are kept. The copy
            // below happens only if the two returned 0, when place and value have both been set.
            const uint32_t r = tprop_locate(code, address, pStore, &place) | tprop_factoryValue(code, address, &value);
            result |= r;
            if (r == 0)
                std::memcpy(place, value, home.size);
        });
    return result;
}

// Takes no lock itself, while the publishing thread reads this store under tprop_settings.mutex:
// the caller must hold that mutex or be done before the thread starts.
uint32_t tset_loadDefaults() {
    return tprop_fillDefaults(&tprop_settings.store);
}
