// The factory value of every stored property and the default fill of a store.
// Which value each code takes is data (kSources; a code takes the same factory
// value in every model that holds it, and a model without the code never asks
// for it); the fill walks the model.
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/set/SetPath.hpp"

#include <log/Assert.hpp>
#include <properties/FactoryValues.hpp>

#include <cstring>
#include <iterator>

#ifndef ORVEX_DEFAULT_NTP_SERVER
// A build can define this and the three settings below itself. The text is checked while compiling
// by copyText, ipv4 or pincode, so an unusable setting stops the build.
#define ORVEX_DEFAULT_NTP_SERVER "pool.ntp.org"
#endif
#ifndef ORVEX_DEFAULT_DNS1
#define ORVEX_DEFAULT_DNS1 "9.9.9.9"
#endif
#ifndef ORVEX_DEFAULT_DNS2
#define ORVEX_DEFAULT_DNS2 "1.1.1.1"
#endif
#ifndef ORVEX_DEFAULT_PINCODE
#define ORVEX_DEFAULT_PINCODE "1234"
#endif

namespace {

// Result of properties_factoryDefault when the model lacks the code, when kSources has no row for
// it, or when its table has no default for the address.
constexpr uint32_t kNoEntry = 16;

// Dotted IPv4 text of a build setting to the stored form (first octet in the
// most significant byte). Malformed text fails the build.
constexpr uint32_t ipv4(const char *text) {
    uint32_t address = 0;
    uint32_t octet = 0;
    int octets = 0;
    int digits = 0;
    // The loop has no end condition because the terminator must still pass through the branch that
    // stores an octet; otherwise the last octet would be lost.
    for (const char *p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            octet = octet * 10 + static_cast<uint32_t>(*p - '0');
            // Checked after each digit, so octet cannot overflow: "256" is refused at its third
            // digit, and "0001" at its fourth although the value would fit.
            if (++digits > 3 || octet > 255)
                throw "bad IPv4 octet";
        } else if (*p == '.' || *p == '\0') {
            // Catches a leading dot, a trailing dot and "1..2", since digits went back to 0 at the
            // previous separator.
            if (digits == 0)
                throw "empty IPv4 octet";
            address = (address << 8) | octet;
            ++octets;
            octet = 0;
            digits = 0;
            if (*p == '\0')
                break;
        } else {
            // A throw that is reached while a constexpr object is initialised is a compile error,
            // not a run-time exception; the checks in these helpers rely on that.
            throw "bad IPv4 character";
        }
    }
    // "1.2.3" ends with 3 octets and "1.2.3.4.5" with 5; without the count, the fifth would
    // silently push the first one out of the 32 bits.
    if (octets != 4)
        throw "IPv4 needs four octets";
    return address;
}

// Digits are kept as numbers and not as characters: "1234" becomes 1, 2, 3, 4.
constexpr prop_pincode_t pincode(const char *digits) {
    prop_pincode_t value{};
    for (uint16_t i = 0; i < PROP_PINCODE_DIGITS; ++i) {
        // Text that is too short fails here as well, because its terminator lies below '0'; the
        // loop therefore does not read past the end of the string.
        if (digits[i] < '0' || digits[i] > '9')
            throw "the PIN code needs four digits";
        value.digits[i] = static_cast<uint8_t>(digits[i] - '0');
    }
    if (digits[PROP_PINCODE_DIGITS] != '\0')
        throw "the PIN code needs four digits";
    value.count = PROP_PINCODE_DIGITS;
    return value;
}

// Only the characters are copied, not the terminator. The destination has to be zeroed beforehand,
// as value{} does in the callers.
template <size_t N> constexpr void copyText(char (&dst)[N], const char *text) {
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        // Keeps the last element free for the terminator: with N = 8, seven characters fit and the
        // eighth throws.
        if (i + 1 >= N)
            throw "default text too long";
        dst[i] = text[i];
    }
}

constexpr prop_timeserver_t timeserver() {
    prop_timeserver_t value{};
    copyText(value.server, ORVEX_DEFAULT_NTP_SERVER);
    copyText(value.timeZone, "Greenwich");
    return value;
}

constexpr prop_version_t version() {
    prop_version_t value{};
    copyText(value.text, "0.0.0");
    return value;
}

constexpr prop_mixer_t mixerAllOff() {
    prop_mixer_t value{};
    // Value initialisation leaves the gains at 0, so -9000 has to be written to each of them.
    for (int16_t &gain : value.gains)
        gain = -9000;
    value.count = PROP_MIXER_GAINS;
    return value;
}

constexpr prop_limitsRangeSigned_t kLimitsRangeSigned = {0, 0, -9000, 100};
constexpr prop_version_t kVersion = version();
constexpr prop_mac_t kMac = {};
constexpr prop_ip_t kIp = {1, ipv4("127.0.0.1"),        ipv4("255.255.255.0"),
                           0, ipv4(ORVEX_DEFAULT_DNS1), ipv4(ORVEX_DEFAULT_DNS2)};
