// The fields of every value type in tag order, the same in every model that
// holds the code, and the VALUE_TYPE maker; included by each model's
// description inside its unnamed namespace.
#pragma once

#include <properties/FieldMacros.hpp>

// ---- Value types: fields in tag order ----
#define SCALAR(kind)                                                                                                   \
    Field {                                                                                                            \
        1, FieldKind::kind, 0, 0, 0                                                                                    \
    }
// Short local names for the shared field macros. They are undefined again below the tables,
// because a macro called F would otherwise replace that identifier in whatever the including model
// description declares next.
#define F(T, tag, kind, field) PROP_FIELD(T, tag, kind, field)
#define TEXT(T, tag, field) PROP_TEXT(T, tag, field)
// An array entry names two members under one tag: the elements and the member that holds their
// count. The count gets no tag of its own, as in kLink, where addresses has tag 2 and count
// appears only as its companion.
#define ARRAY(T, tag, kind, field, countField) PROP_ARRAY(T, tag, kind, field, countField)

// Tables for values that are a bare number instead of a struct: one field with tag 1 at offset 0.
// They carry layout only, so several codes can share one, as Gain, Volume and TriggerLevel share
// kI16.
constexpr Field kU8[] = {SCALAR(U8)};
constexpr Field kI8[] = {SCALAR(I8)};
constexpr Field kI16[] = {SCALAR(I16)};

// Tags start at 1 and rise without gaps in each table. Here max has tag 2 and min tag 3, so a
// value filled by position in the usual min, max order would swap the two limits.
constexpr Field kLimitsRangeSigned[] = {
    F(prop_limitsRangeSigned_t, 1, U8, enabled), F(prop_limitsRangeSigned_t, 2, I32, max),
    F(prop_limitsRangeSigned_t, 3, I32, min), F(prop_limitsRangeSigned_t, 4, U32, step)};
constexpr Field kVersion[] = {TEXT(prop_version_t, 1, text), F(prop_version_t, 2, U16, build),
                              F(prop_version_t, 3, U16, revision), F(prop_version_t, 4, U32, buildId)};
// The hardware address is one block of 6 bytes under a single tag, not six fields. The entry is
// spelled out because the short macros have no argument for a fixed byte length.
constexpr Field kMac[] = {Field{1, FieldKind::Bytes, offsetof(prop_mac_t, bytes), 6, 0}};
// Each IPv4 address is described as a single U32, not as four separate bytes.
constexpr Field kIp[] = {F(prop_ip_t, 1, U8, mode),     F(prop_ip_t, 2, U32, address), F(prop_ip_t, 3, U32, netmask),
                         F(prop_ip_t, 4, U32, gateway), F(prop_ip_t, 5, U32, dns1),    F(prop_ip_t, 6, U32, dns2)};
// The index comes before the device type here, while cmd_msgBegin fills prop::Source with the type
// first, so the two must not be matched by position.
constexpr Field kAddress[] = {F(prop_cmdAddress_t, 1, U16, index), F(prop_cmdAddress_t, 2, U32, deviceType)};
constexpr Field kName[] = {TEXT(prop_name_t, 1, name), TEXT(prop_name_t, 2, shortName)};
constexpr Field kTimeserver[] = {F(prop_timeserver_t, 1, U8, mode), TEXT(prop_timeserver_t, 2, server),
                                 TEXT(prop_timeserver_t, 3, timeZone)};
// The digits are counted elements, not one number, so leading zeros survive: 0, 0, 1, 2 has count
// 4 and stays distinct from 1, 2 with count 2.
constexpr Field kPincode[] = {ARRAY(prop_pincode_t, 1, ArrayU8, digits, count)};
constexpr Field kGpiValue[] = {F(prop_gpiValue_t, 1, U8, state), F(prop_gpiValue_t, 2, I32, value)};
constexpr Field kTriggerVoltage[] = {
    F(prop_triggerVoltage_t, 1, U8, mode),      F(prop_triggerVoltage_t, 2, I16, voltage1),
    F(prop_triggerVoltage_t, 3, I16, voltage2), F(prop_triggerVoltage_t, 4, I16, param4),
    F(prop_triggerVoltage_t, 5, I16, param5),   F(prop_triggerVoltage_t, 6, I16, param6)};
constexpr Field kGpoType[] = {F(prop_gpoType_t, 1, U8, type), F(prop_gpoType_t, 2, U32, time1),
                              F(prop_gpoType_t, 3, U32, time2)};
// Both times are signed here but unsigned in kGpoType under the same member names: the bits
// 0xFFFFFFFF mean -1 in this table and 4294967295 in that one.
constexpr Field kGpoTrigger2[] = {F(prop_gpoTrigger2_t, 1, I32, time1), F(prop_gpoTrigger2_t, 2, I32, time2),
                                  F(prop_gpoTrigger2_t, 3, U8, option)};
