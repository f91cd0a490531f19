// The limits of every field of every value type, and the option sets (lists of
// whole-channel addresses) the selections use, built over the model's groups and
// the limits of its own codes (ModelLimits.hpp). Each option list keeps its
// documented order, which decides ties when a value is clamped.

#include "Limits.hpp"

#include "properties/Model.hpp"

#include <command/cmd_names.hpp>

#include <algorithm>
#include <array>
#include <iterator>

namespace propmodel::set {
namespace {

using Groups1 = std::array<uint8_t, 1>;

template <std::size_t A, std::size_t B>
constexpr std::array<uint8_t, A + B> join(const std::array<uint8_t, A> &a, const std::array<uint8_t, B> &b) {
    std::array<uint8_t, A + B> out{};
    // The inner copy returns the position after the last element of a, and the outer copy
    // continues from there. Joining {1} and {2, 3} gives {1, 2, 3}; duplicates are kept.
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), out.begin()));
    return out;
}

// The channels of the groups together (channel counts from the model).
template <std::size_t G> constexpr std::size_t channelsIn(const std::array<uint8_t, G> &groups) {
    // A group listed twice is counted twice, which matches how addresses() walks the same list.
    std::size_t n = 0;
    for (const uint8_t group : groups) {
        n += properties_modelChannels(group);
    }
    return n;
}

// The whole-channel addresses of every channel of the groups, in list order;
// with leadingZero the list starts with 0 (none), and one zone can be left out.
// N is the list's length.
template <std::size_t N, std::size_t G>
constexpr std::array<uint32_t, N> addresses(bool leadingZero, const std::array<uint8_t, G> &groups, int skipZone = -1) {
    std::array<uint32_t, N> out{};
    std::size_t n = 0;
    if (leadingZero) {
        // The zero takes one place in the list, so callers that ask for it add 1 to the channel
        // count in N.
        out[n++] = 0;
    }
    for (const uint8_t group : groups) {
        for (uint16_t c = 0; c < properties_modelChannels(group); ++c) {
            // skipZone applies to the zone group alone; a channel with the same number in another
            // group stays. The default of -1 matches no channel, since c starts at 0.
            if (group == eCmd_channelType_ZONE && c == skipZone) {
                continue;
            }
            // The channel is narrowed to uint8_t, so a group may hold at most 256 channels before
            // addresses repeat.
            out[n++] = prop_addressMake(group, 0, 0, uint8_t(c));
        }
    }
    // The lists are built in constant expressions, where reaching a throw is a compile error.
    // Groups of 4 and 2 channels with a leading zero need N = 7; with N = 8 this line stops the
    // build, and with N = 6 the write past the end of out does.
    if (n != N) {
        throw "option list of the wrong length";
    }
    return out;
}

// Signed range given as minimum, maximum and step.
constexpr cmd_limitNumber_t S(int32_t min, int32_t max, uint32_t step) {
    return cmd_limitRangeSigned(min, max, step);
}
// Unsigned counterpart of S; needed where the maximum exceeds INT32_MAX, as in kU32Any.
constexpr cmd_limitNumber_t U(uint32_t min, uint32_t max, uint32_t step) {
    return cmd_limitRangeUnsigned(min, max, step);
}
// Hands over the array's address, so the option arrays are namespace-scope constants and not
// temporaries.
template <std::size_t N> constexpr cmd_limitNumber_t Sel(const std::array<uint32_t, N> &a) {
    return cmd_limitSelectionUnsigned(a.data(), N);
}