constexpr prop_cmdAddress_t kAddress = {1, PROP_MODEL_DEVICE_TYPE};
constexpr int8_t kZero8 = 0;
constexpr uint8_t kZeroU8 = 0;
constexpr uint8_t kOneU8 = 1;
constexpr int16_t kZero16 = 0;
constexpr prop_timeserver_t kTimeserver = timeserver();
constexpr prop_pincode_t kPincode = pincode(ORVEX_DEFAULT_PINCODE);
constexpr prop_gpiValue_t kGpiValue = {0, 0};
namespace fv = prop::factory;
// Taken field by field from the shared factory values. The braces are positional, so the order
// here has to follow the order of the fields in the record type; the same goes for the other brace
// lists around it.
constexpr prop_triggerVoltage_t kTriggerVoltage = {fv::kTriggerVoltage.mode,      fv::kTriggerVoltage.levels[0],
                                                   fv::kTriggerVoltage.levels[1], fv::kTriggerVoltage.levels[2],
                                                   fv::kTriggerVoltage.levels[3], fv::kTriggerVoltage.levels[4]};
constexpr prop_gpoType_t kGpoType = {fv::kGpoType.type, fv::kGpoType.time1, fv::kGpoType.time2};
constexpr prop_gpoTrigger2_t kGpoTrigger2 = {5000, 5000, 0};
constexpr prop_mixer_t kMixer = mixerAllOff();
constexpr prop_agcNg_t kAgcNg = {0, 0, 0, 1500, -4000, 3000, 500, 500, 0, -5500, 100, 500, 500};
constexpr prop_compressor_t kCompressor = {0, 0, 100, 0, 1000, 1000, 0};
constexpr prop_pagingVolume_t kPagingVolume = {-1000, 0};
constexpr prop_limiter_t kLimiter = {0, 0, 25000, 80000};
constexpr prop_delay_t kDelay = {0, 6};
constexpr int16_t kTriggerLevel = fv::kTriggerLevel;
constexpr prop_talkOver_t kTalkOver = {fv::kTalkOver.enabled,  fv::kTalkOver.source,    fv::kTalkOver.holdTime,
                                       fv::kTalkOver.fadeTime, fv::kTalkOver.threshold, fv::kTalkOver.depth};
// Every priority entry starts off, triggered by the first GPI with line input 1.
constexpr prop_priority_t kPriority = {fv::kPriority.enabled,  uint32_t(PROP_MODEL_GPI_GROUP) << 24,
                                       fv::kPriority.source,   fv::kPriority.holdTime,
                                       fv::kPriority.fadeTime, fv::kPriority.level,
                                       fv::kPriority.output};
constexpr prop_zoneVoiceFileSettings_t kZoneVoiceFileSettings = {};
constexpr prop_aec_t kAec = {0, 0};
constexpr prop_generator_t kGenerator = {2, 1000, 10};
constexpr prop_subscriptionSettings_t kSubscriptionSettings = {0, 0xFFFFFFFF, 200, 120};
constexpr int8_t kVuValue = -85;

using Lookup = uint32_t (*)(prop_address_t, const void **);

// Gives a typed table function the common Lookup signature. A wrapper is made for each table
// because calling a function through a pointer of another type is undefined behaviour.
template <typename T, uint32_t (*table)(prop_address_t, const T **)>
uint32_t lookupFrom(prop_address_t address, const void **out) {
    const T *value = nullptr;
    const uint32_t result = table(address, &value);
    // When the table has no entry, *out stays as the caller set it.
    if (result == 0)
        *out = value;
    return result;
}

// One row of kSources. Either constant or lookup is set and the other is null;
// properties_factoryDefault uses the lookup whenever there is one.
struct Source {
    uint16_t code;
    // Points to an object with static storage, so it stays valid for the whole run. The type is
    // lost here, and only the model still knows the size.
    const void *constant;
    Lookup lookup;
};

// The object must be at least as large as the value the model describes for the code, because
// type->size bytes are copied from it; hence separate zeros such as kZero8, kZeroU8 and kZero16.
#define CONSTANT(code, value)                                                                                          \
    Source {                                                                                                           \
        eCmd_code_##code, &value, nullptr                                                                              \
    }
// For values that depend on the address; T must be the record type which the table function hands
// out.
#define TABLE(code, T, table)                                                                                          \
    Source {                                                                                                           \
        eCmd_code_##code, nullptr, lookupFrom<T, table>                                                                \
    }