constexpr Field kMixer[] = {ARRAY(prop_mixer_t, 1, ArrayI16, gains, count)};
constexpr Field kSourcemap[] = {ARRAY(prop_sourcemap_t, 1, ArrayU32, sources, count)};
// One value holds both the agc and the gate part: the two enable flags come first, then tags 3 to
// 8 for agc and 9 to 13 for gate. The hold fields are I32 between I16 neighbours; a kind that does
// not match its member would make a field walk read the wrong number of bytes.
constexpr Field kAgcNg[] = {F(prop_agcNg_t, 1, U8, agcEnabled),    F(prop_agcNg_t, 2, U8, gateEnabled),
                            F(prop_agcNg_t, 3, I16, agcTarget),    F(prop_agcNg_t, 4, I16, agcMaxGain),
                            F(prop_agcNg_t, 5, I16, agcThreshold), F(prop_agcNg_t, 6, I32, agcHold),
                            F(prop_agcNg_t, 7, I16, agcAttack),    F(prop_agcNg_t, 8, I16, agcRelease),
                            F(prop_agcNg_t, 9, U8, gateMode),      F(prop_agcNg_t, 10, I16, gateThreshold),
                            F(prop_agcNg_t, 11, I32, gateHold),    F(prop_agcNg_t, 12, I16, gateAttack),
                            F(prop_agcNg_t, 13, I16, gateRelease)};
// Attack and release are I32 here, although the members of similar name in kAgcNg are I16, so
// entries cannot be copied between the two tables unchanged.
constexpr Field kCompressor[] = {F(prop_compressor_t, 1, U8, enabled),    F(prop_compressor_t, 2, I16, threshold),
                                 F(prop_compressor_t, 3, I16, ratio),     F(prop_compressor_t, 4, I16, knee),
                                 F(prop_compressor_t, 5, I32, attack),    F(prop_compressor_t, 6, I32, release),
                                 F(prop_compressor_t, 7, I16, makeupGain)};
constexpr Field kPagingVolume[] = {F(prop_pagingVolume_t, 1, I16, level), F(prop_pagingVolume_t, 2, U32, trigger)};
constexpr Field kLimiter[] = {F(prop_limiter_t, 1, U8, enabled), F(prop_limiter_t, 2, I16, threshold),
                              F(prop_limiter_t, 3, I32, attack), F(prop_limiter_t, 4, I32, release)};
constexpr Field kFilter[] = {F(prop_filter_t, 1, U8, enabled),     F(prop_filter_t, 2, U8, type),
                             F(prop_filter_t, 3, U16, frequency1), F(prop_filter_t, 4, U16, frequency2),
                             F(prop_filter_t, 5, I16, q1),         F(prop_filter_t, 6, I16, q2),
                             F(prop_filter_t, 7, I16, gain)};
constexpr Field kAntiFeedbackProperties[] = {F(prop_antiFeedbackProperties_t, 1, U16, frequency),
                                             F(prop_antiFeedbackProperties_t, 2, I16, boost)};
constexpr Field kDelay[] = {F(prop_delay_t, 1, U8, enabled), F(prop_delay_t, 2, U32, delay)};
constexpr Field kTalkOver[] = {F(prop_talkOver_t, 1, U8, enabled),    F(prop_talkOver_t, 2, U32, source),
                               F(prop_talkOver_t, 3, I32, holdTime),  F(prop_talkOver_t, 4, I16, fadeTime),
                               F(prop_talkOver_t, 5, I16, threshold), F(prop_talkOver_t, 6, I16, depth)};
// Close to kTalkOver but not compatible by tag: trigger takes tag 2 and moves source to 3, and
// holdTime and fadeTime follow one tag later.
constexpr Field kPriority[] = {F(prop_priority_t, 1, U8, enabled),   F(prop_priority_t, 2, U32, trigger),
                               F(prop_priority_t, 3, U32, source),   F(prop_priority_t, 4, I32, holdTime),
                               F(prop_priority_t, 5, I16, fadeTime), F(prop_priority_t, 6, I16, level),
                               F(prop_priority_t, 7, U32, output)};
// Four arrays, each with its own count, so this layout lets their lengths differ and does not tie
// element n of one to element n of another.
constexpr Field kZoneVoiceFileSettings[] = {
    ARRAY(prop_zoneVoiceFileSettings_t, 1, ArrayU8, voiceFiles, voiceFilesCount),
    ARRAY(prop_zoneVoiceFileSettings_t, 2, ArrayU32, sources, sourcesCount),
    ARRAY(prop_zoneVoiceFileSettings_t, 3, ArrayI16, levels, levelsCount),
    ARRAY(prop_zoneVoiceFileSettings_t, 4, ArrayU32, triggers, triggersCount)};
constexpr Field kAec[] = {F(prop_aec_t, 1, U32, source1), F(prop_aec_t, 2, U32, source2)};
constexpr Field kGenerator[] = {F(prop_generator_t, 1, U8, mode), F(prop_generator_t, 2, U16, frequency),
                                F(prop_generator_t, 3, U8, extra)};
constexpr Field kSubscriptionSettings[] = {
    F(prop_subscriptionSettings_t, 1, U8, enabled), F(prop_subscriptionSettings_t, 2, U32, destinationIp),
    F(prop_subscriptionSettings_t, 3, I32, interval), F(prop_subscriptionSettings_t, 4, I32, keepAlive)};
