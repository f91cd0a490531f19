// The settings refresh: after the restore, every persistent value is pushed
// through its callback once, in the order of the settings file (the model's
// walk), with the stored value as both the stored and the new value.
#include "Common.hpp"

#include "properties/Accessors.hpp"
#include "properties/Model.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <cstdlib>

namespace {

// Replays the settings store into the installed callbacks. For each property of the model,
// settings_refresh looks up its code in kKinds, which says whether to call the callback, report a
// change or stamp the version. For a call it locates the value in properties_settingsStore and
// passes the pointer to call, which casts it to the code's type and picks the slot. Results are
// ORed together, so a failing property does not stop the walk. prop_installCallbacks must have run
// before, as empty slots are skipped.
enum class Handling { None, Mark, MarkOnce, Call, Version };

// One row per code. The failure text is used as a format string with the property's address as its
// argument, so it needs exactly one 32-bit hex placeholder.
struct Kind {
    uint16_t code;
    Handling handling;
    const char *failure; // accessor failure text; null: located directly
};

// What the refresh does per kind; kinds not listed are not pushed anywhere.
constexpr Kind kKinds[] = {
    {eCmd_code_LIMITS_RANGE_SIGNED, Handling::Mark, nullptr},
    {eCmd_code_VERSION, Handling::Version, nullptr},
    {eCmd_code_MAC, Handling::Call, nullptr},
    {eCmd_code_IP, Handling::Call, nullptr},
    {eCmd_code_ADDRESS, Handling::Call, nullptr},
    {eCmd_code_NAME, Handling::Call, "Get : name (0x%08X) failed"},
    {eCmd_code_TIMESERVER, Handling::Call, nullptr},
    {eCmd_code_PINCODE, Handling::MarkOnce, nullptr},
    {eCmd_code_GPIO_DIRECTION, Handling::Call, nullptr},
    {eCmd_code_TRIGGER_VOLTAGE, Handling::Call, nullptr},
    {eCmd_code_GPO_TYPE, Handling::Call, nullptr},
    {eCmd_code_GPO_TRIGGER2, Handling::Call, nullptr},
    {eCmd_code_GPO_ENABLE, Handling::Call, nullptr},
    {eCmd_code_ENABLE, Handling::Call, "Get : enable (0x%08X) failed"},
    {eCmd_code_MIXER, Handling::Call, "Get : mixer (0x%08X) failed"},
    {eCmd_code_ROUTE, Handling::Call, nullptr},
    {eCmd_code_SOURCEMAP, Handling::Call, "Get : sourcemap (0x%08X) failed"},
    {eCmd_code_GAIN, Handling::Call, "Get : gain (0x%08X) failed"},
    {eCmd_code_VOLUME, Handling::Call, "Get : volume (0x%08X) failed"},
    {eCmd_code_MUTE, Handling::Call, "Get : mute (0x%08X) failed"},
    {eCmd_code_AGC_NG, Handling::Call, "Get : agcNg (0x%08X) failed"},
    {eCmd_code_COMPRESSOR, Handling::Call, nullptr},
    {eCmd_code_PAGING_VOLUME, Handling::Call, nullptr},
    {eCmd_code_LIMITER, Handling::Call, "Get : limiter (0x%08X) failed"},
    {eCmd_code_FILTER, Handling::Call, "Get : filter (0x%08X) failed"},
    {eCmd_code_ANTI_FEEDBACK, Handling::Call, "Get : antiFeedback (0x%08X) failed"},
    {eCmd_code_ANTI_FEEDBACK_PROPERTIES, Handling::Call, "Get : antiFeedbackProperties (0x%08X) failed"},
    {eCmd_code_DELAY, Handling::Call, "Get : delay (0x%08X) failed"},
    {eCmd_code_ANTI_PHASE, Handling::Call, "Get : antiPhase (0x%08X) failed"},
    {eCmd_code_TRIGGER_LEVEL, Handling::Call, "Get : triggerLevel (0x%08X) failed"},
    {eCmd_code_TALK_OVER, Handling::Call, nullptr},
    {eCmd_code_PRIORITY, Handling::Call, nullptr},
    {eCmd_code_ZONE_VOICE_FILE_SETTINGS, Handling::Call, nullptr},
    {eCmd_code_AEC, Handling::Call, nullptr},
    {eCmd_code_AEC_MODE, Handling::Call, nullptr},
    {eCmd_code_PHANTOM, Handling::Call, "Get : phantom (0x%08X) failed"},
    {eCmd_code_GENERATOR, Handling::Call, nullptr},
    {eCmd_code_SUBSCRIPTION_SETTINGS, Handling::Call, nullptr},
    {eCmd_code_VU_VALUE, Handling::Call, "Get : vuValue (0x%08X) failed"},
    {eCmd_code_LINK, Handling::Call, "Get : link (0x%08X) failed"},
};

// Linear search that returns the first match, so a second row for the same code would have no
// effect. Null tells the walk to skip the property.
const Kind *kindOf(uint16_t code) {
    for (const Kind &k : kKinds)
        if (k.code == code)
            return &k;
    return nullptr;
}

// Calls the installed callback of a code with v as both values; an empty slot
// leaves the value as it is.
template <typename T> T *as(void *v) {
    // The cast is unchecked: the type named in a case below must be the one
    // properties_getStructByCode locates for that code.
    return static_cast<T *>(v);
}
// The macros contain the return, so no case falls through into the next. The forms differ in the
// callback's parameters: A passes the address and both values, AS adds the send data, and V passes
// the values alone.
uint32_t call(uint16_t code, prop_address_t a, void *v, cmd_sendData_t *sd) {
    const prop_callbacks_t &c = prop_callbacks;
#define APPCB_A(slot, T) return c.slot ? c.slot(a, as<T>(v), as<T>(v)) : 0
#define APPCB_AS(slot, T) return c.slot ? c.slot(a, as<T>(v), as<T>(v), sd) : 0
#define APPCB_V(slot, T) return c.slot ? c.slot(as<T>(v), as<T>(v)) : 0
    switch (code) {
    case eCmd_code_MAC:
        APPCB_V(prop_setMac, prop_mac_t);
    case eCmd_code_IP:
        APPCB_V(prop_setIp, prop_ip_t);
    case eCmd_code_ADDRESS:
        APPCB_V(prop_setDeviceAddress, prop_cmdAddress_t);
    case eCmd_code_NAME:
        APPCB_A(prop_setDeviceName, prop_name_t);
    case eCmd_code_TIMESERVER:
        // Written out because this callback takes the send data but no address, which none of the
        // three forms covers.
        return c.prop_setTimeserver ? c.prop_setTimeserver(as<prop_timeserver_t>(v), as<prop_timeserver_t>(v), sd) : 0;
    case eCmd_code_TRIGGER_VOLTAGE:
        APPCB_A(prop_setGpioAnalogConfig, prop_triggerVoltage_t);
    case eCmd_code_GPO_TYPE:
        APPCB_AS(prop_setGpioType, prop_gpoType_t);
    case eCmd_code_GPO_TRIGGER2:
        APPCB_A(prop_setGpioOutputConfig, prop_gpoTrigger2_t);
    case eCmd_code_GPO_ENABLE:
        APPCB_A(prop_setGpoValue, uint8_t);
    case eCmd_code_ENABLE:
        APPCB_AS(prop_setEnable, uint8_t);
    case eCmd_code_MIXER:
        APPCB_AS(prop_setZoneMixerGains, prop_mixer_t);
    case eCmd_code_ROUTE:
        APPCB_AS(prop_setRoute, int8_t);
    case eCmd_code_SOURCEMAP:
        APPCB_A(prop_setZoneMixerInputs, prop_sourcemap_t);
    case eCmd_code_GAIN:
        APPCB_A(prop_setInputGain, int16_t);
    case eCmd_code_VOLUME:
        APPCB_A(prop_setVolume, int16_t);
    case eCmd_code_MUTE:
        APPCB_A(prop_setVolMute, uint8_t);
    case eCmd_code_AGC_NG:
        APPCB_A(prop_setAgcNg, prop_agcNg_t);
    case eCmd_code_COMPRESSOR:
        APPCB_A(prop_setCompressor, prop_compressor_t);
    case eCmd_code_PAGING_VOLUME:
        APPCB_A(prop_setPagingZoneSettings, prop_pagingVolume_t);
    case eCmd_code_LIMITER:
        APPCB_A(prop_setOutputLimiter, prop_limiter_t);
    case eCmd_code_FILTER:
        APPCB_A(prop_setFilter, prop_filter_t);
    case eCmd_code_ANTI_FEEDBACK:
        APPCB_AS(prop_setAfbFilters, uint8_t);
    case eCmd_code_ANTI_FEEDBACK_PROPERTIES:
        APPCB_A(prop_setAntiFeedbackProperties, prop_antiFeedbackProperties_t);
    case eCmd_code_DELAY:
        APPCB_A(prop_setDelay, prop_delay_t);
    case eCmd_code_ANTI_PHASE:
        APPCB_A(prop_setAntiPhase, uint8_t);
    case eCmd_code_TRIGGER_LEVEL:
        APPCB_A(prop_setLevelDetector, int16_t);
    case eCmd_code_TALK_OVER:
        APPCB_A(prop_setZoneTalkover, prop_talkOver_t);
    case eCmd_code_PRIORITY:
        APPCB_A(prop_setZonePriority, prop_priority_t);
    case eCmd_code_ZONE_VOICE_FILE_SETTINGS:
        APPCB_A(prop_setZoneVoiceFileSettings, prop_zoneVoiceFileSettings_t);
    case eCmd_code_PHANTOM:
        APPCB_A(prop_setPhantom, uint8_t);
    case eCmd_code_GENERATOR:
        APPCB_V(prop_setGenerator, prop_generator_t);
    case eCmd_code_SUBSCRIPTION_SETTINGS:
        APPCB_A(prop_setSubscriptionSettings, prop_subscriptionSettings_t);
    case eCmd_code_VU_VALUE:
        APPCB_A(prop_setVuValue, int8_t);
    case eCmd_code_LINK:
        APPCB_A(prop_setLinkedChannels, prop_link_t);
        // the model's own slots
#define APPCB_OWN(code_, slot, T, form)                                                                                \
    case eCmd_code_##code_:                                                                                            \
        APPCB_##form(slot, T);
        // Turns each entry of the model's list into a case; its form (A, AS or V) is pasted onto
        // APPCB_ to choose the macro, so those macros must stay defined until after the switch. A
        // code that already has a case above would be a duplicate and not compile.
        PROP_MODEL_OWN_CALLBACKS(APPCB_OWN)
#undef APPCB_OWN
    default:
        // A code marked Handling::Call that has no case in this model ends here and counts as
        // success.
        return 0;
    }
#undef APPCB_A
#undef APPCB_AS
#undef APPCB_V
}

// Splits the build version at the first plus sign: a string such as "1.4.2+57" gives the text
// "1.4.2" and build 57. Without a plus the whole string becomes the text and the build is 0.
void stampVersion(prop_version_t &v) {
    const char *full = ORVEX_BUILD_VERSION;
    const char *plus = std::strchr(full, '+');
    // One byte is kept back so that the text, cleared below, always ends in a zero; a longer
    // version is cut.
    const std::size_t len =
        std::min<std::size_t>(plus ? std::size_t(plus - full) : std::strlen(full), sizeof v.text - 1);
    std::memset(v.text, 0, sizeof v.text);
    std::memcpy(v.text, full, len);
    // strtoul stops at the first character that is not a digit, and the cast keeps the low 16
    // bits, so 65537 would become 1.
    v.build = plus ? uint16_t(std::strtoul(plus + 1, nullptr, 10)) : 0;
    v.buildId = ORVEX_BUILD_ID;
}

} // namespace

