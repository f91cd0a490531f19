// The field lists (members in tag order) of every value record of the test
// applications' codec and settings image, as constant data: the codec's
// encoders and decoders and the settings image's description walk the same
// lists. Private to the property library.
#pragma once

#include "testapp/tcmd_values.hpp"

#include <properties/FieldMacros.hpp>
#include <properties/PropertyModel.hpp>

#include <cstddef>

namespace tcmd::types {

using prop::Field;
using K = prop::FieldKind;

// The field macros of the engine in this file's argument order.
#define F(tag, kind, type, member) PROP_FIELD(type, tag, kind, member)
// Text members take no kind argument, since the macro itself settles it.
#define T(tag, type, member) PROP_TEXT(type, tag, member)
// A whole array under one tag. The count member is named beside the array and gets no tag of its
// own.
#define A(tag, kind, type, member, countMember) PROP_ARRAY(type, tag, kind, member, countMember)
// One element of an array member under a tag of its own, for arrays whose length is fixed by the
// list.
#define E(tag, kind, type, member, i) PROP_ELEMENT(type, tag, kind, member, i)

// Members named f with a number carry that number as their tag, here and in the lists below; a new
// member that breaks this is easily misread.
constexpr Field kVersionFields[] = {T(1, tcmd_version_t, text), F(2, U16, tcmd_version_t, f2),
                                    F(3, U16, tcmd_version_t, f3), F(4, U32, tcmd_version_t, f4)};
// Each element of addr has its own tag, element i under tag i + 2: addr[0] is tag 2 and addr[4] is
// tag 6.
constexpr Field kIpFields[] = {F(1, U8, tcmd_ip_t, flag),     E(2, U32, tcmd_ip_t, addr, 0),
                               E(3, U32, tcmd_ip_t, addr, 1), E(4, U32, tcmd_ip_t, addr, 2),
                               E(5, U32, tcmd_ip_t, addr, 3), E(6, U32, tcmd_ip_t, addr, 4)};
constexpr Field kNameFields[] = {T(1, tcmd_name_t, name), T(2, tcmd_name_t, shortName)};
constexpr Field kScreenFields[] = {F(1, U8, tcmd_screen_t, f1), F(2, U16, tcmd_screen_t, f2),
                                   T(3, tcmd_screen_t, text)};
constexpr Field kTimeserverFields[] = {F(1, U8, tcmd_timeserver_t, f1), T(2, tcmd_timeserver_t, server),
                                       T(3, tcmd_timeserver_t, zone)};
// Named after its layout and not after a code; the value type further down ties it to GPO_TYPE.
constexpr Field kU8U32U32Fields[] = {F(1, U8, tcmd_u8U32U32_t, f1), F(2, U32, tcmd_u8U32U32_t, f2),
                                     F(3, U32, tcmd_u8U32U32_t, f3)};
// Same scheme as the IP list: level[i] sits under tag i + 2, so the five levels fill tags 2 to 6.
constexpr Field kTriggerVoltageFields[] = {
    F(1, U8, tcmd_triggerVoltage_t, f1),        E(2, I16, tcmd_triggerVoltage_t, level, 0),
    E(3, I16, tcmd_triggerVoltage_t, level, 1), E(4, I16, tcmd_triggerVoltage_t, level, 2),
    E(5, I16, tcmd_triggerVoltage_t, level, 3), E(6, I16, tcmd_triggerVoltage_t, level, 4)};
constexpr Field kGpoTriggerFields[] = {F(1, I32, tcmd_gpoTrigger_t, f1), F(2, I32, tcmd_gpoTrigger_t, f2),
                                       F(3, U8, tcmd_gpoTrigger_t, f3)};
// Unlike the levels above, all mixer values share tag 1, and count goes with them.
constexpr Field kMixerFields[] = {A(1, ArrayI16, tcmd_mixer_t, value, count)};
// The widths are mixed, with tag 6 as the only 32-bit member, so a kind cannot be inferred from
// its neighbours.
constexpr Field kAgcNgFields[] = {F(1, U8, tcmd_agcNg_t, f1),  F(2, U8, tcmd_agcNg_t, f2),  F(3, I16, tcmd_agcNg_t, f3),
                                  F(4, I16, tcmd_agcNg_t, f4), F(5, I16, tcmd_agcNg_t, f5), F(6, I32, tcmd_agcNg_t, f6),
                                  F(7, I16, tcmd_agcNg_t, f7), F(8, I16, tcmd_agcNg_t, f8), F(9, U8, tcmd_agcNg_t, f9)};
constexpr Field kCompressorFields[] = {F(1, U8, tcmd_compressor_t, f1),  F(2, I16, tcmd_compressor_t, f2),
                                       F(3, I16, tcmd_compressor_t, f3), F(4, I16, tcmd_compressor_t, f4),
                                       F(5, I32, tcmd_compressor_t, f5), F(6, I32, tcmd_compressor_t, f6)};
// Unsigned up to tag 4, signed from tag 5 on; a wrong kind of the same width would change how
// negative values read.
constexpr Field kFilterFields[] = {F(1, U8, tcmd_filter_t, f1),  F(2, U8, tcmd_filter_t, f2),
                                   F(3, U16, tcmd_filter_t, f3), F(4, U16, tcmd_filter_t, f4),
                                   F(5, I16, tcmd_filter_t, f5), F(6, I16, tcmd_filter_t, f6),
                                   F(7, I16, tcmd_filter_t, f7)};
constexpr Field kTalkOverFields[] = {F(1, U8, tcmd_talkOver_t, f1),  F(2, U32, tcmd_talkOver_t, f2),
                                     F(3, I32, tcmd_talkOver_t, f3), F(4, I16, tcmd_talkOver_t, f4),
                                     F(5, I16, tcmd_talkOver_t, f5), F(6, I16, tcmd_talkOver_t, f6)};
constexpr Field kPriorityFields[] = {F(1, U8, tcmd_priority_t, f1),  F(2, U32, tcmd_priority_t, f2),
                                     F(3, U32, tcmd_priority_t, f3), F(4, I32, tcmd_priority_t, f4),
                                     F(5, I16, tcmd_priority_t, f5), F(6, I16, tcmd_priority_t, f6),
                                     F(7, U32, tcmd_priority_t, f7)};
constexpr Field kGeneratorFields[] = {F(1, U8, tcmd_generator_t, f1), F(2, U16, tcmd_generator_t, f2),
                                      F(3, U8, tcmd_generator_t, f3)};
constexpr Field kSubscriptionSettingsFields[] = {
    F(1, U8, tcmd_subscriptionSettings_t, f1), F(2, U32, tcmd_subscriptionSettings_t, f2),
    F(3, U32, tcmd_subscriptionSettings_t, periodMs), F(4, U32, tcmd_subscriptionSettings_t, keepAliveS)};
// Two arrays stand between the scalars, each with its own count. Neither zoneCount nor f6Count has
// a tag, so tag 7 follows directly on the second array.
constexpr Field kPagingFields[] = {F(1, U8, tcmd_paging_t, command),
                                   F(2, U32, tcmd_paging_t, f2),
                                   F(3, U8, tcmd_paging_t, priority),
                                   F(4, I16, tcmd_paging_t, f4),
                                   A(5, ArrayU32, tcmd_paging_t, zones, zoneCount),
                                   A(6, ArrayU32, tcmd_paging_t, f6, f6Count),
                                   F(7, U32, tcmd_paging_t, f7),
                                   F(8, U16, tcmd_paging_t, f8)};
// Not a prefix of the paging list: from tag 5 on the kinds differ, so the two lists cannot stand
// in for each other.
constexpr Field kPagingStatusFields[] = {F(1, U8, tcmd_pagingStatus_t, state), F(2, U32, tcmd_pagingStatus_t, f2),
                                         F(3, U8, tcmd_pagingStatus_t, f3),    F(4, I16, tcmd_pagingStatus_t, f4),
                                         F(5, U32, tcmd_pagingStatus_t, f5),   F(6, U16, tcmd_pagingStatus_t, f6)};
// The maximum comes before the minimum: tag 2 is max and tag 3 is min. Swapping them to the more
// usual order would exchange the two limits in every record.
constexpr Field kLimitsRangeSignedFields[] = {
    F(1, U8, tcmd_limitsRangeSigned_t, enabled), F(2, I32, tcmd_limitsRangeSigned_t, max),
    F(3, I32, tcmd_limitsRangeSigned_t, min), F(4, I32, tcmd_limitsRangeSigned_t, step)};

// The index comes first here, the reverse of ownAddress, which gives the type before the index.
constexpr Field kAddressFields[] = {F(1, U16, tcmd_address_t, index), F(2, U32, tcmd_address_t, deviceType)};
// Written out by hand because none of the four macros covers raw bytes; the 6 is the length of a
// MAC address.
constexpr Field kMacFields[] = {Field{1, K::Bytes, offsetof(tcmd_mac_t, bytes), 6, 0}};
// Shared by GPI_VALUE and DELAY, so a change for one changes the other.
constexpr Field kU8U32Fields[] = {F(1, U8, tcmd_u8U32_t, f1), F(2, U32, tcmd_u8U32_t, f2)};
constexpr Field kSourcemapFields[] = {A(1, ArrayU32, tcmd_sourcemap_t, sources, count)};
constexpr Field kPagingVolumeFields[] = {F(1, I16, tcmd_pagingVolume_t, level), F(2, U32, tcmd_pagingVolume_t, f2)};
constexpr Field kAntiFeedbackPropertiesFields[] = {F(1, U16, tcmd_antiFeedbackProperties_t, frequency),
                                                   F(2, I16, tcmd_antiFeedbackProperties_t, boost)};
// Three arrays with three separate counts; nothing in this list requires them to be equally long.
constexpr Field kZoneVoiceFileSettingsFields[] = {
    A(1, ArrayU8, tcmd_zoneVoiceFileSettings_t, voiceFiles, voiceFilesCount),
    A(2, ArrayU32, tcmd_zoneVoiceFileSettings_t, sources, sourcesCount),
    A(3, ArrayI16, tcmd_zoneVoiceFileSettings_t, levels, levelsCount)};
// A flag under tag 1, then the whole address array under tag 2, where the IP list spends one tag
// per element.
constexpr Field kLinkFields[] = {F(1, U8, tcmd_link_t, enabled), A(2, ArrayU32, tcmd_link_t, address, count)};
// One-member values: tag 1 of the value's width.
constexpr Field kU8Fields[] = {Field{1, K::U8, 0, 0, 0}};
// Offset 0 because the value is the bare integer with no struct around it. Signed widths need
// lists of their own: the byte 0xFF is -1 as I8 but 255 as U8.
constexpr Field kI8Fields[] = {Field{1, K::I8, 0, 0, 0}};
constexpr Field kI16Fields[] = {Field{1, K::I16, 0, 0, 0}};

#undef F
#undef T
#undef A
#undef E

// Takes the length from the array type, so kVersionFields gives 4 and a mere pointer does not
// compile. The result is eight bits wide: a list may have at most 255 fields, as 256 would become
// 0.
template <size_t N> constexpr uint8_t countOf(const Field (&)[N]) {
    return static_cast<uint8_t>(N);
}

// The code argument serves twice: MIXER becomes the constant eCmd_code_MIXER and the text "MIXER".
// The type has to be the struct the field list was built from, because the size comes from one and
// the offsets from the other, and nothing here compares them. The fields argument has to be the
// array itself, for countOf.
#define VT(code, type, fields)                                                                                         \
    prop::ValueType {                                                                                                  \
        eCmd_code_##code, #code, sizeof(type), fields, countOf(fields)                                                 \
    }
// Being constexpr at namespace scope, these have internal linkage, so each source file that
// includes this header gets its own copies. tcmd_values.cpp repeats some of them under the same
// names in namespace tcmd.
constexpr prop::ValueType kVersion = VT(VERSION, tcmd_version_t, kVersionFields);
constexpr prop::ValueType kIp = VT(IP, tcmd_ip_t, kIpFields);
constexpr prop::ValueType kName = VT(NAME, tcmd_name_t, kNameFields);
constexpr prop::ValueType kScreen = VT(SCREEN, tcmd_screen_t, kScreenFields);
constexpr prop::ValueType kTimeserver = VT(TIMESERVER, tcmd_timeserver_t, kTimeserverFields);
constexpr prop::ValueType kTriggerVoltage = VT(TRIGGER_VOLTAGE, tcmd_triggerVoltage_t, kTriggerVoltageFields);
constexpr prop::ValueType kGpoTrigger = VT(GPO_TRIGGER, tcmd_gpoTrigger_t, kGpoTriggerFields);
// The one entry whose name tells the layout while the code is a specific one; its record code is
// GPO_TYPE.
constexpr prop::ValueType kU8U32U32 = VT(GPO_TYPE, tcmd_u8U32U32_t, kU8U32U32Fields);
constexpr prop::ValueType kMixer = VT(MIXER, tcmd_mixer_t, kMixerFields);
constexpr prop::ValueType kAgcNg = VT(AGC_NG, tcmd_agcNg_t, kAgcNgFields);
constexpr prop::ValueType kCompressor = VT(COMPRESSOR, tcmd_compressor_t, kCompressorFields);
constexpr prop::ValueType kFilter = VT(FILTER, tcmd_filter_t, kFilterFields);
constexpr prop::ValueType kTalkOver = VT(TALK_OVER, tcmd_talkOver_t, kTalkOverFields);
constexpr prop::ValueType kPriority = VT(PRIORITY, tcmd_priority_t, kPriorityFields);
constexpr prop::ValueType kGenerator = VT(GENERATOR, tcmd_generator_t, kGeneratorFields);
constexpr prop::ValueType kSubscriptionSettings =
    VT(SUBSCRIPTION_SETTINGS, tcmd_subscriptionSettings_t, kSubscriptionSettingsFields);
constexpr prop::ValueType kPaging = VT(PAGING, tcmd_paging_t, kPagingFields);
constexpr prop::ValueType kPagingStatus = VT(PAGING_STATUS, tcmd_pagingStatus_t, kPagingStatusFields);
constexpr prop::ValueType kLimitsRangeSigned =
    VT(LIMITS_RANGE_SIGNED, tcmd_limitsRangeSigned_t, kLimitsRangeSignedFields);
// The value types from here to kLink have no counterpart in tcmd_values.cpp; code that needs them
// has to include this header.
constexpr prop::ValueType kAddress = VT(ADDRESS, tcmd_address_t, kAddressFields);
constexpr prop::ValueType kMac = VT(MAC, tcmd_mac_t, kMacFields);
constexpr prop::ValueType kGpiValue = VT(GPI_VALUE, tcmd_u8U32_t, kU8U32Fields);
// Same struct and field list as kGpiValue; only the code and its name tell the two apart.
constexpr prop::ValueType kDelay = VT(DELAY, tcmd_u8U32_t, kU8U32Fields);
constexpr prop::ValueType kSourcemap = VT(SOURCEMAP, tcmd_sourcemap_t, kSourcemapFields);
constexpr prop::ValueType kPagingVolume = VT(PAGING_VOLUME, tcmd_pagingVolume_t, kPagingVolumeFields);
constexpr prop::ValueType kAntiFeedbackProperties =
    VT(ANTI_FEEDBACK_PROPERTIES, tcmd_antiFeedbackProperties_t, kAntiFeedbackPropertiesFields);
constexpr prop::ValueType kZoneVoiceFileSettings =
    VT(ZONE_VOICE_FILE_SETTINGS, tcmd_zoneVoiceFileSettings_t, kZoneVoiceFileSettingsFields);
constexpr prop::ValueType kLink = VT(LINK, tcmd_link_t, kLinkFields);
#undef VT

// A one-member value of a code: the code, its name and its width's field.
constexpr prop::ValueType scalar(uint16_t code, const char *name, uint32_t size, const Field *field) {
    // The field count is fixed at 1, so field has to point to a one-entry list such as kI16Fields,
    // and size has to match its width, 2 in that case.
    return prop::ValueType{code, name, size, field, 1};
}

} // namespace tcmd::types
