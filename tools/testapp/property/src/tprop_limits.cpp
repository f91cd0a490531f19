// The limits of gains, filters and volume ranges, decided on the address's
// group and member byte.
#include "testapp/tprop_tables.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Chooses limits from an address's group and member and hands out pointers to constant tables.
// Gains go through gainOf, whose result indexes two parallel tables, and filters through
// filterLimit, which picks one of two banks. Volumes work differently: the address becomes a
// record number in an array of ranges supplied by the caller, and the volume is then checked
// against that record or forced into it.
#define G(type) eCmd_channelType_##type
#define M(name) eCmd_memberType_##name

constexpr uint8_t kInputGroups[] = {G(INPUT_LINE), G(INPUT_FLEX), G(INPUT_DANTE), G(INPUT_OS)};
constexpr uint8_t kOutputGroups[] = {G(OUTPUT_LINE), G(OUTPUT_FLEX), G(OUTPUT_DANTE), G(OUTPUT_OS)};

template <size_t N> bool contains(const uint8_t (&set)[N], uint8_t v) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// ---- GAIN ----

constexpr int32_t kPreGainOptions[] = {-600, 0, 3400, 4000};
// The first four values index both kGains and kGainFields, so the three orders must match. kNoGain
// is 4, one past the end, and has to be ruled out before indexing.
enum Gain : uint8_t { kInputGain, kPreGain, kBandGain, kOutputGain, kNoGain };
constexpr tlim_number_t kGains[] = {
    {cmd_limitRangeSigned(-3500, 3500, 50), 100},
    {cmd_limitSelectionSigned(kPreGainOptions, 4), 100},
    {cmd_limitRangeSigned(-1000, 1000, 10), 100},
    {cmd_limitRangeSigned(-9000, 1300, 50), 100},
};
// The same descriptors as the one field of a GAIN value.
constexpr prop::FieldLimit kGainFields[][1] = {
    {{prop::LimitKind::Number, &kGains[0].limit, nullptr, {}, prop::kNoFallback}},
    {{prop::LimitKind::Number, &kGains[1].limit, nullptr, {}, prop::kNoFallback}},
    {{prop::LimitKind::Number, &kGains[2].limit, nullptr, {}, prop::kNoFallback}},
    {{prop::LimitKind::Number, &kGains[3].limit, nullptr, {}, prop::kNoFallback}},
};

Gain gainOf(uint8_t group, uint8_t member) {
    // Zones and the generator get the band gain whatever the member is, so this comes before the
    // member tests.
    if (group == G(ZONE) || group == G(INPUT_GENERATOR))
        return kBandGain;
    if (contains(kInputGroups, group)) {
        if (member == M(GAIN))
            return kInputGain;
        // Pre-gain belongs to line and Flex inputs. A PRE_GAIN member on a Dante or OS input falls
        // through to the next return and gives kNoGain.
        if (member == M(PRE_GAIN) && (group == G(INPUT_LINE) || group == G(INPUT_FLEX)))
            return kPreGain;
        return member == M(WAVE_TUNE) ? kBandGain : kNoGain;
    }
    if (contains(kOutputGroups, group)) {
        if (member == M(GAIN))
            return kOutputGain;
        return member == M(WAVE_PRESET) ? kBandGain : kNoGain;
    }
    return kNoGain;
}

// ---- FILTER: members by tag (enable, type, two frequencies, two qualities, gain) ----

constexpr uint32_t kBandTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr uint32_t kPassTypes[] = {3, 2};
constexpr cmd_limitNumber_t kBandType = cmd_limitSelectionUnsigned(kBandTypes, 9);
constexpr cmd_limitNumber_t kPassType = cmd_limitSelectionUnsigned(kPassTypes, 2);
constexpr cmd_limitNumber_t kFrequency = cmd_limitRangeUnsigned(20, 20000, 1);
// A range from 0 to 0 accepts nothing but zero. The pass bank uses it for its second frequency and
// second quality.
constexpr cmd_limitNumber_t kZero = cmd_limitRangeSigned(0, 0, 1);
constexpr cmd_limitNumber_t kQuality = cmd_limitRangeSigned(1, 1500, 1);
constexpr cmd_limitNumber_t kFilterGain = cmd_limitRangeSigned(-1500, 1500, 10);

// Stores the address of its argument, so the limit must have static storage, as the constants
// above do; a temporary would leave a dangling pointer.
constexpr prop::FieldLimit number(const cmd_limitNumber_t &l) {
    return {prop::LimitKind::Number, &l, nullptr, {}, prop::kNoFallback};
}
constexpr prop::FieldLimit kBool{prop::LimitKind::Bool, nullptr, nullptr, {}, prop::kNoFallback};

constexpr prop::FieldLimit kBandBankFields[] = {kBool,
                                                number(kBandType),
                                                number(kFrequency),
                                                number(kFrequency),
                                                number(kQuality),
                                                number(kQuality),
                                                number(kFilterGain)};
constexpr prop::FieldLimit kPassBankFields[] = {
    kBool, number(kPassType), number(kFrequency), number(kZero), number(kQuality), number(kZero), number(kFilterGain)};
constexpr prop::Limits kBandBank{kBandBankFields, std::size(kBandBankFields)};
constexpr prop::Limits kPassBank{kPassBankFields, std::size(kPassBankFields)};

// The generator counts as an input here, so its FILTER member takes the pass bank and its
// WAVE_TUNE member the band bank. A null result means no filter limits, which tprop_filterLimits
// turns into an error.
const prop::Limits *filterLimit(uint8_t group, uint8_t member) {
    if (group == G(ZONE))
        return &kBandBank;
    const bool input = contains(kInputGroups, group) || group == G(INPUT_GENERATOR);
    const bool output = contains(kOutputGroups, group);
    if ((input || output) && member == M(FILTER))
        return &kPassBank;
    if ((input && member == M(WAVE_TUNE)) || (output && member == M(WAVE_PRESET)))
        return &kBandBank;
    return nullptr;
}