// One message is opened before the walk and closed after it, so what the callbacks add to the send
// data goes into the same message. The return value covers callback results only: a value that
// cannot be located is skipped without changing it.
uint32_t settings_refresh() {
    cmd_sendData_t sd;
    prop_copySendData(nullptr, &sd);
    cmd_msgBegin(&sd, &properties_settingsStore);
    uint32_t result = 0;
    // Shared by the whole walk, so many PINCODE properties report a single change. A second
    // MarkOnce kind would share this flag and might then not be reported.
    bool pinMarked = false;
    prop::forEachProperty(properties_model(), [&](uint16_t code, prop_address_t address, const auto &, const auto &) {
        const Kind *kind = kindOf(code);
        if (kind == nullptr)
            return;
        switch (kind->handling) {
        case Handling::None:
            return;
        case Handling::Mark:
        case Handling::MarkOnce:
            if (kind->handling == Handling::MarkOnce && pinMarked)
                return;
            pinMarked = pinMarked || kind->handling == Handling::MarkOnce;
            // With prop_hwApply off no change is reported, but a MarkOnce kind still counts as
            // done.
            if (prop_hwApply && prop_callbacks.prop_markChanged != nullptr)
                prop_callbacks.prop_markChanged();
            return;
        case Handling::Version:
            // Overwrites the restored version in the store with that of the running build; no
            // callback is involved.
            stampVersion(properties_settingsStore.device.version);
            return;
        case Handling::Call:
            break;
        }
        void *value = nullptr;
        if (properties_getStructByCode(code, address, &properties_settingsStore, &value) != 0) {
            // A kind without a text is skipped silently.
            if (kind->failure != nullptr)
                log_error(kind->failure, address);
            return;
        }
        // The same pointer serves as stored and new value, so a callback cannot tell from
        // comparing them that something is to be applied. Codes mix in the OR: results 2 and 1024
        // give 1026, which shows that something failed but not where.
        result |= call(code, address, value, &sd);
    });
    properties_sendDataEnd(&sd);
    return result;
}
