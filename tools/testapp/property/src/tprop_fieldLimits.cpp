// The limits of every stored value, field by field in tag order (prop::Limits
// over the code's value type): what a strict SET must meet and what a forced
// one is clamped into. Decided on the code and, for a few codes, the address.
#include "testapp/tprop_links.hpp"
#include "testapp/tprop_tables.hpp"

#include "testapp/tcmd_deviceTypeName.hpp"

#include <array>
#include <iterator>

namespace {

#define G(type) eCmd_channelType_##type
using prop::FieldLimit;
using prop::LimitKind;

// The field keeps the address of the limit, not its value. Each limit therefore needs a named
// constant with static lifetime; a call such as number(range(0, 1)) would point at a temporary,
// which a constexpr table cannot hold.
constexpr FieldLimit number(const cmd_limitNumber_t &l) {
    return {LimitKind::Number, &l, nullptr, {}, prop::kNoFallback};
}
constexpr FieldLimit text(const cmd_limitString_t &l) {
    return {LimitKind::Text, nullptr, &l, {}, prop::kNoFallback};
}
// The element limit applies to the entries and the two counts to the length. The arguments run
// minimum then maximum, but they are stored with the maximum first.
constexpr FieldLimit array(const cmd_limitNumber_t *element, uint32_t minCount, uint32_t maxCount) {
    return {LimitKind::Number, element, nullptr, {maxCount, minCount}, prop::kNoFallback};
}
constexpr FieldLimit kBool{LimitKind::Bool, nullptr, nullptr, {}, prop::kNoFallback};
// A field without a limit still needs an entry, because limits are matched to fields by position.
// Leaving it out would shift every later limit onto the wrong field.
constexpr FieldLimit kFree{LimitKind::None, nullptr, nullptr, {}, prop::kNoFallback};

// The field count is taken from the array type, so it follows the table. The result only points at
// the table, which must outlive it.
template <size_t N> constexpr prop::Limits limits(const FieldLimit (&fields)[N]) {
    return {fields, N};
}

constexpr cmd_limitNumber_t range(int32_t min, int32_t max, uint32_t step = 1) {
    return cmd_limitRangeSigned(min, max, step);
}

// ---- Address selections ----

constexpr uint32_t addr(uint8_t group, uint8_t channel) {
    // The member and the third part are 0, so these are the addresses of whole channels.
    return prop_addressMake(group, 0, 0, channel);
}

// A run of channels in one group, from channel 0 up to channels - 1.
struct Span {
    uint8_t group;
    uint8_t channels;
};
// The inputs a zone, talk-over or priority may take, in this order (129).
constexpr Span kInputs[] = {{G(INPUT_LINE), 12},      {G(INPUT_FLEX), 8},     {G(INPUT_DANTE), 64},
                            {G(INPUT_OS), 2},         {G(INPUTMONO_LINE), 6}, {G(INPUTMONO_FLEX), 4},
                            {G(INPUTMONO_DANTE), 32}, {G(INPUTMONO_OS), 1}};

// Returns the next free index so that calls can be chained. A table that is too small stops the
// build, since writing past the end is not a constant expression; one that is too large would
// silently end in zeros, adding 0 as an option.
template <size_t N> constexpr size_t append(std::array<uint32_t, N> &out, size_t n, const Span &span) {
    for (uint8_t ch = 0; ch < span.channels; ++ch)
        out[n++] = addr(span.group, ch);
    return n;
}

// 0, then the inputs: the talk-over sources.
constexpr auto kTalkOverSources = [] {
    // 1 + 129 entries. Filling starts at index 1, so out[0] keeps the 0 that means no source.
    std::array<uint32_t, 130> out{};
    size_t n = 1;
    for (const Span &s : kInputs)
        n = append(out, n, s);
    return out;
}();

// The GPIOs, then the inputs: what may trigger a priority.
constexpr auto kPriorityTriggers = [] {
    // 24 GPIOs and 129 inputs make 153. Filling starts at index 0, so 0 is not an allowed trigger
    // here, unlike in the talk-over list.
    std::array<uint32_t, 153> out{};
    size_t n = append(out, 0, {G(GPIO), 24});
    for (const Span &s : kInputs)
        n = append(out, n, s);
    return out;
}();

// 0 or a GPIO.
constexpr auto kGpioOrNone = [] {
    // 1 + 24 entries, with index 0 left at 0 for "none".
    std::array<uint32_t, 25> out{};
    append(out, 1, {G(GPIO), 24});
    return out;
}();

// What a zone or an output may play: none, the inputs, the generator, the
// zones and the mono zones (179).
constexpr auto kMapSources = [] {
    // The order fixes the indexes: 0 is none, 1 to 86 are the first four input groups, 87 is the
    // generator, 88 to 119 are the zones, 120 to 135 the mono zones and 136 to 178 the mono
    // inputs.
    std::array<uint32_t, 179> out{};
    size_t n = 1;
    for (const Span &s :
         {Span{G(INPUT_LINE), 12}, Span{G(INPUT_FLEX), 8}, Span{G(INPUT_DANTE), 64}, Span{G(INPUT_OS), 2},
          Span{G(INPUT_GENERATOR), 1}, Span{G(ZONE), 32}, Span{G(ZONEMONO), 16}, Span{G(INPUTMONO_LINE), 6},
          Span{G(INPUTMONO_FLEX), 4}, Span{G(INPUTMONO_DANTE), 32}, Span{G(INPUTMONO_OS), 1}})
        n = append(out, n, s);
    return out;
}();

// Passes on the array's address and its full length, so the array must be a static table without
// spare entries.
template <size_t N> constexpr cmd_limitNumber_t selection(const std::array<uint32_t, N> &options) {
    return cmd_limitSelectionUnsigned(options.data(), N);
}

// ---- Number limits ----

constexpr cmd_limitNumber_t kAnyU32 = cmd_limitRangeUnsigned(0, 0xFFFFFFFF, 1);
constexpr cmd_limitNumber_t kU16 = cmd_limitRangeUnsigned(0, 65535, 1);
constexpr cmd_limitNumber_t kOneTo65535 = cmd_limitRangeUnsigned(1, 65535, 1);
// Equal bounds leave one allowed value, here 5; kZero and kStep100 use the same form.
constexpr cmd_limitNumber_t kFive = range(5, 5);
// Whole steps of 100 from -9000 to 0, which allows 91 values. Many codes share this limit, so
// changing it changes all of them.
constexpr cmd_limitNumber_t kLevel = range(-9000, 0, 100);
// An ADDRESS keeps the device type of the build's own board.
constexpr uint32_t kOwnType[] = {TPROP_DEVICE_TYPE};
constexpr cmd_limitNumber_t kOwnDeviceType = cmd_limitSelectionUnsigned(kOwnType, 1);
// Wider than kOwnDeviceType: the paging records name an owner that may be another type of device,
// while ADDRESS is held to the build's own type.
constexpr cmd_limitNumber_t kDeviceTypes = cmd_limitSelectionUnsigned(tcmd_deviceTypeCodes, tcmd_deviceTypeCount);
constexpr cmd_limitNumber_t kZeroToOne = range(0, 1);
constexpr cmd_limitNumber_t kZeroToTwo = range(0, 2);
constexpr cmd_limitNumber_t kZeroToThree = range(0, 3);
constexpr cmd_limitNumber_t kZero = range(0, 0);
constexpr cmd_limitNumber_t kPercent = range(0, 100);

constexpr cmd_limitString_t kVersionText = cmd_limitStringLength(5, 15);
constexpr cmd_limitString_t kDeviceName = cmd_limitStringLength(1, 32);
// One character shorter than the device's own name limit of 32; the NAME case below picks between
// the two.
constexpr cmd_limitString_t kObjectName = cmd_limitStringLength(1, 31);
constexpr cmd_limitString_t kShortName = cmd_limitStringLength(1, 6);
constexpr cmd_limitString_t kScreenText = cmd_limitStringLength(0, 256);
constexpr cmd_limitString_t kServer = cmd_limitStringLength(1, 31);
constexpr const char *kZoneNames[] = {"GMT+0", "GMT+1", "GMT+2", "GMT+3", "GMT+4", "GMT+5", "GMT+6", "GMT+7"};
// The 8 must equal the number of entries in kZoneNames, as it is not derived from the array.
constexpr cmd_limitString_t kTimeZone = cmd_limitStringSelection(kZoneNames, 8);

// ---- Per code ----

constexpr FieldLimit kVersion[] = {text(kVersionText), number(kU16), number(kFive), kFree};
constexpr FieldLimit kIp[] = {kBool};
constexpr FieldLimit kAddress[] = {number(kOneTo65535), number(kOwnDeviceType)};
constexpr FieldLimit kDeviceNameFields[] = {text(kDeviceName), text(kShortName)};
constexpr FieldLimit kObjectNameFields[] = {text(kObjectName), text(kShortName)};
constexpr cmd_limitNumber_t kBrightness = range(0, 100, 10);
constexpr cmd_limitNumber_t kScreenTime = range(30, 1800);
constexpr FieldLimit kScreen[] = {number(kBrightness), number(kScreenTime), text(kScreenText)};
constexpr FieldLimit kLoad[] = {number(kPercent)};
constexpr FieldLimit kTimeserver[] = {kBool, text(kServer), text(kTimeZone)};
constexpr FieldLimit kGpioDirection[] = {number(kZeroToOne)};
constexpr FieldLimit kGpiValue[] = {kBool, kFree};
constexpr cmd_limitNumber_t kVoltage = range(0, 28000);
constexpr cmd_limitNumber_t kVoltage4 = range(1, 20000);
constexpr cmd_limitNumber_t kAnyI16 = range(-32768, 32767);
constexpr FieldLimit kTriggerVoltage[] = {number(kZero),     number(kVoltage), number(kVoltage),
                                          number(kVoltage4), number(kAnyI16),  number(kAnyI16)};
constexpr cmd_limitNumber_t kGpoTime = range(0, 3000000);
constexpr FieldLimit kGpoTrigger[] = {number(kGpoTime), number(kGpoTime), kBool};
// The same top value as kGpoTime, but in steps of 1000: 1500 is allowed as a trigger time and not
// as a type time.
constexpr cmd_limitNumber_t kGpoTypeTime = cmd_limitRangeUnsigned(0, 3000000, 1000);
constexpr FieldLimit kGpoType[] = {number(kZeroToTwo), number(kGpoTypeTime), number(kGpoTypeTime)};
constexpr FieldLimit kBoolOnly[] = {kBool};
// Equal minimum and maximum counts mean the list must have exactly 16 levels.
constexpr FieldLimit kMixer[] = {array(&kLevel, 16, 16)};
constexpr cmd_limitNumber_t kRoute = range(-1, 24);
constexpr FieldLimit kRouteFields[] = {number(kRoute)};
// The full list of 179, used for outputs. Zones use the shortened lists below.
constexpr cmd_limitNumber_t kMapSource = selection(kMapSources);
// A zone never plays itself: zone z chooses from the sources without zone z.
constexpr auto kZoneMapSources = [] {
    // 32 lists of 179 - 1 = 178 sources, one list for each zone.
    std::array<std::array<uint32_t, kMapSources.size() - 1>, 32> out{};
    // Each zone occurs once in kMapSources, so exactly one source is dropped and n ends at 178.
    // For zone 3 that is index 91, and the source from index 92 moves into its place. If a zone
    // were missing from kMapSources, the extra write would run past the row and stop the build.
    for (uint8_t z = 0; z < out.size(); ++z) {
        size_t n = 0;
        for (const uint32_t source : kMapSources)
            if (source != addr(G(ZONE), z))
                out[z][n++] = source;
    }
    return out;
}();
// These limits need a table of their own because each field in kZoneMaps keeps a pointer to one of
// them.
constexpr auto kZoneMapSource = [] {
    std::array<cmd_limitNumber_t, kZoneMapSources.size()> out{};
    for (size_t z = 0; z < out.size(); ++z)
        out[z] = selection(kZoneMapSources[z]);
    return out;
}();
// A zone may mix up to 16 sources, and an empty list is allowed.
constexpr auto kZoneMaps = [] {
    std::array<FieldLimit, kZoneMapSource.size()> out{};
    for (size_t z = 0; z < out.size(); ++z)
        out[z] = array(&kZoneMapSource[z], 0, 16);
    return out;
}();
// An output takes one source at most, and unlike a zone it may choose any of the zones.
constexpr FieldLimit kOutputMap[] = {array(&kMapSource, 0, 1)};
constexpr FieldLimit kLevelField[] = {number(kLevel)};
constexpr cmd_limitNumber_t kAgcTarget = range(-2000, 600, 100);
constexpr cmd_limitNumber_t kAgcMaxGain = range(0, 3000, 25);
constexpr cmd_limitNumber_t kAgcThreshold = range(-9000, 3000, 25);
constexpr cmd_limitNumber_t kHold = range(100, 60000, 100);
constexpr cmd_limitNumber_t kTime50 = range(50, 20000, 50);
// Two switches come first, then six numbers, and last a 0 or 1 checked as a number rather than as
// a bool.
constexpr FieldLimit kAgcNg[] = {
    kBool,         kBool,           number(kAgcTarget), number(kAgcMaxGain), number(kAgcThreshold),
    number(kHold), number(kTime50), number(kTime50),    number(kZeroToOne)};
constexpr cmd_limitNumber_t kCompThreshold = range(-6000, 600, 50);
constexpr cmd_limitNumber_t kCompRatio = range(100, 10000, 50);
constexpr cmd_limitNumber_t kCompKnee = range(0, 200, 5);
constexpr cmd_limitNumber_t kCompTime = range(0, 100000, 100);
constexpr FieldLimit kCompressor[] = {
    kBool, number(kCompThreshold), number(kCompRatio), number(kCompKnee), number(kCompTime), number(kCompTime)};
// Shared by PAGING_VOLUME and PRIORITY; the leading 0 in the list lets either do without a GPIO.
constexpr cmd_limitNumber_t kGpioOrNoneSel = selection(kGpioOrNone);
constexpr FieldLimit kPagingVolume[] = {number(kLevel), number(kGpioOrNoneSel)};
constexpr FieldLimit kAntiFeedback[] = {number(kZeroToTwo)};
constexpr cmd_limitNumber_t kAfpFrequency = range(0, 20000);
constexpr cmd_limitNumber_t kAfpBoost = range(-1500, 1500, 10);
constexpr FieldLimit kAfp[] = {number(kAfpFrequency), number(kAfpBoost)};
constexpr cmd_limitNumber_t kInputDelay = cmd_limitRangeUnsigned(6, 10000, 2);
// Same minimum and step as for inputs, but up to 200000 instead of 10000; the DELAY case chooses
// by the group of the address.
constexpr cmd_limitNumber_t kOutputDelay = cmd_limitRangeUnsigned(6, 200000, 2);
constexpr FieldLimit kInputDelayFields[] = {kBool, number(kInputDelay)};
constexpr FieldLimit kOutputDelayFields[] = {kBool, number(kOutputDelay)};
constexpr cmd_limitNumber_t kTalkSource = selection(kTalkOverSources);
constexpr FieldLimit kTalkOver[] = {kBool,           number(kTalkSource), number(kHold),
                                    number(kTime50), number(kLevel),      number(kLevel)};
constexpr cmd_limitNumber_t kPriorityTrigger = selection(kPriorityTriggers);
constexpr cmd_limitNumber_t kPriorityHold = range(100, 30000, 100);
// The second and third fields use different lists: the trigger may be a GPIO or an input but not
// 0, while the source may be 0 or an input but not a GPIO.
constexpr FieldLimit kPriority[] = {
    kBool,           number(kPriorityTrigger), number(kTalkSource),   number(kPriorityHold),
    number(kTime50), number(kLevel),           number(kGpioOrNoneSel)};
// Three lists of up to 100 entries each, any of which may be empty; the entries of the second can
// only be 0.
constexpr FieldLimit kVoiceFiles[] = {array(&kPercent, 0, 100), array(&kZero, 0, 100), array(&kLevel, 0, 100)};
constexpr cmd_limitNumber_t kGeneratorFrequency = cmd_limitRangeUnsigned(20, 20000, 1);
constexpr cmd_limitNumber_t kGeneratorExtra = cmd_limitRangeUnsigned(1, 255, 1);
constexpr FieldLimit kGenerator[] = {number(kZeroToTwo), number(kGeneratorFrequency), number(kGeneratorExtra)};
constexpr cmd_limitNumber_t kPeriod = cmd_limitRangeUnsigned(100, 20000, 100);
constexpr cmd_limitNumber_t kKeepAlive = cmd_limitRangeUnsigned(10, 60000, 1);
constexpr FieldLimit kSubscription[] = {kBool, kFree, number(kPeriod), number(kKeepAlive)};
constexpr cmd_limitNumber_t kVu = range(-85, 13);
constexpr FieldLimit kVuValue[] = {number(kVu)};
constexpr cmd_limitNumber_t kStep100 = cmd_limitRangeUnsigned(100, 100, 1);
// Both bounds must themselves be levels between -9000 and 0, and the last field can only be 100.
constexpr FieldLimit kRange[] = {kBool, number(kLevel), number(kLevel), number(kStep100)};
constexpr cmd_limitNumber_t kGain16 = range(-2000, 2000, 100);
constexpr FieldLimit kPagingStatus[] = {number(kZeroToThree), number(kAnyU32),      number(kPercent),
                                        number(kGain16),      number(kDeviceTypes), number(kOneTo65535)};

// Values kept nowhere: TIME, the update request and the update status.
constexpr cmd_limitNumber_t kTime = cmd_limitRangeUnsigned(0, 0xFFFFFFFE, 1);
constexpr FieldLimit kTimeFields[] = {number(kTime)};
constexpr FieldLimit kUpdateRequest[] = {text(kVersionText)};
constexpr FieldLimit kUpdateStatus[] = {number(kZeroToThree), number(kAnyU32), number(kAnyU32)};

// PAGING: command, source (its low byte checked apart), priority, gain, the
// zones by index, values that must be 0, the owner's device type and index.
constexpr cmd_limitNumber_t kZoneIndex = cmd_limitRangeUnsigned(0, 31, 1);
// The two lists may hold up to 64 entries each. The second field is left free here because the
// source needs a check that a single field limit does not express.
constexpr FieldLimit kPaging[] = {number(kZeroToThree),      kFree,
                                  number(kPercent),          number(kGain16),
                                  array(&kZoneIndex, 0, 64), array(&kZero, 0, 64),
                                  number(kDeviceTypes),      number(kOneTo65535)};

// No fields at all. It is returned for MAC as well as for unknown codes and unsuitable addresses,
// so a caller cannot tell these apart from the result alone.
constexpr prop::Limits kNone{nullptr, 0};

bool isOutput(uint8_t group) {
    return group == G(OUTPUT_LINE) || group == G(OUTPUT_FLEX) || group == G(OUTPUT_DANTE) || group == G(OUTPUT_OS);
}

} // namespace

