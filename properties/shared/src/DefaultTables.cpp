// The default lookup tables of the model. Rows are generated at compile time
// from short rules (a group's name pattern, band lists) and the model's groups
// (ModelDefaultTables.hpp) into read-only tables.
#include "properties/Defaults.hpp"

#include "DefaultTables.hpp"

#include <properties/FactoryValues.hpp>
#include <properties/NameRules.hpp>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Tells the caller that the address has no default. properties_factoryDefault treats any non-zero
// result of a table in the same way.
constexpr uint32_t kNoEntry = 16;

// ---- Names ----

using prop::NameRule;
using prop::NameStyle;

// Unlike M further down, this stays defined to the end of the file, because the lookup functions
// use it too.
#define G(type) eCmd_channelType_##type

} // namespace

// The model's name rules, its groups whose enables are all off, and its groups.
#include "ModelDefaultTables.hpp"

namespace {

// The number of rows is computed from the rules in a first step since an array type needs its size
// at compile time; the rows are then generated to fill exactly that size.
constexpr auto kNameRows = prop::makeNameRows<prop_name_t, prop::nameRowCount(kNameRules)>(kNameRules);

// ---- Filter bands ----

// The banks of the shared factory values as filter records (enable off, gain 0).
template <size_t N, typename Bands> constexpr std::array<prop_filter_t, N> filterRecords(const Bands &bands) {
    // N must not exceed the length of the bank. In a constexpr initialiser, reading past its end
    // is a compile error.
    std::array<prop_filter_t, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = {0, bands[i].type, bands[i].frequency1, bands[i].frequency2, bands[i].q1, bands[i].q2, 0};
    return out;
}
namespace fv = prop::factory;
// The three banks are named objects at namespace scope because kBandLists and the lookup results
// keep pointers into them.
constexpr auto kFilterBands = filterRecords<std::size(fv::kPassBands)>(fv::kPassBands);
constexpr auto kWaveTuneBands = filterRecords<std::size(fv::kWaveTuneBands)>(fv::kWaveTuneBands);
constexpr auto kWavePresetBands = filterRecords<fv::kWavePresetBands.size()>(fv::kWavePresetBands);

template <size_t A, size_t B>
constexpr std::array<uint8_t, A + B> join(const std::array<uint8_t, A> &a, const std::array<uint8_t, B> &b) {
    std::array<uint8_t, A + B> out{};
    // The inner copy returns the position just after a, and b continues from there; {1, 2} and {3}
    // give {1, 2, 3}.
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), out.begin()));
    return out;
}

// Groups with WAVE_TUNE bands and an input's volume: the inputs and the generator.
constexpr auto kInputGroups = join(propmodel::kStereoInputGroups, std::array<uint8_t, 1>{G(INPUT_GENERATOR)});
// Groups with FILTER bands: those and the outputs.
constexpr auto kFilterGroups = join(kInputGroups, propmodel::kOutputGroups);
// An array of one, so that the zone row can go through bandList like the longer group lists.
constexpr std::array<uint8_t, 1> kZoneGroup{G(ZONE)};

// Says which filter bank applies to a member within a set of groups. The row holds pointers only,
// so bands and groups must outlive it.
struct BandList {
    uint8_t member; ///< member byte, or 0 with anyMember
    bool anyMember;
    const prop_filter_t *bands;
    uint8_t count;
    const uint8_t *groups;
    uint8_t groupCount;
};

// Takes groupCount from the array type, so it cannot disagree with the list. The array must be a
// static object, as only its data pointer is kept.
template <size_t N>
constexpr BandList bandList(uint8_t member, bool anyMember, const prop_filter_t *bands, uint8_t count,
                            const std::array<uint8_t, N> &groups) {
    return {member, anyMember, bands, count, groups.data(), static_cast<uint8_t>(N)};
}

// The counts 2, 7 and 12 correspond to the filter counts in the record homes and must not exceed
// the length of the bank beside them. The member 0 in the zone row is not compared, because
// anyMember is set.
constexpr BandList kBandLists[] = {
    bandList(eCmd_memberType_FILTER, false, kFilterBands.data(), 2, kFilterGroups),
    bandList(eCmd_memberType_WAVE_TUNE, false, kWaveTuneBands.data(), 7, kInputGroups),
    bandList(0, true, kWaveTuneBands.data(), 7, kZoneGroup),
    bandList(eCmd_memberType_WAVE_PRESET, false, kWavePresetBands.data(), 12, propmodel::kOutputGroups),
};