constexpr Field kLink[] = {F(prop_link_t, 1, U8, enabled), ARRAY(prop_link_t, 2, ArrayU32, addresses, count)};

// Values that application modules keep outside the store.
constexpr Field kTimeFields[] = {F(prop_time_t, 1, U32, localTime), F(prop_time_t, 2, U8, serverReachable),
                                 F(prop_time_t, 3, U8, synchronised)};
constexpr Field kUpdateStatusFields[] = {F(prop_updateStatus_t, 1, U8, state), F(prop_updateStatus_t, 2, U32, value1),
                                         F(prop_updateStatus_t, 3, U32, value2), F(prop_updateStatus_t, 4, U32, value3),
                                         F(prop_updateStatus_t, 5, U32, value4)};
// The two arrays sit in the middle of the tag order and have separate counts; the owner pair
// follows them as tags 7 and 8.
constexpr Field kPagingFields[] = {F(prop_paging_t, 1, U8, mode),
                                   F(prop_paging_t, 2, U32, source),
                                   F(prop_paging_t, 3, U8, priority),
                                   F(prop_paging_t, 4, I16, gain),
                                   ARRAY(prop_paging_t, 5, ArrayU32, zones, zonesCount),
                                   ARRAY(prop_paging_t, 6, ArrayI32, values, valuesCount),
                                   F(prop_paging_t, 7, U32, ownerType),
                                   F(prop_paging_t, 8, U16, ownerIndex)};
// Tags 1 to 4 match kPagingFields, but without the arrays the owner moves up to 5 and 6. Tag 5 is
// therefore ownerType here and zones there, so a record of one type must not be read with the
// other table.
constexpr Field kPagingStatusFields[] = {
    F(prop_pagingStatus_t, 1, U8, mode),       F(prop_pagingStatus_t, 2, U32, source),
    F(prop_pagingStatus_t, 3, U8, priority),   F(prop_pagingStatus_t, 4, I16, gain),
    F(prop_pagingStatus_t, 5, U32, ownerType), F(prop_pagingStatus_t, 6, U16, ownerIndex)};

#undef SCALAR
#undef F
#undef TEXT
#undef ARRAY

// Fields of each code, matched to the model's code list by name (a model that
// lacks a code never names its fields).
#define FIELDS_LimitsRangeSigned kLimitsRangeSigned
#define FIELDS_Version kVersion
#define FIELDS_Mac kMac
#define FIELDS_Ip kIp
#define FIELDS_Address kAddress
#define FIELDS_Name kName
// A signed byte, like Route and VuValue, so values from -128 to 127 fit.
#define FIELDS_Load kI8
#define FIELDS_Timeserver kTimeserver
#define FIELDS_Pincode kPincode
#define FIELDS_GpioDirection kU8
#define FIELDS_GpiValue kGpiValue
#define FIELDS_TriggerVoltage kTriggerVoltage
#define FIELDS_GpoType kGpoType
#define FIELDS_GpoTrigger2 kGpoTrigger2
#define FIELDS_GpoEnable kU8
#define FIELDS_Enable kU8
#define FIELDS_Mixer kMixer
#define FIELDS_Route kI8
#define FIELDS_Sourcemap kSourcemap
#define FIELDS_Gain kI16
#define FIELDS_Volume kI16
#define FIELDS_Mute kU8
#define FIELDS_AgcNg kAgcNg
#define FIELDS_Compressor kCompressor
#define FIELDS_PagingVolume kPagingVolume
#define FIELDS_Limiter kLimiter
#define FIELDS_Filter kFilter
// The switch alone; its frequency and boost belong to the separate AntiFeedbackProperties entry.
// Aec and AecMode are split in the same way.
#define FIELDS_AntiFeedback kU8
#define FIELDS_AntiFeedbackProperties kAntiFeedbackProperties
#define FIELDS_Delay kDelay
#define FIELDS_AntiPhase kU8
#define FIELDS_TriggerLevel kI16
#define FIELDS_TalkOver kTalkOver
#define FIELDS_Priority kPriority
#define FIELDS_ZoneVoiceFileSettings kZoneVoiceFileSettings
#define FIELDS_Aec kAec
#define FIELDS_AecMode kU8
#define FIELDS_Phantom kU8
#define FIELDS_Generator kGenerator
#define FIELDS_SubscriptionSettings kSubscriptionSettings
#define FIELDS_VuValue kI8
#define FIELDS_Link kLink

// The code is pasted into the enumerator and also becomes the name text: VALUE_TYPE(LINK,
// prop_link_t, kLink) gives eCmd_code_LINK, "LINK", the size of prop_link_t and 2 fields. T must
// be the type whose offsets the table holds, and fields must be a real array, since std::size
// rejects a pointer. The count is cast to uint8_t, so a table may hold at most 255 fields; the
// longest here, kAgcNg, has 13.
#define VALUE_TYPE(code, T, fields)                                                                                    \
    prop::ValueType {                                                                                                  \
        eCmd_code_##code, #code, sizeof(T), fields, static_cast<uint8_t>(std::size(fields))                            \
    }
