// The SET descriptions of the model (callback, link step and the hooks where a
// code differs) and the per-type setters over the engine's common setter. The
// descriptions of the codes only some models hold are the model's
// (set/ModelSetTypes.hpp).

#include "Describe.hpp"
#include "properties/SafeForms.hpp"
#include "properties/SendData.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#if !defined(ORVEX_BUILD_VERSION) || !defined(ORVEX_BUILD_ID)
#error "the build sets ORVEX_BUILD_VERSION and ORVEX_BUILD_ID"
#endif

namespace propmodel::set {
namespace {

// ---- callback adapters: the typed slots of prop_callbacks behind one shape ----

uint32_t storeOnly(void *stored, const void *value, std::size_t size) {
    // Stands in for a callback that is not installed: the value is copied into the store and the
    // settings are marked as changed.
    storeValue(stored, value, size, true);
    return 0;
}

// The slot is a template argument but its pointer is read at each call, so a callback installed
// later takes effect at once. With a callback present nothing is stored here and its result is
// passed on; T must be the value type of the code, since s and n arrive untyped.
template <typename T, auto Slot> uint32_t withAddress(prop_address_t a, void *s, void *n, cmd_sendData_t *) {
    auto fn = prop_callbacks.*Slot;
    return fn ? fn(a, static_cast<T *>(s), static_cast<T *>(n)) : storeOnly(s, n, sizeof(T));
}
// For callbacks that also need the send data of the running request.
template <typename T, auto Slot> uint32_t withSendData(prop_address_t a, void *s, void *n, cmd_sendData_t *sd) {
    auto fn = prop_callbacks.*Slot;
    return fn ? fn(a, static_cast<T *>(s), static_cast<T *>(n), sd) : storeOnly(s, n, sizeof(T));
}
// For callbacks whose signature has no address; the adapter drops it.
template <typename T, auto Slot> uint32_t valuesOnly(prop_address_t, void *s, void *n, cmd_sendData_t *) {
    auto fn = prop_callbacks.*Slot;
    return fn ? fn(static_cast<T *>(s), static_cast<T *>(n)) : storeOnly(s, n, sizeof(T));
}
template <typename T, auto Slot> uint32_t valuesAndSendData(prop_address_t, void *s, void *n, cmd_sendData_t *sd) {
    auto fn = prop_callbacks.*Slot;
    return fn ? fn(static_cast<T *>(s), static_cast<T *>(n), sd) : storeOnly(s, n, sizeof(T));
}

// Gives a typed link setter the untyped shape the descriptions need. The setter is a template
// argument, so a value type that does not fit it fails to compile.
template <typename T, uint32_t (*Linked)(prop_address_t, const T *, prop_settings_t *, uint32_t, cmd_sendData_t *)>
uint32_t linkVia(prop_address_t a, const void *value, void *s, uint32_t level, cmd_sendData_t *sd) {
    return Linked(a, static_cast<const T *>(value), static_cast<prop_settings_t *>(s), level, sd);
}

// ---- the differences of single types ----

// VOLUME: besides its static limit, the value lies in the range record bound to
// its channel (where the model says so, only while the record is enabled). The
// record is found by the resolved group and channel, so an address with another
// member byte or member index cannot pass by it.
uint32_t volumeRange(prop_address_t address, void *value, void *store, uint32_t clamp) {
    const auto *s = static_cast<const prop_settings_t *>(store);
    const int32_t idx = volumeRangeIndex(address);
    // No range record belongs to this group and channel, so only the static limit applies.
    if (idx < 0) {
        return 0;
    }
    const prop_limitsRangeSigned_t &range = s->limitsRangeSigned[idx];
    // In a model without this condition a disabled record still goes on to the clamp or check
    // below.
    if (PROP_MODEL_RANGE_ONLY_WHEN_ENABLED && !range.enabled) {
        return 0;
    }
    int16_t v;
    std::memcpy(&v, value, sizeof v);
    // Clamping writes the adjusted value back and succeeds; the check further down leaves the
    // value alone and reports the result instead.
    if (clamp) {
        v = int16_t(cmd_limitClampToRange(v, range.min, range.max, 100));
        std::memcpy(value, &v, sizeof v);
        return 0;
    }
    // The maximum comes before the minimum here, the reverse of the clamp call above. The first
    // limit of VOLUME is read without a test, so limitsOf must give a non-empty list for it.
    const cmd_limitDynamic_t dynamic{range.enabled, range.max, range.min};
    return cmd_limitCheckDynamic(&dynamic, limitsOf(eCmd_code_VOLUME, address).data[0].number, v);
}

// LIMITS_RANGE_SIGNED: an enabled new range re-sets its volume into it (the
// store holds the new range only during that call).
uint32_t rangeResetsVolume(prop_address_t address, const void *value, void *store, uint32_t level, cmd_sendData_t *sd) {
    auto *s = static_cast<prop_settings_t *>(store);
    const auto *range = static_cast<const prop_limitsRangeSigned_t *>(value);
    // The low 16 bits of the address are the record index.
    const uint32_t idx = address & 0xFFFFu;
    const prop_address_t volume = volumeOfRange(idx);
    // volumeOfRange gives 0 for a record without a channel in this model. The index is also tested
    // against the record count, because it is used on the array below.
    if (!range->enabled || volume == 0 || idx >= PROP_LIMITS_RANGE_SIGNED_COUNT) {
        return 0;
    }
    int16_t *current = nullptr;
    if (properties_getStructVolume(volume, s, &current) != 0) {
        return 0;
    }
    // cmd_setVolume finds its range through the store, so the new record has to be there while it
    // runs. The old one is put back whatever the result, leaving the storing of the new range to
    // the CopyMark step of this code.
    const prop_limitsRangeSigned_t old = s->limitsRangeSigned[idx];
    s->limitsRangeSigned[idx] = *range;
    // A copy is passed because volumeRange writes a clamped value back through its pointer, and
    // that must not be the stored volume itself.
    int16_t again = *current;
    // The clamp flag is 1, so a volume outside the new range is moved into it rather than refused.
    const uint32_t result = cmd_setVolume(volume, &again, s, level, sd, 1);
    s->limitsRangeSigned[idx] = old;
    return result;
}

// ADDRESS: from outside the device only the index may change.
void addressKeepsType(void *value, const void *stored, uint32_t level) {
    // The device type is silently replaced by the stored one instead of failing the request;
    // higher access levels keep the type they sent.
    if (level <= eCmd_accessLevel_external) {
        static_cast<prop_cmdAddress_t *>(value)->deviceType =
            static_cast<const prop_cmdAddress_t *>(stored)->deviceType;
    }
}

// TIMESERVER: the server text ends up in the NTP daemon's configuration, so it
// must be an IPv4 address or a host name (letters, digits, dots, hyphens; not
// starting with a hyphen or a dot), whether the value is checked or clamped.
uint32_t timeserverName(prop_address_t, void *value, void *, uint32_t) {
    // The clamp flag is ignored, since a bad name has no nearest valid value. The buffer size goes
    // along to bound the text.
    const auto *ts = static_cast<const prop_timeserver_t *>(value);
    return prop::checkHostName(ts->server, sizeof ts->server, "time server");
}

// VERSION: whatever was set, the store carries the running build's identity.
void buildIdentity(void *stored) {
    // Splits the build string at its first plus sign: 1.2.3+45 gives the text 1.2.3 and build 45.
    // Without a plus the whole string is the text and build is 0.
    auto *v = static_cast<prop_version_t *>(stored);
    const char *full = ORVEX_BUILD_VERSION;
    const char *plus = std::strchr(full, '+');
    // Capped one below the buffer size; with the clearing below, the last byte stays zero and ends
    // the text.
    const std::size_t textLen =
        std::min<std::size_t>(plus ? std::size_t(plus - full) : std::strlen(full), sizeof v->text - 1);
    std::memset(v->text, 0, sizeof v->text);
    std::memcpy(v->text, full, textLen);
    // Conversion stops at the first character that is not a digit, and only the low 16 bits of the
    // number are kept.
    v->build = plus ? uint16_t(std::strtoul(plus + 1, nullptr, 10)) : 0;
    v->buildId = ORVEX_BUILD_ID;
}

// PINCODE: tag 1 carries digits applied to elements 0 to 3 through the array
// operation of the parameter; an indexed list names the elements it sets.
uint32_t readPincode(const cmd_record_t *record, void *value) {
    auto *pin = static_cast<prop_pincode_t *>(value);
    const uint8_t *data = nullptr;
    uint16_t len = 0;
    uint8_t op = 0;
    uint32_t r = cmd_listFind(record->paramList, record->paramListLen, 1, &data, &len, &op);
    // A request without tag 1 succeeds and leaves the digits as they were.
    if (r == eErr_flag_notFound) {
        return 0;
    }
    if (r != 0) {
        return r & 0x00FFFFFFu;
    }
    for (uint16_t i = 0; i < PROP_PINCODE_DIGITS; ++i) {
        uint8_t digit = 0;
        // The indexed form may name any subset of the elements; one it does not name is skipped,
        // so a gap does not end the loop.
        if (op == eCmd_arrayOp_setIndexed) {
            r = cmd_findIndexedU8(data, len, i, &digit);
            if (r == eErr_flag_notFound) {
                continue;
            }
            if (r != 0) {
                return r & 0x00FFFFFFu;
            }
        } else {
            // A plain list is positional and ends the loop at its length: two bytes touch elements
            // 0 and 1 only. Bytes past the last digit are not read.
            if (i >= len) {
                break;
            }
            digit = data[i];
        }
        // Applies one element at a time and updates the count along with the digits. An error ends
        // the loop with the earlier elements already applied to value.
        r = cmd_arrayApply(pin->digits, &pin->count, 1, PROP_PINCODE_DIGITS, op, i, &digit);
        if (r != 0) {
            return r & 0x00FFFFFFu;
        }
    }
    return 0;
}

// MIXER: the count is fixed at 16, so a list of fewer gains replaces the first
// ones and keeps the others.
uint32_t readMixer(const cmd_record_t *record, void *value) {
    auto *v = static_cast<prop_mixer_t *>(value);
    // The list reader gets a local count, so the length of the list does not reach v->count. With
    // a count of 16, a list of 3 gains replaces gains 0 to 2, keeps 3 to 15 and leaves the count
    // at 16.
    uint16_t count = v->count;
    const uint32_t r =
        cmd_listGetU16Array16(record->paramList, record->paramListLen, reinterpret_cast<uint16_t *>(v->gains), &count);
    return readResult(r);
}

// Fills four lists in one call: files, sources, levels and triggers. Unlike in readMixer, the
// counts of the value itself are passed, so the reader works on them directly.
uint32_t readVoiceFiles(const cmd_record_t *record, void *value) {
    auto *v = static_cast<prop_zoneVoiceFileSettings_t *>(value);
    const uint32_t r = cmd_listGetU8Array(record->paramList, record->paramListLen, v->voiceFiles, &v->voiceFilesCount,
                                          v->sources, &v->sourcesCount, reinterpret_cast<uint16_t *>(v->levels),
                                          &v->levelsCount, v->triggers, &v->triggersCount);
    return readResult(r);
}

using CB = prop_callbacks_t;
// Short name for the rows that hand their value to a callback adapter instead of having it copied
// directly.
constexpr StoreMode kCb = StoreMode::Callback;

// Callback adapters by code: the value type is the model's.
#define AV(code, slot) withAddress<properties_valueOf<eCmd_code_##code>, &CB::slot>
// The suffix letters must match the signature of the slot: AV passes address and values, AVS adds
// the send data. A wrong choice does not compile.
#define AVS(code, slot) withSendData<properties_valueOf<eCmd_code_##code>, &CB::slot>
// Values only, without address or send data.
#define VO(code, slot) valuesOnly<properties_valueOf<eCmd_code_##code>, &CB::slot>
// Values and send data, without the address.
#define VOS(code, slot) valuesAndSendData<properties_valueOf<eCmd_code_##code>, &CB::slot>
// The code picks the value type and the name picks the properties_setLinked function, so both have
// to be given and belong together.
#define LINK(code, name) linkVia<properties_valueOf<eCmd_code_##code>, properties_setLinked##name>

// The codes every model holds.
constexpr TypeDesc kCommonTypes[] = {
    {eCmd_code_VERSION, nullptr, StoreMode::CopyNoMark, nullptr, kDeviceOnly, nullptr, nullptr, nullptr, nullptr,
     buildIdentity},
    {eCmd_code_MAC, nullptr, StoreMode::CopyMark, nullptr, kDeviceOnly, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_IP, VO(IP, prop_setIp), kCb, nullptr, kDeviceOnly, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_ADDRESS, VO(ADDRESS, prop_setDeviceAddress), kCb, nullptr, 0, nullptr, addressKeepsType, nullptr,
     nullptr, nullptr},
    {eCmd_code_NAME, AV(NAME, prop_setDeviceName), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_LOAD, nullptr, StoreMode::CopyNoMark, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_TIMESERVER, VOS(TIMESERVER, prop_setTimeserver), kCb, nullptr, 0, nullptr, nullptr, timeserverName,
     nullptr, nullptr},
    {eCmd_code_PINCODE, nullptr, StoreMode::CopyMark, nullptr, kNoAnswer | kDeviceOnly | kOwnAccess, readPincode,
     nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_GPI_VALUE, nullptr, StoreMode::CopyNoMark, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_TRIGGER_VOLTAGE, AV(TRIGGER_VOLTAGE, prop_setGpioAnalogConfig), kCb, nullptr, 0, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {eCmd_code_GPO_TYPE, AVS(GPO_TYPE, prop_setGpioType), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_GPO_TRIGGER2, AV(GPO_TRIGGER2, prop_setGpioOutputConfig), kCb, nullptr, 0, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {eCmd_code_GPO_ENABLE, AV(GPO_ENABLE, prop_setGpoValue), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_ENABLE, AVS(ENABLE, prop_setEnable), kCb, LINK(ENABLE, Enable), 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_MIXER, AVS(MIXER, prop_setZoneMixerGains), kCb, LINK(MIXER, Mixer), 0, readMixer, nullptr, nullptr,
     nullptr, nullptr},
    {eCmd_code_ROUTE, AVS(ROUTE, prop_setRoute), kCb, LINK(ROUTE, Route), 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_SOURCEMAP, AV(SOURCEMAP, prop_setZoneMixerInputs), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_GAIN, AV(GAIN, prop_setInputGain), kCb, LINK(GAIN, Gain), 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_VOLUME, AV(VOLUME, prop_setVolume), kCb, LINK(VOLUME, Volume), 0, nullptr, nullptr, volumeRange, nullptr,
     nullptr},
    {eCmd_code_MUTE, AV(MUTE, prop_setVolMute), kCb, LINK(MUTE, Mute), 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_AGC_NG, AV(AGC_NG, prop_setAgcNg), kCb, LINK(AGC_NG, AgcNg), 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_COMPRESSOR, AV(COMPRESSOR, prop_setCompressor), kCb, LINK(COMPRESSOR, Compressor), 0, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {eCmd_code_PAGING_VOLUME, AV(PAGING_VOLUME, prop_setPagingZoneSettings), kCb, LINK(PAGING_VOLUME, PagingVolume), 0,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_LIMITER, AV(LIMITER, prop_setOutputLimiter), kCb, LINK(LIMITER, Limiter), 0, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {eCmd_code_FILTER, AV(FILTER, prop_setFilter), kCb, LINK(FILTER, Filter), 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_ANTI_FEEDBACK, AVS(ANTI_FEEDBACK, prop_setAfbFilters), kCb, nullptr, 0, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {eCmd_code_ANTI_FEEDBACK_PROPERTIES, AV(ANTI_FEEDBACK_PROPERTIES, prop_setAntiFeedbackProperties), kCb, nullptr, 0,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_DELAY, AV(DELAY, prop_setDelay), kCb, LINK(DELAY, Delay), 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_ANTI_PHASE, AV(ANTI_PHASE, prop_setAntiPhase), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_TRIGGER_LEVEL, AV(TRIGGER_LEVEL, prop_setLevelDetector), kCb, LINK(TRIGGER_LEVEL, TriggerLevel), 0,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_TALK_OVER, AV(TALK_OVER, prop_setZoneTalkover), kCb, LINK(TALK_OVER, TalkOver), 0, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {eCmd_code_PRIORITY, AV(PRIORITY, prop_setZonePriority), kCb, LINK(PRIORITY, Priority), 0, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {eCmd_code_ZONE_VOICE_FILE_SETTINGS, AV(ZONE_VOICE_FILE_SETTINGS, prop_setZoneVoiceFileSettings), kCb, nullptr, 0,
     readVoiceFiles, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_PHANTOM, AV(PHANTOM, prop_setPhantom), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_GENERATOR, VO(GENERATOR, prop_setGenerator), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {eCmd_code_SUBSCRIPTION_SETTINGS, AV(SUBSCRIPTION_SETTINGS, prop_setSubscriptionSettings), kCb, nullptr, 0, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_VU_VALUE, AV(VU_VALUE, prop_setVuValue), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_LIMITS_RANGE_SIGNED, nullptr, StoreMode::CopyMark, nullptr, 0, nullptr, nullptr, nullptr,
     rangeResetsVolume, nullptr},
};

} // namespace
} // namespace propmodel::set

// The model's own rows (kModelTypes), with the same adapters.
#include "set/ModelSetTypes.hpp"

namespace propmodel::set {
namespace {

// Every row, sorted by code.
constexpr auto kTypes = [] {
    // Sized to the exact sum of both lists, so the two loops fill it without an empty row left
    // over; an empty one would sort to the front as code 0.
    std::array<TypeDesc, std::size(kCommonTypes) + std::size(kModelTypes)> all{};
    std::size_t n = 0;
    for (const TypeDesc &t : kCommonTypes) {
        all[n++] = t;
    }
    for (const TypeDesc &t : kModelTypes) {
        all[n++] = t;
    }
    // typeFor searches by halving and depends on this order. The sort does not keep equal codes in
    // their original order, so a code must appear in only one of the lists, or which row is found
    // becomes uncertain.
    std::sort(all.begin(), all.end(), [](const TypeDesc &a, const TypeDesc &b) { return a.code < b.code; });
    return all;
}();

#undef AVS
#undef LINK

} // namespace

// A second description for MAC that goes to the prop_setMac callback, where the row in the common
// list only copies and marks. It is not part of kTypes, so typeFor does not return it and a caller
// has to name it directly.
const TypeDesc kMacRequest = {
    eCmd_code_MAC, VO(MAC, prop_setMac), kCb, nullptr, kDeviceOnly, nullptr, nullptr, nullptr, nullptr, nullptr};

#undef AV
#undef VO
#undef VOS

// Binary search over the sorted rows. The result points into the static table and stays valid; a
// code without a row gives null.
const TypeDesc *typeFor(uint16_t c) {
    auto it =
        std::lower_bound(kTypes.begin(), kTypes.end(), c, [](const TypeDesc &t, uint16_t key) { return t.code < key; });
    // lower_bound stops at the first code not below c, which may be a larger one, so equality is
    // tested too.
    return (it != kTypes.end() && it->code == c) ? &*it : nullptr;
}

// The LIMITS_RANGE_SIGNED records bound to VOLUME properties: one run of
// records per group, one record per channel. The layout of the list is the same
// in every model; the records of a group or channels a model lacks restrict
// nothing.
struct RangeSpan {
    // Index of the record for channel 0 of the group; channel n uses first + n.
    uint32_t first;
    uint8_t group;
};
// The starts fix the room of a group: records 0 to 11 for INPUT_LINE, 12 to 19 for INPUT_FLEX, 20
// to 83 for INPUT_DANTE. A model with more channels than that in a group would run into the
// records of the next one.
constexpr RangeSpan kRangeSpans[] = {{0, eCmd_channelType_INPUT_LINE},       {12, eCmd_channelType_INPUT_FLEX},
                                     {20, eCmd_channelType_INPUT_DANTE},     {84, eCmd_channelType_INPUT_OS},
                                     {86, eCmd_channelType_INPUT_GENERATOR}, {87, eCmd_channelType_ZONE}};

// Channel 5 of INPUT_DANTE gives 20 + 5 = 25, provided the model has that channel. An unknown
// group or a channel beyond the model's count gives -1, which volumeRange takes as no restriction.
int32_t volumeRangeIndex(prop_address_t address) {
    const uint8_t ch = prop_addressChannel(address);
    for (const RangeSpan &s : kRangeSpans) {
        if (s.group == prop_addressGroup(address)) {
            return ch < properties_modelChannels(s.group) ? int32_t(s.first + ch) : -1;
        }
    }
    return -1;
}

// Inverse of volumeRangeIndex: record 14 lies in the run from 12 and gives the volume of
// INPUT_FLEX channel 2. Address 0 means no volume is bound to the record.
prop_address_t volumeOfRange(uint32_t idx) {
    for (const RangeSpan &s : kRangeSpans) {
        // The end of a run is the model's channel count, not the start of the next run, so records
        // for channels the model lacks match nothing.
        if (idx >= s.first && idx < s.first + properties_modelChannels(s.group)) {
            return prop_addressMake(s.group, eCmd_memberType_VOLUME, 0, uint8_t(idx - s.first));
        }
    }
    return 0;
}

} // namespace propmodel::set

using propmodel::set::setValue;
using propmodel::set::typeFor;

// Setters without an access level parameter; they pass level 0. The result of typeFor is
// dereferenced untested, so a code in these lists needs a row in kCommonTypes or kModelTypes.
#define PROP_DEFINE_SETTER(code, Name)                                                                                 \
    uint32_t properties_set##Name(properties_valueOf<eCmd_code_##code> *value, prop_settings_t *pSettings,             \
                                  cmd_record_t *record, cmd_sendData_t *sendData, uint32_t clampFlag) {                \
        return setValue(*typeFor(eCmd_code_##code), value, pSettings, record, 0, sendData, clampFlag);                 \
    }
// Same as above, but the caller's access level is handed through, which hooks such as
// addressKeepsType and the link setters depend on.
#define PROP_DEFINE_LEVEL_SETTER(code, Name)                                                                           \
    uint32_t properties_set##Name(properties_valueOf<eCmd_code_##code> *value, prop_settings_t *pSettings,             \
                                  cmd_record_t *record, uint32_t accessLevel, cmd_sendData_t *sendData,                \
                                  uint32_t clampFlag) {                                                                \
        return setValue(*typeFor(eCmd_code_##code), value, pSettings, record, accessLevel, sendData, clampFlag);       \
    }
// The linked and the level types share one setter shape; whether a partner channel is updated is
// decided by the link entry of the row, not here.
PROP_SET_TYPES_PLAIN(PROP_DEFINE_SETTER)
PROP_SET_TYPES_LINKED(PROP_DEFINE_LEVEL_SETTER)
PROP_SET_TYPES_LEVEL(PROP_DEFINE_LEVEL_SETTER)
#undef PROP_DEFINE_SETTER
#undef PROP_DEFINE_LEVEL_SETTER

uint32_t properties_setMac(prop_mac_t *value, prop_settings_t *pSettings, cmd_record_t *record,
                           cmd_sendData_t *sendData) {
    // Uses the table row for MAC, so the value is copied and marked without calling prop_setMac.
    // The signature has no level or clamp flag, so both are fixed at 0.
    return setValue(*typeFor(eCmd_code_MAC), value, pSettings, record, 0, sendData, 0);
}