// ---- Anti-feedback ----

constexpr auto makeAfpRows() {
    // Row k holds 100 * (k + 1): the first is 100, the twelfth 1200. The second field is 0
    // throughout.
    std::array<prop_antiFeedbackProperties_t, 12> rows{};
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = {static_cast<uint16_t>(100 * (k + 1)), 0};
    return rows;
}
constexpr auto kAfpRows = makeAfpRows();

// ---- Volumes ----

constexpr int16_t kVolumeInput = 0;
// A named object and not a literal, since the table returns a pointer to it.
constexpr int16_t kVolumeZone = -9000;

// ---- Source maps ----

// The first zones play every line input.
constexpr prop_sourcemap_t makeLineInputSourcemap() {
    // The count serves as write index too and must start at 0. With three line inputs the map
    // holds channels 0, 1, 2 and count 3; more inputs than the array can take would fail the
    // build.
    prop_sourcemap_t map{};
    for (uint8_t n = 0; n < properties_modelChannels(G(INPUT_LINE)); ++n)
        map.sources[map.count++] = prop_addressMake(G(INPUT_LINE), 0, 0, n);
    return map;
}
constexpr prop_sourcemap_t kSourcemapLineInputs = makeLineInputSourcemap();
// Not an empty list: it has one entry, address 0, and therefore count 1.
constexpr prop_sourcemap_t kSourcemapNone = {{0}, 1};

// Output n plays zone n, so line output 3 gets a map with zone 3 as its one source.
constexpr auto makeOutputLineSourcemaps() {
    std::array<prop_sourcemap_t, 8> rows{};
    for (uint32_t n = 0; n < rows.size(); ++n)
        rows[n] = {{prop_addressMake(G(ZONE), 0, 0, static_cast<uint8_t>(n))}, 1};
    return rows;
}
constexpr auto kSourcemapOutputLine = makeOutputLineSourcemaps();

// ---- Enables ----

constexpr uint8_t kOn = 1;
constexpr uint8_t kOff = 0;

// The first rule that fits group, member and channel decides. Ranges may split a group: zone
// settings are on for channels 0 to 7 and off for 8 to 31, while channel 32 fits neither row.
struct EnableRule {
    uint8_t group;
    uint16_t member; ///< member byte, or kAnyMember
    uint8_t firstChannel;
    uint8_t lastChannel; ///< inclusive; 255 with any channel
    const uint8_t *value;
};

constexpr uint16_t kAny = prop::kAnyMember;
#define M(name) eCmd_memberType_##name
// The enables that are not off for a whole group; every enable of the model's
// kEnableOffGroups is off.
constexpr EnableRule kEnableRules[] = {
    {G(INPUT_LINE), M(SETTINGS), 0, 255, &kOn},
    {G(INPUT_OS), M(SETTINGS), 0, 255, &kOn},
    {G(OUTPUT_LINE), M(SETTINGS), 0, 255, &kOn},
    {G(ZONE), M(SETTINGS), 0, 7, &kOn},
    {G(ZONE), M(SETTINGS), 8, 31, &kOff},
    {G(INPUT_LINE), M(FILTER), 0, 255, &kOff},
    {G(INPUT_LINE), M(WAVE_TUNE), 0, 255, &kOff},
    {G(INPUT_OS), M(FILTER), 0, 255, &kOff},
    {G(INPUT_OS), M(WAVE_TUNE), 0, 255, &kOff},
    {G(OUTPUT_LINE), M(FILTER), 0, 255, &kOff},
    {G(OUTPUT_LINE), M(WAVE_PRESET), 0, 255, &kOff},
    {G(ZONE), M(WAVE_TUNE), 0, 31, &kOff},
    {G(ZONE), M(TEST), 0, 31, &kOff},
};
#undef M

} // namespace

// The rows were generated from these very rules, so the two have to be passed as a pair.
uint32_t properties_defaultNameTable(prop_address_t address, const prop_name_t **out) {
    return prop::findNameRow(kNameRules, kNameRows, address, out);
}