// Leaves a field without a number or text limit.
constexpr FieldLimit kNone{LimitKind::None, nullptr, nullptr, {0, 0}, kNoFallback};
constexpr FieldLimit kBool{LimitKind::Bool, nullptr, nullptr, {0, 0}, kNoFallback};
// The limit is held by pointer, so l has to be a static object; the constexpr tables below would
// not compile with the address of a local. The fallback is optional and defaults to kNoFallback.
constexpr FieldLimit num(const cmd_limitNumber_t *l, int32_t fallback = kNoFallback) {
    return {LimitKind::Number, l, nullptr, {0, 0}, fallback};
}
// For a field whose fallback depends on the address: a function is stored and the fixed fallback
// stays kNoFallback.
constexpr FieldLimit numAt(const cmd_limitNumber_t *l, prop::FallbackFn fallbackAt) {
    return {LimitKind::Number, l, nullptr, {0, 0}, kNoFallback, fallbackAt};
}
constexpr FieldLimit text(const cmd_limitString_t *l) {
    return {LimitKind::Text, nullptr, l, {0, 0}, kNoFallback};
}
constexpr FieldLimit arr(const cmd_limitNumber_t *l, uint32_t minCount, uint32_t maxCount) {
    // The counts are stored as maximum then minimum, the reverse of the parameter order.
    // arr(&kZoneAddress, 0, 64) therefore stores {64, 0}.
    return {LimitKind::Number, l, nullptr, {maxCount, minCount}, kNoFallback};
}
constexpr FieldLimit secret(const cmd_limitNumber_t *l, uint32_t minCount, uint32_t maxCount) {
    // Same layout as arr, with the kind Secret in place of Number, so code that tests the kind can
    // tell the two apart.
    return {LimitKind::Secret, l, nullptr, {maxCount, minCount}, kNoFallback};
}

template <std::size_t N> constexpr Limits lim(const std::array<FieldLimit, N> &a) {
    // A view of the array and its length, not a copy, so the array must outlive the result.
    return {a.data(), N};
}

// The limits of one code: fixed, or (at set) chosen by the address.
using LimitsAt = Limits (*)(prop_address_t address);
// One row of the lookup table. limitsOf uses at whenever it is set, and limits is then ignored;
// such rows leave it empty.
struct CodeLimits {
    uint16_t code;
    Limits limits;
    LimitsAt at = nullptr;
};

// Groups and limits the model's own part may name.
constexpr Groups1 kZones{eCmd_channelType_ZONE};
constexpr std::array<uint32_t, 2> k01{0, 1};
constexpr cmd_limitNumber_t kSel01 = Sel(k01);
// A single bool field, shared by the codes whose value is one flag.
constexpr std::array kFlag{kBool};

} // namespace
} // namespace propmodel::set

// The model's groups in option order, the limits where its groups differ, and
// the limits of the codes only it holds.
#include "set/ModelLimits.hpp"

