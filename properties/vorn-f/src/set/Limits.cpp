// The limits of every field of every value type of model F, and the option sets
// (lists of whole-channel addresses) the selections use. Each option list keeps
// its documented order, which decides ties when a value is clamped.

#include "Limits.hpp"

#include "SetModel.hpp"

#include <array>
#include <iterator>

#include <command/cmd_names.hpp>

namespace vornf::set {
namespace {

// A block of channels 0 to count - 1 in one group. Both fields are 8 bits wide, so one run covers
// at most 255 channels.
struct Run {
    uint8_t group;
    uint8_t count;
};

// Expands runs into a flat address list at compile time, in run order and then by channel. N must
// equal the number of entries produced: if it is too small, the constant evaluation writes past
// the array and the build fails; if it is too large, the surplus entries stay 0 and 0 silently
// becomes a permitted value.
template <std::size_t N, std::size_t R>
constexpr std::array<uint32_t, N> addresses(bool leadingZero, const std::array<Run, R> &runs, int skipZone = -1) {
    std::array<uint32_t, N> out{};
    std::size_t n = 0;
    if (leadingZero) {
        out[n++] = 0;
    }
    for (const Run &r : runs) {
        for (uint8_t c = 0; c < r.count; ++c) {
            // Only the ZONE group is filtered; ZONEMONO and ZONEMONO_AEC channels with the same
            // number stay in. The default of -1 never equals a channel, so nothing is left out
            // unless a zone is given.
            if (r.group == grp::ZONE && c == skipZone) {
                continue;
            }
            out[n++] = makeAddress(r.group, 0, 0, c);
        }
    }
    return out;
}

// The counts add up to 8 + 8 + 64 + 2 + 4 + 4 + 32 + 1 = 123, the N used for kInputSources.
// Changing a run means changing the N of the lists built from it as well.
constexpr std::array<Run, 8> kInputRuns{{{grp::INPUT_LINE, 8},
                                         {grp::INPUT_FLEX, 8},
                                         {grp::INPUT_DANTE, 64},
                                         {grp::INPUT_OS, 2},
                                         {grp::INPUTMONO_LINE, 4},
                                         {grp::INPUTMONO_FLEX, 4},
                                         {grp::INPUTMONO_DANTE, 32},
                                         {grp::INPUTMONO_OS, 1}}};
// The 24 GPIO channels come first, followed by the same 123 inputs as in kInputRuns, which gives
// 147. The inputs are repeated here, so a change to one table has to be made in the other too.
constexpr std::array<Run, 9> kPriorityTriggerRuns{{{grp::GPIO, 24},
                                                   {grp::INPUT_LINE, 8},
                                                   {grp::INPUT_FLEX, 8},
                                                   {grp::INPUT_DANTE, 64},
                                                   {grp::INPUT_OS, 2},
                                                   {grp::INPUTMONO_LINE, 4},
                                                   {grp::INPUTMONO_FLEX, 4},
                                                   {grp::INPUTMONO_DANTE, 32},
                                                   {grp::INPUTMONO_OS, 1}}};
constexpr std::array<Run, 1> kGpioRuns{{{grp::GPIO, 24}}};
// These runs give 168 addresses, and the leading 0 makes 169. Unlike the mix runs they contain
// neither the OS inputs nor the generator.
constexpr std::array<Run, 8> kAecRuns{{{grp::INPUT_LINE, 8},
                                       {grp::INPUT_FLEX, 8},
                                       {grp::INPUT_DANTE, 64},
                                       {grp::ZONE, 32},
                                       {grp::INPUTMONO_LINE, 4},
                                       {grp::INPUTMONO_FLEX, 4},
                                       {grp::INPUTMONO_DANTE, 32},
                                       {grp::ZONEMONO, 16}}};
// These runs give 176 addresses. With the leading 0 that is 177 for kMixSources; a zone's own list
// drops one ZONE channel and is back at 176.
constexpr std::array<Run, 12> kMixRuns{{{grp::ZONE, 32},
                                        {grp::ZONEMONO_AEC, 4},
                                        {grp::ZONEMONO, 16},
                                        {grp::INPUT_LINE, 8},
                                        {grp::INPUT_FLEX, 8},
                                        {grp::INPUT_DANTE, 64},
                                        {grp::INPUT_OS, 2},
                                        {grp::INPUT_GENERATOR, 1},
                                        {grp::INPUTMONO_LINE, 4},
                                        {grp::INPUTMONO_FLEX, 4},
                                        {grp::INPUTMONO_DANTE, 32},
                                        {grp::INPUTMONO_OS, 1}}};

} // namespace

constexpr auto kInputSources = addresses<123>(false, kInputRuns);
// The leading 0 is the additional option "no source", hence 1 + 123 = 124. kInputSources is built
// from the same runs without it, so a PRIORITY source must be a real input.
constexpr auto kTalkOverSources = addresses<124>(true, kInputRuns);
constexpr auto kPriorityTriggers = addresses<147>(false, kPriorityTriggerRuns);
constexpr auto kGpioOrNone = addresses<25>(true, kGpioRuns);
constexpr auto kAecSources = addresses<169>(true, kAecRuns);
constexpr auto kMixSources = addresses<177>(true, kMixRuns);
// One list per zone, without the zone itself, so that a zone cannot be chosen as its own source.
// For zone 5 the list starts with 0, goes on with zones 0 to 4 and 6 to 31, and then has the
// remaining runs unchanged.
constexpr auto kZoneMixSources = [] {
    std::array<std::array<uint32_t, 176>, 32> all{};
    for (int z = 0; z < 32; ++z) {
        all[std::size_t(z)] = addresses<176>(true, kMixRuns, z);
    }
    return all;
}();
// The mono OS input stands before the two stereo ones. There is no 0 in this list, so an entry
// must name one of these three channels.
constexpr std::array<uint32_t, 3> kVoiceFileSources{
    makeAddress(grp::INPUTMONO_OS, 0, 0, 0), makeAddress(grp::INPUT_OS, 0, 0, 0), makeAddress(grp::INPUT_OS, 0, 0, 1)};
// The gaps between these values differ (600, 3400 and 600), so no minimum, maximum and step could
// describe them; the limit has to be a selection.
constexpr std::array<int32_t, 4> kPreGainOptions{-600, 0, 3400, 4000};
// With a single option the device type in ADDRESS is pinned to this value. The paging types use
// kDeviceTypes instead, because they accept the whole table.
constexpr std::array<uint32_t, 1> kVornFType{0x1160401};
constexpr std::array<uint32_t, 1> kStep100{100};
constexpr std::array<uint32_t, 3> k012{0, 1, 2};
constexpr std::array<uint32_t, 2> k01{0, 1};
constexpr std::array<uint32_t, 1> k0{0};
constexpr std::array<uint32_t, 9> kFilterTypesFull{1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr std::array<uint32_t, 2> kFilterTypesSingle{3, 2};
constexpr std::array<uint32_t, 9> kUpdateStates{0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<uint32_t, 4> kPagingModes{0, 1, 2, 3};
constexpr std::array<uint32_t, 32> kZoneAddresses = [] {
    std::array<uint32_t, 32> a{};
    for (uint8_t z = 0; z < 32; ++z) {
        a[z] = makeAddress(grp::ZONE, 0, 0, z);
    }
    return a;
}();
// The array takes its size from the table, so a device type added there becomes a permitted value
// without any edit here.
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

// The length 25 is repeated in the kTimeZone limit. Shortening the list without changing both
// numbers would leave null pointers at its end.
const char *const kTimeZones[25] = {
    "America/Anchorage", "America/Los_Angeles", "America/Denver",   "America/Chicago",  "America/Caracas",
    "America/New_York",  "America/Sao_Paulo",   "Greenwich",        "Iceland",          "Europe/London",
    "Europe/Paris",      "Europe/Moscow",       "Israel",           "Africa/Cairo",     "Iran",
    "Asia/Dubai",        "Asia/Karachi",        "Asia/Dhaka",       "Asia/Bangkok",     "Singapore",
    "Asia/Hong_Kong",    "Asia/Tokyo",          "Australia/Darwin", "Australia/Sydney", "Kwajalein"};

namespace {

constexpr cmd_limitNumber_t S(int32_t min, int32_t max, uint32_t step) {
    return cmd_limitRangeSigned(min, max, step);
}
constexpr cmd_limitNumber_t U(uint32_t min, uint32_t max, uint32_t step) {
    return cmd_limitRangeUnsigned(min, max, step);
}
// The count comes from the array type, so it cannot drift from the list. The limit is given the
// address of the elements, which is why the option lists are constants at namespace scope and not
// temporaries.
template <std::size_t N> constexpr cmd_limitNumber_t Sel(const std::array<uint32_t, N> &a) {
    return cmd_limitSelectionUnsigned(a.data(), N);
}

// kNone marks a field that has no limit described here, kBool one that is limited as a flag. Both
// still occupy a place in the list, because limits are matched to fields by position.
constexpr FieldLimit kNone{LimitKind::None, nullptr, nullptr, {0, 0}, kNoFallback};
constexpr FieldLimit kBool{LimitKind::Bool, nullptr, nullptr, {0, 0}, kNoFallback};
// The fallback is given mainly for selections, where the nearest number need not be a sensible
// choice; plain ranges leave it at kNoFallback.
constexpr FieldLimit num(const cmd_limitNumber_t *l, int32_t fallback = kNoFallback) {
    return {LimitKind::Number, l, nullptr, {0, 0}, fallback};
}
constexpr FieldLimit text(const cmd_limitString_t *l) {
    return {LimitKind::Text, nullptr, l, {0, 0}, kNoFallback};
}
// The arguments are minimum, then maximum, but the pair is stored the other way round:
// arr(&kLevel, 0, 100) yields {100, 0}. The number limit applies to the elements, the pair to how
// many there are.
constexpr FieldLimit arr(const cmd_limitNumber_t *l, uint32_t minCount, uint32_t maxCount) {
    return {LimitKind::Number, l, nullptr, {maxCount, minCount}, kNoFallback};
}
// Has the same layout as arr and differs only in its kind. PINCODE uses it with 4 and 4, which
// means exactly four digits.
constexpr FieldLimit secret(const cmd_limitNumber_t *l, uint32_t minCount, uint32_t maxCount) {
    return {LimitKind::Secret, l, nullptr, {maxCount, minCount}, kNoFallback};
}

// The result only points at the array, so the array must outlive it. The tables below are
// constants with static lifetime, which lets limitsOf return a Limits by value.
template <std::size_t N> constexpr Limits lim(const std::array<FieldLimit, N> &a) {
    return {a.data(), N};
}

// Number limits, named after what they bound.
constexpr cmd_limitNumber_t kU16Any = U(0, 0xFFFF, 1);
constexpr cmd_limitNumber_t kU32Any = U(0, 0xFFFFFFFF, 1);
constexpr cmd_limitNumber_t kI32Any = S(INT32_MIN, INT32_MAX, 1);
// Starts at 1, so 0 is not a valid index.
constexpr cmd_limitNumber_t kIndex = U(1, 65535, 1);
constexpr cmd_limitNumber_t kDeviceType = Sel(kVornFType);
constexpr cmd_limitNumber_t kLoad = S(0, 100, 1);
constexpr cmd_limitNumber_t kDigit = U(0, 9, 1);
constexpr cmd_limitNumber_t kSel012 = Sel(k012);
constexpr cmd_limitNumber_t kSel01 = Sel(k01);
constexpr cmd_limitNumber_t kSel0 = Sel(k0);
constexpr cmd_limitNumber_t kVoltage = S(0, 28000, 1);
constexpr cmd_limitNumber_t kParam4 = S(1, 20000, 1);
constexpr cmd_limitNumber_t kParam56 = S(-32768, 32768, 1);
constexpr cmd_limitNumber_t kGpoTime = U(1000, 3000000, 1000);
constexpr cmd_limitNumber_t kGpoTrigger2Time = S(10, 30000, 10);
constexpr cmd_limitNumber_t kLevel = S(-9000, 0, 100);
constexpr cmd_limitNumber_t kRoute = S(-1, 24, 1);
constexpr cmd_limitNumber_t kInputGain = S(-3500, 3500, 50);
// The count 4 is written by hand because Sel takes unsigned lists only; it must follow the size of
// kPreGainOptions.
constexpr cmd_limitNumber_t kPreGain = cmd_limitSelectionSigned(kPreGainOptions.data(), 4);
constexpr cmd_limitNumber_t kEqGain = S(-1000, 1000, 10);
// The output range is not symmetric, unlike the input one: it reaches down to -9000 but only up to
// 1300, both in steps of 50.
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
constexpr cmd_limitNumber_t kFilterTypeSingle = Sel(kFilterTypesSingle);
constexpr cmd_limitNumber_t kFrequency = U(20, 20000, 1);
// A range from 0 to 0 pins a field to 0. Together with kQZero it holds the second frequency and
// second Q of a single filter, which has no use for them but shares the record layout of the full
// filter.
constexpr cmd_limitNumber_t kZero = U(0, 0, 1);
constexpr cmd_limitNumber_t kQ = S(1, 1500, 1);
constexpr cmd_limitNumber_t kQZero = S(0, 0, 1);
constexpr cmd_limitNumber_t kFilterGain = S(-1500, 1500, 10);
// Begins at 0 where kFrequency begins at 20, so a 0 that a filter would reject is a valid entry
// here.
constexpr cmd_limitNumber_t kAfpFrequency = U(0, 20000, 1);
constexpr cmd_limitNumber_t kAfpBoost = S(-2400, 0, 10);
// Input and output delay share the minimum of 6 and the step of 2; only the maximum differs, 10000
// against 200000. limitsOf picks one by the group of the address.
constexpr cmd_limitNumber_t kInputDelay = U(6, 10000, 2);
constexpr cmd_limitNumber_t kOutputDelay = U(6, 200000, 2);
constexpr cmd_limitNumber_t kTalkOverSource = Sel(kTalkOverSources);
constexpr cmd_limitNumber_t kHold60000 = S(100, 60000, 100);
constexpr cmd_limitNumber_t kPriorityTrigger = Sel(kPriorityTriggers);
constexpr cmd_limitNumber_t kInputSource = Sel(kInputSources);
constexpr cmd_limitNumber_t kHold30000 = S(100, 30000, 100);
constexpr cmd_limitNumber_t kVoiceFile = U(0, 100, 1);
constexpr cmd_limitNumber_t kVoiceFileSource = Sel(kVoiceFileSources);
constexpr cmd_limitNumber_t kAecSource = Sel(kAecSources);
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
// Stops one short of the 32-bit maximum, so 0xFFFFFFFF is not accepted as a time.
constexpr cmd_limitNumber_t kTime = U(0, 0xFFFFFFFE, 1);
constexpr cmd_limitNumber_t kZoneAddress = Sel(kZoneAddresses);
constexpr cmd_limitNumber_t kZeroElement = Sel(k0);
constexpr cmd_limitNumber_t kDeviceTypeAny = Sel(kDeviceTypes);

constexpr cmd_limitString_t kVersionText = cmd_limitStringLength(5, 31);
constexpr cmd_limitString_t kNameText = cmd_limitStringLength(1, 31);
constexpr cmd_limitString_t kShortNameText = cmd_limitStringLength(1, 6);
// Must name the exact number of entries in kTimeZones, as the strings are passed as a bare
// pointer.
constexpr cmd_limitString_t kTimeZone = cmd_limitStringSelection(kTimeZones, 25);

// Value types, one field limit per field in tag order.
constexpr std::array kVersion{text(&kVersionText), num(&kU16Any), num(&kU16Any), num(&kU32Any)};
constexpr std::array kMac{kNone};
constexpr std::array kIp{kBool, kNone, kNone, kNone, kNone, kNone};
constexpr std::array kAddress{num(&kIndex), num(&kDeviceType)};
constexpr std::array kName{text(&kNameText), text(&kShortNameText)};
constexpr std::array kLoadL{num(&kLoad)};
constexpr std::array kTimeserver{kBool, text(&kNameText), text(&kTimeZone)};
constexpr std::array kPincode{secret(&kDigit, 4, 4)};
constexpr std::array kGpioDirection{num(&kSel01, 0)};
constexpr std::array kGpiValue{kBool, num(&kI32Any)};
// The first field has 0 as its only option and its fallback, so there is just one mode to select.
// The two voltages share one range, as do the last two parameters.
constexpr std::array kTriggerVoltage{num(&kSel0, 0), num(&kVoltage), num(&kVoltage),
                                     num(&kParam4),  num(&kParam56), num(&kParam56)};
constexpr std::array kGpoType{num(&kSel012, 0), num(&kGpoTime), num(&kGpoTime)};
constexpr std::array kGpoTrigger2{num(&kGpoTrigger2Time), num(&kGpoTrigger2Time), kBool};
constexpr std::array kFlag{kBool};
constexpr std::array kMixer{arr(&kLevel, 16, 16)};
constexpr std::array kRouteL{num(&kRoute)};
constexpr std::array kLevelL{num(&kLevel)};
// Thirteen limits in field order. The selection of 0 or 1 in ninth place separates the gain
// control values before it from the gate values after it, and the two parts have different time
// limits: up to 20000 before, up to 10000 after.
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
// The type's fallback is not a number fixed here: kDefaultFilterType stands for the type in the
// default filter table at the address, which defaultFilterType looks up.
constexpr std::array kFilterFull{kBool,
                                 num(&kFilterTypeFull, kDefaultFilterType),
                                 num(&kFrequency),
                                 num(&kFrequency),
                                 num(&kQ),
                                 num(&kQ),
                                 num(&kFilterGain)};
// Keeps the seven fields of kFilterFull so that both fit the same record, but allows only types 3
// and 2 and holds the second frequency and second Q at 0.
constexpr std::array kFilterSingle{kBool,
                                   num(&kFilterTypeSingle, kDefaultFilterType),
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
// Four lists of up to 100 entries, and an empty list is valid for each. The minimum of 0 is what
// allows a zone without voice files.
constexpr std::array kVoiceFileSettings{arr(&kVoiceFile, 0, 100), arr(&kVoiceFileSource, 0, 100), arr(&kLevel, 0, 100),
                                        arr(&kGpioOrNoneSel, 0, 100)};
constexpr std::array kAec{num(&kAecSource), num(&kAecSource)};
// The fallback is 2, the last option, while the other uses of kSel012 fall back to 0.
constexpr std::array kGenerator{num(&kSel012, 2), num(&kFrequency), num(&kGeneratorExtra)};
constexpr std::array kSubscription{kBool, kNone, num(&kInterval), num(&kKeepAlive)};
constexpr std::array kVuL{num(&kVu)};
// Both level fields use the limit that VOLUME itself has, so a range cannot reach outside -9000 to
// 0. The step is pinned to 100, the same step as in kLevel.
constexpr std::array kLimitsRange{kBool, num(&kLevel), num(&kLevel), num(&kStep)};
constexpr std::array kUpdateStatus{num(&kUpdateState, 0), num(&kU32Any), num(&kU32Any), num(&kU32Any), num(&kU32Any)};
constexpr std::array kTimeL{num(&kTime), kBool, kBool};
constexpr std::array kPagingStatus{num(&kPagingMode, 0), num(&kU32Any),           num(&kPercent),
                                   num(&kPagingGain),    num(&kDeviceTypeAny, 0), num(&kOwnerIndex)};
// The fallback mode 2 matches the mode with which the dispatcher starts a PAGING request. The two
// address lists are bounded separately, with up to 64 entries each; the second one accepts only
// zeros.
constexpr std::array kPaging{
    num(&kPagingMode, 2),      num(&kU32Any),           num(&kPercent),   num(&kPagingGain), arr(&kZoneAddress, 0, 64),
    arr(&kZeroElement, 0, 64), num(&kDeviceTypeAny, 0), num(&kOwnerIndex)};

// Address-dependent limits.
constexpr std::array kGainInput{num(&kInputGain)};
constexpr std::array kGainPre{num(&kPreGain)};
constexpr std::array kGainEq{num(&kEqGain)};
constexpr std::array kGainOutput{num(&kOutputGain)};

// The permitted sources differ by zone, so each zone needs a number limit of its own. The count
// 176 must match the inner size of kZoneMixSources.
constexpr auto kZoneMixLimits = [] {
    std::array<cmd_limitNumber_t, 32> a{};
    for (std::size_t z = 0; z < 32; ++z) {
        a[z] = cmd_limitSelectionUnsigned(kZoneMixSources[z].data(), 176);
    }
    return a;
}();
// Wraps each zone's limit as a one-field table, because limitsOf returns tables. A zone mixes 0 to
// 16 sources; the entries point into kZoneMixLimits, which therefore has to be defined first.
constexpr auto kZoneSourcemaps = [] {
    std::array<std::array<FieldLimit, 1>, 32> a{};
    for (std::size_t z = 0; z < 32; ++z) {
        a[z][0] = arr(&kZoneMixLimits[z], 0, 16);
    }
    return a;
}();
constexpr cmd_limitNumber_t kMixSourceSel = Sel(kMixSources);
// Outside the zones a source map holds at most one source, and here every zone is allowed, since
// the list is kMixSources without an exclusion.
constexpr std::array kOutputSourcemap{arr(&kMixSourceSel, 0, 1)};

} // namespace

// Most codes have one table for all addresses; only SOURCEMAP, GAIN, FILTER and DELAY look at the
// address. The address itself is not validated here, so an unexpected one simply ends in the last
// branch of its case.
Limits limitsOf(uint16_t code, prop_address_t address) {
    const uint8_t group = groupOf(address);
    const uint8_t member = memberOf(address);
    switch (code) {
    case code::VERSION:
        return lim(kVersion);
    case code::MAC:
        return lim(kMac);
    case code::IP:
        return lim(kIp);
    case code::ADDRESS:
        return lim(kAddress);
    case code::NAME:
        return lim(kName);
    case code::LOAD:
        return lim(kLoadL);
    case code::TIMESERVER:
        return lim(kTimeserver);
    case code::PINCODE:
        return lim(kPincode);
    case code::GPIO_DIRECTION:
        return lim(kGpioDirection);
    case code::GPI_VALUE:
        return lim(kGpiValue);
    case code::TRIGGER_VOLTAGE:
        return lim(kTriggerVoltage);
    case code::GPO_TYPE:
        return lim(kGpoType);
    case code::GPO_TRIGGER2:
        return lim(kGpoTrigger2);
    case code::GPO_ENABLE:
    case code::ENABLE:
    case code::MUTE:
    case code::ANTI_PHASE:
    case code::AEC_MODE:
    case code::PHANTOM:
        return lim(kFlag);
    case code::MIXER:
        return lim(kMixer);
    case code::ROUTE:
        return lim(kRouteL);
    case code::SOURCEMAP:
        // The channel test keeps the index inside the 32 zone tables. A zone channel of 32 or more
        // gets the output table instead of reading past the end.
        if (group == grp::ZONE && channelOf(address) < 32) {
            return lim(kZoneSourcemaps[channelOf(address)]);
        }
        return lim(kOutputSourcemap);
    case code::GAIN:
        // The order of these tests decides: group ZONE or INPUT_GENERATOR wins over the member, so
        // even a PRE_GAIN member there gets the range of -1000 to 1000. Only then does PRE_GAIN
        // select the four-value list, and what is left is split into outputs and inputs.
        if (group == grp::ZONE || group == grp::INPUT_GENERATOR || member == mem::WAVE_TUNE ||
            member == mem::WAVE_PRESET) {
            return lim(kGainEq);
        }
        if (member == mem::PRE_GAIN) {
            return lim(kGainPre);
        }
        return isOutputGroup(group) ? lim(kGainOutput) : lim(kGainInput);
    case code::VOLUME:
    case code::TRIGGER_LEVEL:
        return lim(kLevelL);
    case code::AGC_NG:
        return lim(kAgcNg);
    case code::COMPRESSOR:
        return lim(kCompressor);
    case code::PAGING_VOLUME:
        return lim(kPagingVolume);
    case code::LIMITER:
        return lim(kLimiter);
    case code::FILTER:
        // Both conditions are needed: a FILTER member in a ZONE still gets the full table with
        // nine types, and so does any other member in any group.
        return member == mem::FILTER && group != grp::ZONE ? lim(kFilterSingle) : lim(kFilterFull);
    case code::ANTI_FEEDBACK:
        return lim(kAntiFeedback);
    case code::ANTI_FEEDBACK_PROPERTIES:
        return lim(kAfp);
    case code::DELAY:
        return isOutputGroup(group) ? lim(kOutputDelayL) : lim(kInputDelayL);
    case code::TALK_OVER:
        return lim(kTalkOver);
    case code::PRIORITY:
        return lim(kPriority);
    case code::ZONE_VOICE_FILE_SETTINGS:
        return lim(kVoiceFileSettings);
    case code::AEC:
        return lim(kAec);
    case code::GENERATOR:
        return lim(kGenerator);
    case code::SUBSCRIPTION_SETTINGS:
        return lim(kSubscription);
    case code::VU_VALUE:
        return lim(kVuL);
    case code::LIMITS_RANGE_SIGNED:
        return lim(kLimitsRange);
    case code::UPDATE_STATUS:
        return lim(kUpdateStatus);
    case code::TIME:
        return lim(kTimeL);
    case code::PAGING_STATUS:
        return lim(kPagingStatus);
    case code::PAGING:
        return lim(kPaging);
    default:
        // An empty table means that no field limits are known for the code. Callers must go by the
        // count and not touch the null pointer.
        return {nullptr, 0};
    }
}

} // namespace vornf::set