// Finds the first band list that fits member and group, then takes the member index as position in
// its bank. The channel plays no part.
uint32_t properties_defaultFilterTable(prop_address_t address, const prop_filter_t **out) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t member = prop_addressMember(address);
    const uint8_t memberIndex = prop_addressMemberIndex(address);
    for (const BandList &list : kBandLists) {
        if (!list.anyMember && list.member != member)
            continue;
        // std::find returns the end pointer when the group is not in the list; a later row for the
        // same member may still fit.
        if (std::find(list.groups, list.groups + list.groupCount, group) == list.groups + list.groupCount)
            continue;
        // Ends the search instead of trying further rows: for FILTER, indexes 0 and 1 give a
        // record and index 2 has no default.
        if (memberIndex >= list.count)
            return kNoEntry;
        *out = &list.bands[memberIndex];
        return 0;
    }
    return kNoEntry;
}

// Looks at the member index alone, so all groups and channels share the twelve rows; index 3 gives
// the row with 400.
uint32_t properties_defaultAfpTable(prop_address_t address, const prop_antiFeedbackProperties_t **out) {
    const uint8_t memberIndex = prop_addressMemberIndex(address);
    if (memberIndex >= kAfpRows.size())
        return kNoEntry;
    *out = &kAfpRows[memberIndex];
    return 0;
}

// Zones start at -9000, the inputs and the generator at 0; other groups have no default volume.
uint32_t properties_defaultVolumeTable(prop_address_t address, const int16_t **out) {
    const uint8_t group = prop_addressGroup(address);
    if (group == G(ZONE)) {
        *out = &kVolumeZone;
        return 0;
    }
    if (std::find(kInputGroups.begin(), kInputGroups.end(), group) != kInputGroups.end()) {
        *out = &kVolumeInput;
        return 0;
    }
    return kNoEntry;
}

// Zones 0 to 7 get the line inputs, zones 8 to 31 the map with address 0, and line outputs the
// zone of their own number.
uint32_t properties_defaultSourcemapTable(prop_address_t address, const prop_sourcemap_t **out) {
    const uint8_t channel = prop_addressChannel(address);
    const uint8_t group = prop_addressGroup(address);
    if (group == G(ZONE)) {
        if (channel >= 32)
            return kNoEntry;
        *out = channel < 8 ? &kSourcemapLineInputs : &kSourcemapNone;
        return 0;
    }
    if (group == G(OUTPUT_LINE)) {
        // Returning here keeps a line output beyond the table from reaching the general output
        // case below, which would give it kSourcemapNone.
        if (channel >= kSourcemapOutputLine.size())
            return kNoEntry;
        *out = &kSourcemapOutputLine[channel];
        return 0;
    }
    if (std::find(propmodel::kOutputGroups.begin(), propmodel::kOutputGroups.end(), group) !=
        propmodel::kOutputGroups.end()) {
        *out = &kSourcemapNone;
        return 0;
    }
    return kNoEntry;
}

// The rules are tried first and the model's list of groups with all enables off comes second, so a
// rule wins where both apply. Zone settings on channel 9 match the second zone rule and give 0.
uint32_t properties_defaultEnableTable(prop_address_t address, const uint8_t **out) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t member = prop_addressMember(address);
    const uint8_t channel = prop_addressChannel(address);
    for (const EnableRule &rule : kEnableRules) {
        if (rule.group != group || (rule.member != kAny && rule.member != member))
            continue;
        if (channel < rule.firstChannel || channel > rule.lastChannel)
            continue;
        *out = rule.value;
        return 0;
    }
    if (propmodel::defaults::allEnablesOff(group)) {
        *out = &kOff;
        return 0;
    }
    return kNoEntry;
}

namespace propmodel::defaults {

// Used by the lookup above through the declaration in DefaultTables.hpp, which also lets the
// model's own lookups ask without seeing the list.
bool allEnablesOff(uint8_t group) {
    return std::find(std::begin(kEnableOffGroups), std::end(kEnableOffGroups), group) != std::end(kEnableOffGroups);
}

} // namespace propmodel::defaults

namespace {

constexpr int16_t kZeroGain = 0;

} // namespace

// Needs no address and cannot fail; the pointer refers to a static zero.
uint32_t properties_defaultZeroRecord(const int16_t **out) {
    *out = &kZeroGain;
    return 0;
}