// Searched from the top by findSource, so the order of the rows has no meaning as long as a code
// appears once; a second row for the same code would not be reached.
constexpr Source kSources[] = {
    CONSTANT(LIMITS_RANGE_SIGNED, kLimitsRangeSigned),
    CONSTANT(VERSION, kVersion),
    CONSTANT(MAC, kMac),
    CONSTANT(IP, kIp),
    CONSTANT(ADDRESS, kAddress),
    TABLE(NAME, prop_name_t, properties_defaultNameTable),
    CONSTANT(LOAD, kZero8),
    CONSTANT(TIMESERVER, kTimeserver),
    CONSTANT(PINCODE, kPincode),
    CONSTANT(GPIO_DIRECTION, kZeroU8),
    CONSTANT(GPI_VALUE, kGpiValue),
    CONSTANT(TRIGGER_VOLTAGE, kTriggerVoltage),
    CONSTANT(GPO_TYPE, kGpoType),
    CONSTANT(GPO_TRIGGER2, kGpoTrigger2),
    CONSTANT(GPO_ENABLE, kZeroU8),
    TABLE(ENABLE, uint8_t, properties_defaultEnableTable),
    CONSTANT(MIXER, kMixer),
    CONSTANT(ROUTE, kZero8),
    TABLE(SOURCEMAP, prop_sourcemap_t, properties_defaultSourcemapTable),
    CONSTANT(GAIN, kZero16),
    TABLE(VOLUME, int16_t, properties_defaultVolumeTable),
    CONSTANT(MUTE, kZeroU8),
    CONSTANT(AGC_NG, kAgcNg),
    CONSTANT(COMPRESSOR, kCompressor),
    CONSTANT(PAGING_VOLUME, kPagingVolume),
    CONSTANT(LIMITER, kLimiter),
    TABLE(FILTER, prop_filter_t, properties_defaultFilterTable),
    CONSTANT(ANTI_FEEDBACK, kZeroU8),
    TABLE(ANTI_FEEDBACK_PROPERTIES, prop_antiFeedbackProperties_t, properties_defaultAfpTable),
    CONSTANT(DELAY, kDelay),
    CONSTANT(ANTI_PHASE, kZeroU8),
    CONSTANT(TRIGGER_LEVEL, kTriggerLevel),
    CONSTANT(TALK_OVER, kTalkOver),
    CONSTANT(PRIORITY, kPriority),
    CONSTANT(ZONE_VOICE_FILE_SETTINGS, kZoneVoiceFileSettings),
    CONSTANT(AEC, kAec),
    CONSTANT(AEC_MODE, kOneU8),
    CONSTANT(PHANTOM, kZeroU8),
    CONSTANT(GENERATOR, kGenerator),
    CONSTANT(SUBSCRIPTION_SETTINGS, kSubscriptionSettings),
    CONSTANT(VU_VALUE, kVuValue),
    // Every link starts disabled, naming the same block of the partner channel.
    TABLE(LINK, prop_link_t, properties_getDefaultLink),
};
#undef CONSTANT
#undef TABLE

const Source *findSource(uint16_t code) {
    for (const Source &source : kSources)
        if (source.code == code)
            return &source;
    return nullptr;
}

} // namespace

// Copies the factory value of one property to out. The size is the room at out and may exceed the
// value. Returns 0 on success, kNoEntry when there is no default and 512 when the room is too
// small; in both failing cases out is left untouched.
uint32_t properties_factoryDefault(uint16_t code, prop_address_t address, void *out, uint32_t size) {
    const prop::ValueType *type = prop::findValueType(properties_model(), code);
    const Source *source = findSource(code);
    if (type == nullptr || source == nullptr)
        return kNoEntry;
    if (size < type->size)
        return 512;
    const void *value = source->constant;
    // For a table row value starts as null and is set by the lookup. Whatever non-zero result a
    // table gives is reported as kNoEntry.
    if (source->lookup != nullptr && source->lookup(address, &value) != 0)
        return kNoEntry;
    std::memcpy(out, value, type->size);
    return 0;
}

// Clears the whole store, then walks the properties of the model, finds the place of each in this
// store and copies its factory value there. Earlier contents are lost.
uint32_t properties_fillDefaults(prop_settings_t *pSettings) {
    if (pSettings == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return 1;
    }
    // Padding bytes take part in the setters' change test, so start from zero.
    std::memset(pSettings, 0, sizeof *pSettings);
    // Results for single properties are not collected: one without a factory value keeps the zero
    // bytes from the memset, and the fill still returns 0.
    prop::forEachProperty(properties_model(),
                          [&](uint16_t code, prop_address_t address, const prop::Home &home, const prop::Group &) {
                              void *place = nullptr;
                              // The place is used only if it was found. Passing home.size as the
                              // room keeps the copy inside the field: a value larger than its home
                              // is refused with 512 instead of running into the next field.
                              if (properties_getStructByCode(code, address, pSettings, &place) == 0)
                                  properties_factoryDefault(code, address, place, home.size);
                          });
    return 0;
}

uint32_t settings_setDefault() {
    return properties_fillDefaults(&properties_settingsStore);
}