namespace propmodel::set {
namespace {

// Stereo inputs come before mono ones. Swapping the arguments would change which input wins a tie
// when a source is clamped.
constexpr auto kInputs = join(kStereoInputGroups, kMonoInputGroups);
constexpr Groups1 kGpis{PROP_MODEL_GPI_GROUP};
constexpr Groups1 kGpos{PROP_MODEL_GPO_GROUP};
// The GPIs come first, ahead of the inputs, in the priority trigger options.
constexpr auto kTriggerGroups = join(kGpis, kInputs);

} // namespace

// The length is computed from the same groups that fill the list, so a model with other channel
// counts needs no edit here.
constexpr auto kInputSources = addresses<channelsIn(kInputs)>(false, kInputs);
constexpr auto kTalkOverSources = addresses<1 + channelsIn(kInputs)>(true, kInputs);
constexpr auto kPriorityTriggers = addresses<channelsIn(kTriggerGroups)>(false, kTriggerGroups);
// Holds 0 and the channels of PROP_MODEL_GPO_GROUP; GPIs are not among the options.
constexpr auto kGpioOrNone = addresses<1 + channelsIn(kGpos)>(true, kGpos);
constexpr auto kMixSources = addresses<1 + channelsIn(kMixGroups)>(true, kMixGroups);
// A zone's sources: every mix source but the zone itself.
constexpr std::size_t kZoneMixSourceCount = channelsIn(kMixGroups);
// One row for each of 32 zones. The leading zero adds an entry and the skipped zone removes one,
// so the row length equals the channel count: 40 mix channels give 0 plus 39 sources. This needs
// the zone group once in kMixGroups with at least 32 channels, otherwise nothing is skipped for
// some z and the build stops.
constexpr auto kZoneMixSources = [] {
    std::array<std::array<uint32_t, kZoneMixSourceCount>, 32> all{};
    for (int z = 0; z < 32; ++z) {
        all[std::size_t(z)] = addresses<kZoneMixSourceCount>(true, kMixGroups, z);
    }
    return all;
}();
constexpr std::array<uint32_t, 3> kVoiceFileSources{prop_addressMake(eCmd_channelType_INPUTMONO_OS, 0, 0, 0),
                                                    prop_addressMake(eCmd_channelType_INPUT_OS, 0, 0, 0),
                                                    prop_addressMake(eCmd_channelType_INPUT_OS, 0, 0, 1)};
// The options are unevenly spaced, so they form a selection and not a range with a step. kPreGain
// repeats the count 4, which has to follow any change here.
constexpr std::array<int32_t, 4> kPreGainOptions{-600, 0, 3400, 4000};
constexpr std::array<uint32_t, 1> kModelType{PROP_MODEL_DEVICE_TYPE};
constexpr std::array<uint32_t, 1> kStep100{100};
constexpr std::array<uint32_t, 3> k012{0, 1, 2};
constexpr std::array<uint32_t, 1> k0{0};
constexpr std::array<uint32_t, 9> kFilterTypesFull{1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr std::array<uint32_t, 9> kUpdateStates{0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<uint32_t, 4> kPagingModes{0, 1, 2, 3};
// The fixed length 32 makes the build fail for a model whose zone count differs, so it also guards
// the 32-row zone tables.
constexpr auto kZoneAddresses = addresses<32>(false, kZones);
// The device type table is expanded to its values, so a type added there becomes an allowed
// option. The values are copied into a std::array because a function cannot return a plain array.
constexpr auto kDeviceTypes = [] {
    constexpr uint32_t all[] = {
#define PROP_DEVICE_TYPE(name, value) uint32_t(value),
        CMD_DEVICE_TYPE_TABLE(PROP_DEVICE_TYPE)
#undef PROP_DEVICE_TYPE
    };
    std::array<uint32_t, std::size(all)> a{};
    for (std::size_t i = 0; i < std::size(all); ++i) {
        a[i] = all[i];
    }
    return a;
}();

// The count 25 is repeated in kTimeZone. Shortening the list without changing both numbers would
// leave null pointers at its end.
const char *const kTimeZones[25] = {
    "America/Anchorage", "America/Los_Angeles", "America/Denver",   "America/Chicago",  "America/Caracas",
    "America/New_York",  "America/Sao_Paulo",   "Greenwich",        "Iceland",          "Europe/London",
    "Europe/Paris",      "Europe/Moscow",       "Israel",           "Africa/Cairo",     "Iran",
    "Asia/Dubai",        "Asia/Karachi",        "Asia/Dhaka",       "Asia/Bangkok",     "Singapore",
    "Asia/Hong_Kong",    "Asia/Tokyo",          "Australia/Darwin", "Australia/Sydney", "Kwajalein"};

// An output group: its gains and delays have limits of their own.
constexpr bool isOutputGroup(uint8_t g) {
    // Searches the model's own list of output groups, so gainLimits and delayLimits follow the
    // model without naming groups.
    return std::find(kOutputGroups.begin(), kOutputGroups.end(), g) != kOutputGroups.end();
}

namespace {

// Number limits, named after what they bound.
constexpr cmd_limitNumber_t kU16Any = U(0, 0xFFFF, 1);
constexpr cmd_limitNumber_t kU32Any = U(0, 0xFFFFFFFF, 1);
constexpr cmd_limitNumber_t kI32Any = S(INT32_MIN, INT32_MAX, 1);
// Starts at 1, so an index of 0 is out of range.
constexpr cmd_limitNumber_t kIndex = U(1, 65535, 1);
constexpr cmd_limitNumber_t kDeviceType = Sel(kModelType);
constexpr cmd_limitNumber_t kLoad = S(0, 100, 1);
constexpr cmd_limitNumber_t kDigit = U(0, 9, 1);
constexpr cmd_limitNumber_t kSel012 = Sel(k012);
constexpr cmd_limitNumber_t kSel0 = Sel(k0);
constexpr cmd_limitNumber_t kVoltage = S(0, 28000, 1);
constexpr cmd_limitNumber_t kParam4 = S(1, 20000, 1);
constexpr cmd_limitNumber_t kParam56 = S(-32768, 32768, 1);
constexpr cmd_limitNumber_t kGpoTime = U(1000, 3000000, 1000);
constexpr cmd_limitNumber_t kGpoTrigger2Time = S(10, 30000, 10);
constexpr cmd_limitNumber_t kLevel = S(-9000, 0, 100);
// Unlike most ranges here this one reaches below zero by a single step, with -1 as its lowest
// value.
constexpr cmd_limitNumber_t kRoute = S(-1, 24, 1);
constexpr cmd_limitNumber_t kInputGain = S(-3500, 3500, 50);
constexpr cmd_limitNumber_t kPreGain = cmd_limitSelectionSigned(kPreGainOptions.data(), 4);
constexpr cmd_limitNumber_t kEqGain = S(-1000, 1000, 10);
constexpr cmd_limitNumber_t kOutputGain = S(-9000, 1300, 50);
constexpr cmd_limitNumber_t kAgcTarget = S(-2000, 600, 100);
constexpr cmd_limitNumber_t kAgcMaxGain = S(0, 3000, 50);
constexpr cmd_limitNumber_t kThreshold600 = S(-6000, 600, 50);
constexpr cmd_limitNumber_t kAgcHold = S(100, 60000, 100);
constexpr cmd_limitNumber_t kTime50To20000 = S(50, 20000, 50);
constexpr cmd_limitNumber_t kGateThreshold = S(-6000, -2000, 50);
constexpr cmd_limitNumber_t kGateHold = S(100, 5000, 100);
constexpr cmd_limitNumber_t kTime50To10000 = S(50, 10000, 50);
constexpr cmd_limitNumber_t kRatio = S(100, 2000, 10);
constexpr cmd_limitNumber_t kKnee = S(0, 200, 5);
constexpr cmd_limitNumber_t kTime100To100000 = S(100, 100000, 100);
constexpr cmd_limitNumber_t kMakeupGain = S(0, 1500, 50);
constexpr cmd_limitNumber_t kGpioOrNoneSel = Sel(kGpioOrNone);
constexpr cmd_limitNumber_t kLimiterThreshold = S(-6000, 1200, 50);
constexpr cmd_limitNumber_t kLimiterRelease = S(100, 500000, 100);
constexpr cmd_limitNumber_t kFilterTypeFull = Sel(kFilterTypesFull);
constexpr cmd_limitNumber_t kFilterTypeSingle = Sel(kSingleBandFilterTypes);
constexpr cmd_limitNumber_t kFrequency = U(20, 20000, 1);
// Minimum and maximum are equal, so 0 is the one value allowed. kFilterSingle uses this to pin a
// field it has no use for.
constexpr cmd_limitNumber_t kZero = U(0, 0, 1);
constexpr cmd_limitNumber_t kQ = S(1, 1500, 1);
// Signed version of kZero, for the second Q field of a single-band filter.
constexpr cmd_limitNumber_t kQZero = S(0, 0, 1);
constexpr cmd_limitNumber_t kFilterGain = S(-1500, 1500, 10);
// Reaches down to 0, whereas kFrequency starts at 20.
constexpr cmd_limitNumber_t kAfpFrequency = U(0, 20000, 1);
constexpr cmd_limitNumber_t kAfpBoost = S(-2400, 0, 10);
// The step is 2 and the minimum 6, so the even values from 6 to 10000 fit both.
constexpr cmd_limitNumber_t kInputDelay = U(6, 10000, 2);
constexpr cmd_limitNumber_t kTalkOverSource = Sel(kTalkOverSources);
constexpr cmd_limitNumber_t kHold60000 = S(100, 60000, 100);
constexpr cmd_limitNumber_t kPriorityTrigger = Sel(kPriorityTriggers);
constexpr cmd_limitNumber_t kInputSource = Sel(kInputSources);
constexpr cmd_limitNumber_t kHold30000 = S(100, 30000, 100);
constexpr cmd_limitNumber_t kVoiceFile = U(0, 100, 1);
constexpr cmd_limitNumber_t kVoiceFileSource = Sel(kVoiceFileSources);
constexpr cmd_limitNumber_t kGeneratorExtra = U(1, 255, 1);
constexpr cmd_limitNumber_t kInterval = S(100, 20000, 100);
constexpr cmd_limitNumber_t kKeepAlive = S(10, 60000, 1);
constexpr cmd_limitNumber_t kVu = S(-85, 13, 1);
constexpr cmd_limitNumber_t kStep = Sel(kStep100);
constexpr cmd_limitNumber_t kUpdateState = Sel(kUpdateStates);
constexpr cmd_limitNumber_t kPagingMode = Sel(kPagingModes);
constexpr cmd_limitNumber_t kPercent = U(0, 100, 1);
constexpr cmd_limitNumber_t kPagingGain = S(-2000, 2000, 100);
constexpr cmd_limitNumber_t kOwnerIndex = U(1, 65535, 1);
// The maximum is one below the largest 32-bit value, so 0xFFFFFFFF is not accepted as a time.
constexpr cmd_limitNumber_t kTime = U(0, 0xFFFFFFFE, 1);
constexpr cmd_limitNumber_t kZoneAddress = Sel(kZoneAddresses);
constexpr cmd_limitNumber_t kZeroElement = Sel(k0);
constexpr cmd_limitNumber_t kDeviceTypeAny = Sel(kDeviceTypes);

constexpr cmd_limitString_t kVersionText = cmd_limitStringLength(5, 31);
constexpr cmd_limitString_t kNameText = cmd_limitStringLength(1, 31);
constexpr cmd_limitString_t kShortNameText = cmd_limitStringLength(1, 6);
// A text limited to the entries of a list, where the limits above bound the length.
constexpr cmd_limitString_t kTimeZone = cmd_limitStringSelection(kTimeZones, 25);

// Value types, one field limit per field in tag order.
constexpr std::array kVersion{text(&kVersionText), num(&kU16Any), num(&kU16Any), num(&kU32Any)};
constexpr std::array kMac{kNone};
// The first field is held to a bool; the five others carry no limit in this table.
constexpr std::array kIp{kBool, kNone, kNone, kNone, kNone, kNone};
constexpr std::array kAddress{num(&kIndex), num(&kDeviceType)};
constexpr std::array kName{text(&kNameText), text(&kShortNameText)};
constexpr std::array kLoadL{num(&kLoad)};
constexpr std::array kTimeserver{kBool, text(&kNameText), text(&kTimeZone)};
// The same minimum and maximum count demands exactly four elements, each from 0 to 9.
constexpr std::array kPincode{secret(&kDigit, 4, 4)};
constexpr std::array kGpiValue{kBool, num(&kI32Any)};
constexpr std::array kTriggerVoltage{num(&kSel0, 0), num(&kVoltage), num(&kVoltage),
                                     num(&kParam4),  num(&kParam56), num(&kParam56)};
constexpr std::array kGpoType{num(&kSel012, 0), num(&kGpoTime), num(&kGpoTime)};
constexpr std::array kGpoTrigger2{num(&kGpoTrigger2Time), num(&kGpoTrigger2Time), kBool};
// A mixer value has exactly 16 levels, each from -9000 to 0; a shorter list does not meet the
// minimum count.
constexpr std::array kMixer{arr(&kLevel, 16, 16)};
constexpr std::array kRouteL{num(&kRoute)};
constexpr std::array kLevelL{num(&kLevel)};
// Limits are matched to fields by position, so inserting or moving an entry shifts the limits of
// all fields after it.
constexpr std::array kAgcNg{kBool,
                            kBool,
                            num(&kAgcTarget),
                            num(&kAgcMaxGain),
                            num(&kThreshold600),
                            num(&kAgcHold),
                            num(&kTime50To20000),
                            num(&kTime50To20000),
                            num(&kSel01, 0),
                            num(&kGateThreshold),
                            num(&kGateHold),
                            num(&kTime50To10000),
                            num(&kTime50To10000)};
constexpr std::array kCompressor{kBool,
                                 num(&kThreshold600),
                                 num(&kRatio),
                                 num(&kKnee),
                                 num(&kTime100To100000),
                                 num(&kTime100To100000),
                                 num(&kMakeupGain)};
constexpr std::array kPagingVolume{num(&kLevel), num(&kGpioOrNoneSel)};
constexpr std::array kLimiter{kBool, num(&kLimiterThreshold), num(&kTime100To100000), num(&kLimiterRelease)};
// The filter type gets its fallback from the default filter table of the address, through
// defaultFilterType, because no single type suits every band.
constexpr std::array kFilterFull{kBool,
                                 numAt(&kFilterTypeFull, defaultFilterType),
                                 num(&kFrequency),
                                 num(&kFrequency),
                                 num(&kQ),
                                 num(&kQ),
                                 num(&kFilterGain)};
// Has the same seven positions as kFilterFull, so either list fits the same value. The second
// frequency and second Q are pinned to 0, and the type selection is the model's single-band one.
constexpr std::array kFilterSingle{kBool,
                                   numAt(&kFilterTypeSingle, defaultFilterType),
                                   num(&kFrequency),
                                   num(&kZero),
                                   num(&kQ),
                                   num(&kQZero),
                                   num(&kFilterGain)};
constexpr std::array kAntiFeedback{num(&kSel012, 0)};
constexpr std::array kAfp{num(&kAfpFrequency), num(&kAfpBoost)};
constexpr std::array kInputDelayL{kBool, num(&kInputDelay)};
constexpr std::array kOutputDelayL{kBool, num(&kOutputDelay)};
constexpr std::array kTalkOver{kBool,        num(&kTalkOverSource), num(&kHold60000), num(&kTime50To20000),
                               num(&kLevel), num(&kLevel)};
constexpr std::array kPriority{
    kBool,        num(&kPriorityTrigger), num(&kInputSource), num(&kHold30000), num(&kTime50To20000),
    num(&kLevel), num(&kGpioOrNoneSel)};
// Four lists of up to 100 entries each, and each may be empty. The count of one list is not tied
// to the others by these limits.
constexpr std::array kVoiceFileSettings{arr(&kVoiceFile, 0, 100), arr(&kVoiceFileSource, 0, 100), arr(&kLevel, 0, 100),
                                        arr(&kGpioOrNoneSel, 0, 100)};
constexpr std::array kGenerator{num(&kSel012, 2), num(&kFrequency), num(&kGeneratorExtra)};
constexpr std::array kSubscription{kBool, kNone, num(&kInterval), num(&kKeepAlive)};
constexpr std::array kVuL{num(&kVu)};
constexpr std::array kLimitsRange{kBool, num(&kLevel), num(&kLevel), num(&kStep)};
constexpr std::array kUpdateStatus{num(&kUpdateState, 0), num(&kU32Any), num(&kU32Any), num(&kU32Any), num(&kU32Any)};
constexpr std::array kTimeL{num(&kTime), kBool, kBool};
// The mode falls back to 0 here but to 2 in kPaging, in line with the start values the two SET
// handlers use.
constexpr std::array kPagingStatus{num(&kPagingMode, 0), num(&kU32Any),           num(&kPercent),
                                   num(&kPagingGain),    num(&kDeviceTypeAny, 0), num(&kOwnerIndex)};
// Up to 64 zone addresses are accepted, each one of the 32 whole-channel zone addresses. The list
// after it has the same count range, but its elements may only be 0.
constexpr std::array kPaging{
    num(&kPagingMode, 2),      num(&kU32Any),           num(&kPercent),   num(&kPagingGain), arr(&kZoneAddress, 0, 64),
    arr(&kZeroElement, 0, 64), num(&kDeviceTypeAny, 0), num(&kOwnerIndex)};

// Address-dependent limits.
constexpr std::array kGainInput{num(&kInputGain)};
constexpr std::array kGainPre{num(&kPreGain)};
constexpr std::array kGainEq{num(&kEqGain)};
constexpr std::array kGainOutput{num(&kOutputGain)};

// Each limit points at its own row of kZoneMixSources, so the table and these limits share the
// zone index.
constexpr auto kZoneMixLimits = [] {
    std::array<cmd_limitNumber_t, 32> a{};
    for (std::size_t z = 0; z < 32; ++z) {
        a[z] = cmd_limitSelectionUnsigned(kZoneMixSources[z].data(), kZoneMixSourceCount);
    }
    return a;
}();
constexpr auto kZoneSourcemaps = [] {
    std::array<std::array<FieldLimit, 1>, 32> a{};
    for (std::size_t z = 0; z < 32; ++z) {
        // A zone takes 0 to 16 sources. The pointer goes to the element of kZoneMixLimits with the
        // same index, which is what keeps the zone itself out of its own options.
        a[z][0] = arr(&kZoneMixLimits[z], 0, 16);
    }
    return a;
}();
constexpr cmd_limitNumber_t kMixSourceSel = Sel(kMixSources);
// Anything but a zone takes at most one source, and its options include all the zones in
// kMixGroups.
constexpr std::array kOutputSourcemap{arr(&kMixSourceSel, 0, 1)};

// The limits that depend on the address.
Limits sourcemapLimits(prop_address_t address) {
    // The channel test protects the index into the 32-row table. A zone address with a higher
    // channel number gets the output limits below.
    if (prop_addressGroup(address) == eCmd_channelType_ZONE && prop_addressChannel(address) < 32) {
        return lim(kZoneSourcemaps[prop_addressChannel(address)]);
    }
    return lim(kOutputSourcemap);
}

Limits gainLimits(prop_address_t address) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t member = prop_addressMember(address);
    // The group tests come before the PRE_GAIN test, so they win: a PRE_GAIN member in a zone gets
    // kGainEq, -1000 to 1000 in steps of 10, and not the pre-gain options.
    if (group == eCmd_channelType_ZONE || group == eCmd_channelType_INPUT_GENERATOR ||
        member == eCmd_memberType_WAVE_TUNE || member == eCmd_memberType_WAVE_PRESET) {
        return lim(kGainEq);
    }
    if (member == eCmd_memberType_PRE_GAIN) {
        return lim(kGainPre);
    }
    // What is left is decided by group: -9000 to 1300 for an output group, -3500 to 3500 for the
    // rest.
    return isOutputGroup(group) ? lim(kGainOutput) : lim(kGainInput);
}

Limits filterLimits(prop_address_t address) {
    // Both conditions must hold for the single-band limits. A FILTER member in a zone, or another
    // member in any group, gets the full limits.
    return prop_addressMember(address) == eCmd_memberType_FILTER && prop_addressGroup(address) != eCmd_channelType_ZONE
               ? lim(kFilterSingle)
               : lim(kFilterFull);
}

Limits delayLimits(prop_address_t address) {
    // Looks at the group alone; the member does not matter for a delay.
    return isOutputGroup(prop_addressGroup(address)) ? lim(kOutputDelayL) : lim(kInputDelayL);
}

// Every code with field limits; the model's own codes follow.
constexpr CodeLimits kSharedLimits[] = {
    {eCmd_code_VERSION, lim(kVersion)},
    {eCmd_code_MAC, lim(kMac)},
    {eCmd_code_IP, lim(kIp)},
    {eCmd_code_ADDRESS, lim(kAddress)},
    {eCmd_code_NAME, lim(kName)},
    {eCmd_code_LOAD, lim(kLoadL)},
    {eCmd_code_TIMESERVER, lim(kTimeserver)},
    {eCmd_code_PINCODE, lim(kPincode)},
    {eCmd_code_GPI_VALUE, lim(kGpiValue)},
    {eCmd_code_TRIGGER_VOLTAGE, lim(kTriggerVoltage)},
    {eCmd_code_GPO_TYPE, lim(kGpoType)},
    {eCmd_code_GPO_TRIGGER2, lim(kGpoTrigger2)},
    {eCmd_code_GPO_ENABLE, lim(kFlag)},
    {eCmd_code_ENABLE, lim(kFlag)},
    {eCmd_code_MUTE, lim(kFlag)},
    {eCmd_code_ANTI_PHASE, lim(kFlag)},
    {eCmd_code_PHANTOM, lim(kFlag)},
    {eCmd_code_MIXER, lim(kMixer)},
    {eCmd_code_ROUTE, lim(kRouteL)},
    {eCmd_code_SOURCEMAP, {}, sourcemapLimits},
    {eCmd_code_GAIN, {}, gainLimits},
    {eCmd_code_VOLUME, lim(kLevelL)},
    {eCmd_code_TRIGGER_LEVEL, lim(kLevelL)},
    {eCmd_code_AGC_NG, lim(kAgcNg)},
    {eCmd_code_COMPRESSOR, lim(kCompressor)},
    {eCmd_code_PAGING_VOLUME, lim(kPagingVolume)},
    {eCmd_code_LIMITER, lim(kLimiter)},
    {eCmd_code_FILTER, {}, filterLimits},
    {eCmd_code_ANTI_FEEDBACK, lim(kAntiFeedback)},
    {eCmd_code_ANTI_FEEDBACK_PROPERTIES, lim(kAfp)},
    {eCmd_code_DELAY, {}, delayLimits},
    {eCmd_code_TALK_OVER, lim(kTalkOver)},
    {eCmd_code_PRIORITY, lim(kPriority)},
    {eCmd_code_ZONE_VOICE_FILE_SETTINGS, lim(kVoiceFileSettings)},
    {eCmd_code_GENERATOR, lim(kGenerator)},
    {eCmd_code_SUBSCRIPTION_SETTINGS, lim(kSubscription)},
    {eCmd_code_VU_VALUE, lim(kVuL)},
    {eCmd_code_LIMITS_RANGE_SIGNED, lim(kLimitsRange)},
    {eCmd_code_UPDATE_STATUS, lim(kUpdateStatus)},
    {eCmd_code_TIME, lim(kTimeL)},
    {eCmd_code_PAGING_STATUS, lim(kPagingStatus)},
    {eCmd_code_PAGING, lim(kPaging)},
    {eCmd_code_LINK, {}, linkLimitsOf},
};

// Shared rows first, then the model's rows: the inner copy returns the position where the outer
// one continues. The size comes from both lists, so rows can be added to either.
constexpr auto kCodeLimits = [] {
    std::array<CodeLimits, std::size(kSharedLimits) + std::size(kModelLimits)> rows{};
    std::copy(std::begin(kModelLimits), std::end(kModelLimits),
              std::copy(std::begin(kSharedLimits), std::end(kSharedLimits), rows.begin()));
    return rows;
}();
// kRowOfCode stores position plus one in a uint8_t and keeps 0 for codes without limits. With at
// most 254 rows the largest stored number is 254, so none wraps round to 0.
static_assert(kCodeLimits.size() < 255);

// The row of each code (its position plus one; 0: no limits), so that the
// lookup on every SET is one index.
constexpr uint16_t kLastCode = std::max_element(kCodeLimits.begin(), kCodeLimits.end(), [](const auto &a, const auto &b) {
                                   return a.code < b.code;
                               })->code;
constexpr auto kRowOfCode = [] {
    std::array<uint8_t, kLastCode + 1u> rowOf{};
    for (std::size_t i = 0; i < kCodeLimits.size(); ++i) {
        // A filled slot means the code already has a row, for example one in the shared list and
        // one in the model's. The throw makes that a compile error, where otherwise the later row
        // would silently replace the earlier.
        if (rowOf[kCodeLimits[i].code] != 0) {
            throw "a code with two rows of limits";
        }
        // The first row, VERSION, is stored as 1; limitsOf subtracts the one again.
        rowOf[kCodeLimits[i].code] = uint8_t(i + 1);
    }
    return rowOf;
}();

} // namespace

// Callers get a view of static tables and own nothing. A code without limits gives an empty view
// with a null pointer, so the length has to be respected before the pointer is used.
Limits limitsOf(uint16_t code, prop_address_t address) {
    // The range test must come first, because the table ends at kLastCode and a larger code would
    // index past it.
    if (code > kLastCode || kRowOfCode[code] == 0) {
        return {nullptr, 0};
    }
    const CodeLimits &row = kCodeLimits[kRowOfCode[code] - 1u];
    // For GAIN the row has a function, so the address picks the limits: a zone address leads
    // through gainLimits to kGainEq. For MUTE there is no function and kFlag is returned whatever
    // the address.
    return row.at != nullptr ? row.at(address) : row.limits;
}

} // namespace propmodel::set