// ---- Volume ranges: the first record of each group's volumes ----

struct RangeRow {
    uint8_t group;
    uint8_t channels;
    // Record of channel 0; the other channels follow in order. Dante channel 63 uses 20 + 63 = 83,
    // right before the OS inputs at 84, so changing a channel count can collide with the next row.
    uint8_t first;
};
// Records 0-11 belong to the line inputs (model F has 8 and leaves 8-11
// unused), 12-19 to the Flex inputs of model F (unused in model U).
constexpr RangeRow kRangeRows[] = {
    {G(INPUT_LINE), TPROP_INPUT_LINE_COUNT, 0},
#if !TPROP_MODEL_IS_U
    {G(INPUT_FLEX), TPROP_INPUT_FLEX_COUNT, 12},
#endif
    {G(INPUT_DANTE), 64, 20},
    {G(INPUT_OS), 2, 84},
    {G(INPUT_GENERATOR), 1, 86},
    {G(ZONE), 32, 87},
};
constexpr int32_t kVolumeStep = 100;

// Rounds towards minus infinity. The remainder in C++ takes the sign of the dividend, so it is
// shifted into 0 to 99 first: for -250 it goes from -50 to 50, and the result is -300, where
// cutting towards zero would give -200.
int64_t floorToStep(int64_t v) {
    const int64_t r = ((v % kVolumeStep) + kVolumeStep) % kVolumeStep;
    return v - r;
}

} // namespace

uint32_t tprop_gainLimits(uint32_t address, const tlim_number_t **pOut) {
    const Gain g = gainOf(prop_addressGroup(address), prop_addressMember(address));
    if (g == kNoGain)
        return eErr_flag_invalid;
    *pOut = &kGains[g];
    return 0;
}

// Makes the same choice as tprop_gainLimits, in the form used for field limits. An address without
// a gain yields null and a count of 0 instead of an error code.
prop::Limits tprop_gainFieldLimits(uint32_t address) {
    const Gain g = gainOf(prop_addressGroup(address), prop_addressMember(address));
    if (g == kNoGain)
        return {nullptr, 0};
    return {kGainFields[g], 1};
}

uint32_t tprop_filterLimits(uint32_t address, const prop::Limits **pOut) {
    const prop::Limits *l = filterLimit(prop_addressGroup(address), prop_addressMember(address));
    if (l == nullptr)
        return eErr_flag_invalid;
    *pOut = l;
    return 0;
}

int32_t tprop_volumeRangeIndex(uint32_t address) {
    // Range records exist for member index 0 of a VOLUME alone; -1 stands for no record
    // throughout.
    if (prop_addressMember(address) != M(VOLUME) || prop_addressMemberIndex(address) != 0)
        return -1;
    const uint8_t channel = prop_addressChannel(address);
    for (const RangeRow &row : kRangeRows)
        if (row.group == prop_addressGroup(address))
            return channel < row.channels ? row.first + channel : -1;
    return -1;
}

// The reverse of tprop_volumeRangeIndex: 22 lies in the Dante row and gives channel 2. A number in
// a gap between rows, or above the last zone's 118, is an error and leaves the output unwritten.
uint32_t tprop_volumeAddressOfRange(uint32_t index, uint32_t *pAddress) {
    for (const RangeRow &row : kRangeRows)
        if (index >= row.first && index < uint32_t(row.first) + row.channels) {
            *pAddress = prop_addressMake(row.group, M(VOLUME), 0, uint8_t(index - row.first));
            return 0;
        }
    return eErr_flag_error;
}

uint32_t tprop_checkVolumeLimit(uint32_t address, const tcmd_limitsRangeSigned_t *pRanges, const int16_t *pVolume) {
    const int32_t index = tprop_volumeRangeIndex(address);
    // The sign is tested first because -1 must not index the array. An address without a record
    // and a record that is not enabled both let any volume pass.
    if (index < 0 || pRanges[index].enabled == 0)
        return 0;
    const tcmd_limitsRangeSigned_t &r = pRanges[index];
    const int32_t v = *pVolume;
    // Both bounds are inclusive, and the volume must also be a multiple of 100: -300 can pass,
    // -250 cannot.
    if (v < r.min || v > r.max || std::abs(v) % kVolumeStep != 0)
        return eErr_flag_invalid;
    return 0;
}

uint32_t tprop_clampVolumeLimit(uint32_t address, const tcmd_limitsRangeSigned_t *pRanges, int16_t *pVolume) {
    const int32_t index = tprop_volumeRangeIndex(address);
    if (index < 0)
        return 0;
    const tcmd_limitsRangeSigned_t &r = pRanges[index];
    // The volume and both bounds are floored, so the clamped result lands on a step: a volume of
    // 1730 under a maximum of 1250 becomes 1700, then 1200. The 64-bit type leaves room for
    // flooring near the ends of the range.
    const int64_t v = floorToStep(*pVolume);
    const int64_t lo = floorToStep(r.min);
    const int64_t hi = floorToStep(r.max);
    // The lower bound is decided first, which keeps the result defined even when a record's
    // minimum exceeds its maximum.
    const int64_t out = v < lo ? lo : std::min(v, hi);
    // A range record outside the 16-bit volume (only a damaged or hostile
    // record) never wraps the value around.
    *pVolume = static_cast<int16_t>(std::clamp<int64_t>(out, INT16_MIN, INT16_MAX));
    return 0;
}