// The result holds pointers to constant tables and can be kept or copied cheaply. Only NAME,
// SOURCEMAP, GAIN, FILTER, DELAY and LINK use the address.
prop::Limits tprop_fieldLimits(uint16_t code, uint32_t address) {
    const uint8_t group = prop_addressGroup(address);
    switch (code) {
    case eCmd_code_VERSION:
        return limits(kVersion);
    case eCmd_code_MAC:
        return kNone;
    case eCmd_code_IP:
        return limits(kIp);
    case eCmd_code_ADDRESS:
        return limits(kAddress);
    case eCmd_code_NAME:
        // Group 0 is the device itself, whose name may have 32 characters; all other groups get
        // the object limit of 31.
        return group == 0 ? limits(kDeviceNameFields) : limits(kObjectNameFields);
    case eCmd_code_SCREEN:
        return limits(kScreen);
    case eCmd_code_LOAD:
        return limits(kLoad);
    case eCmd_code_TIMESERVER:
        return limits(kTimeserver);
    case eCmd_code_GPIO_DIRECTION:
        return limits(kGpioDirection);
    case eCmd_code_GPI_VALUE:
        return limits(kGpiValue);
    case eCmd_code_TRIGGER_VOLTAGE:
        return limits(kTriggerVoltage);
    case eCmd_code_GPO_TRIGGER:
        return limits(kGpoTrigger);
    case eCmd_code_GPO_TYPE:
        return limits(kGpoType);
    case eCmd_code_ENABLE:
    case eCmd_code_MUTE:
    case eCmd_code_ANTI_PHASE:
    case eCmd_code_PHANTOM:
        return limits(kBoolOnly);
    case eCmd_code_MIXER:
        return limits(kMixer);
    case eCmd_code_ROUTE:
        return limits(kRouteFields);
    case eCmd_code_SOURCEMAP:
        // The channel is tested before it is used as an index: zone 31 gets its own list, and 32
        // or above gets no fields instead of a read past the table.
        if (group == G(ZONE))
            return prop_addressChannel(address) < kZoneMaps.size()
                       ? prop::Limits{&kZoneMaps[prop_addressChannel(address)], 1}
                       : kNone;
        // Inputs and other groups have no source map, so they get no fields.
        return isOutput(group) ? limits(kOutputMap) : kNone;
    case eCmd_code_GAIN:
        return tprop_gainFieldLimits(address);
    case eCmd_code_VOLUME:
    case eCmd_code_TRIGGER_LEVEL:
        return limits(kLevelField);
    case eCmd_code_AGC_NG:
        return limits(kAgcNg);
    case eCmd_code_COMPRESSOR:
        return limits(kCompressor);
    case eCmd_code_PAGING_VOLUME:
        return limits(kPagingVolume);
    case eCmd_code_FILTER: {
        // The pointer is followed only after a result of 0; on any other result it may still be
        // null, and the answer is kNone.
        const prop::Limits *l = nullptr;
        return tprop_filterLimits(address, &l) == 0 ? *l : kNone;
    }
    case eCmd_code_ANTI_FEEDBACK:
        return limits(kAntiFeedback);
    case eCmd_code_ANTI_FEEDBACK_PROPERTIES:
        return limits(kAfp);
    case eCmd_code_DELAY:
        // Every group that is not an output gets the input limits, without a check that it really
        // is an input.
        return isOutput(group) ? limits(kOutputDelayFields) : limits(kInputDelayFields);
    case eCmd_code_TALK_OVER:
        return limits(kTalkOver);
    case eCmd_code_PRIORITY:
        return limits(kPriority);
    case eCmd_code_ZONE_VOICE_FILE_SETTINGS:
        return limits(kVoiceFiles);
    case eCmd_code_GENERATOR:
        return limits(kGenerator);
    case eCmd_code_SUBSCRIPTION_SETTINGS:
        return limits(kSubscription);
    case eCmd_code_VU_VALUE:
        return limits(kVuValue);
    case eCmd_code_PAGING_STATUS:
        return limits(kPagingStatus);
    case eCmd_code_PAGING:
        return limits(kPaging);
    case eCmd_code_TIME:
        return limits(kTimeFields);
    case eCmd_code_UPDATE_REQUEST_DIRECT:
        return limits(kUpdateRequest);
    case eCmd_code_UPDATE_STATUS:
        return limits(kUpdateStatus);
    case eCmd_code_LIMITS_RANGE_SIGNED:
        return limits(kRange);
    case eCmd_code_LINK:
        // Link limits depend on the address and are kept with the link code, as the gain and
        // filter limits are also fetched by a call.
        return tprop_linkFieldLimits(address);
    default:
        return kNone;
    }
}
