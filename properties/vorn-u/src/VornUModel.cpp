// The Vorn U model description: record layouts, value types and groups, and
// the value types of the values that application modules keep.
#include "properties/ModuleValueTypes.hpp"
#include "properties/VornU.hpp"

#include <iterator>
#include <type_traits>

namespace {

using prop::Field;
using prop::FieldKind;
using prop::Home;
using prop::IndexRule;
using prop::kAnyMember;

// ---- Homes ----
// H(record, code, member, canonical member, rule, count, field): one home.
// A member of ANY answers for every member byte; the canonical member is what
// the model's own walks put in the address.
#define ANY kAnyMember
#define M(name) eCmd_memberType_##name
#define ELEM(R, field) sizeof(std::remove_all_extents_t<decltype(R::field)>)
#define H(R, code, member, canon, rule, count, field)                                                                  \
    Home {                                                                                                             \
        eCmd_code_##code, member, canon, IndexRule::rule, count, offsetof(R, field), ELEM(R, field), ELEM(R, field),   \
            false                                                                                                      \
    }

// Inputs with phantom power and pre-gain (INPUT_LINE).
constexpr Home kChannelInHomes[] = {
    H(prop_channelIn_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_channelIn_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_channelIn_t, PHANTOM, ANY, M(NONE), Channel16, 0, phantom),
    H(prop_channelIn_t, LINK, M(GAIN), M(GAIN), Channel, 0, gainLink),
    H(prop_channelIn_t, GAIN, M(PRE_GAIN), M(PRE_GAIN), Channel, 0, preGain),
    H(prop_channelIn_t, GAIN, M(GAIN), M(GAIN), Channel, 0, gain),
    H(prop_channelIn_t, AGC_NG, ANY, M(GAIN), Channel, 0, agcNg),
    H(prop_channelIn_t, LINK, M(FILTER), M(FILTER), Channel, 0, filterLink),
    H(prop_channelIn_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_channelIn_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_channelIn_t, LINK, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneLink),
    H(prop_channelIn_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(prop_channelIn_t, FILTER, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 7, waveTune),
    H(prop_channelIn_t, GAIN, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneGain),
    H(prop_channelIn_t, ANTI_FEEDBACK, ANY, M(ANTI_FEEDBACK), Channel, 12, antiFeedback),
    H(prop_channelIn_t, ANTI_FEEDBACK_PROPERTIES, ANY, M(ANTI_FEEDBACK), Channel, 12, antiFeedbackProperties),
    H(prop_channelIn_t, LINK, M(VOLUME), M(VOLUME), Channel, 0, volumeLink),
    H(prop_channelIn_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(prop_channelIn_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(prop_channelIn_t, LINK, M(DELAY), M(DELAY), Channel, 0, delayLink),
    H(prop_channelIn_t, DELAY, ANY, M(DELAY), Channel, 0, delay),
    H(prop_channelIn_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
    H(prop_channelIn_t, LINK, M(VU), M(VU), Channel, 0, vuLink),
    H(prop_channelIn_t, TRIGGER_LEVEL, ANY, M(VU), Channel, 0, triggerLevel),
};

// Inputs without phantom power and pre-gain (INPUT_DANTE, INPUT_OS).
constexpr Home kChannelInDanteHomes[] = {
    H(prop_channelInDante_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_channelInDante_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_channelInDante_t, LINK, M(GAIN), M(GAIN), Channel, 0, gainLink),
    H(prop_channelInDante_t, GAIN, M(GAIN), M(GAIN), Channel, 0, gain),
    H(prop_channelInDante_t, AGC_NG, ANY, M(GAIN), Channel, 0, agcNg),
    H(prop_channelInDante_t, LINK, M(FILTER), M(FILTER), Channel, 0, filterLink),
    H(prop_channelInDante_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_channelInDante_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_channelInDante_t, LINK, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneLink),
    H(prop_channelInDante_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(prop_channelInDante_t, FILTER, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 7, waveTune),
    H(prop_channelInDante_t, GAIN, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneGain),
    H(prop_channelInDante_t, ANTI_FEEDBACK, ANY, M(ANTI_FEEDBACK), Channel, 12, antiFeedback),
    H(prop_channelInDante_t, ANTI_FEEDBACK_PROPERTIES, ANY, M(ANTI_FEEDBACK), Channel, 12, antiFeedbackProperties),
    H(prop_channelInDante_t, LINK, M(VOLUME), M(VOLUME), Channel, 0, volumeLink),
    H(prop_channelInDante_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(prop_channelInDante_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(prop_channelInDante_t, LINK, M(DELAY), M(DELAY), Channel, 0, delayLink),
    H(prop_channelInDante_t, DELAY, ANY, M(DELAY), Channel, 0, delay),
    H(prop_channelInDante_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
    H(prop_channelInDante_t, LINK, M(VU), M(VU), Channel, 0, vuLink),
    H(prop_channelInDante_t, TRIGGER_LEVEL, ANY, M(VU), Channel, 0, triggerLevel),
};

constexpr Home kGeneratorHomes[] = {
    H(prop_generatorChannel_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_generatorChannel_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_generatorChannel_t, GENERATOR, ANY, M(NONE), Channel16, 0, generator),
    H(prop_generatorChannel_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_generatorChannel_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_generatorChannel_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(prop_generatorChannel_t, FILTER, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 7, waveTune),
    H(prop_generatorChannel_t, GAIN, ANY, M(WAVE_TUNE), Channel, 0, gain),
    H(prop_generatorChannel_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(prop_generatorChannel_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(prop_generatorChannel_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
    H(prop_generatorChannel_t, TRIGGER_LEVEL, ANY, M(VU), Channel, 0, triggerLevel),
};

constexpr Home kZoneHomes[] = {
    H(prop_zone_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_zone_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_zone_t, SOURCEMAP, ANY, M(SOURCE_MAP), Channel, 0, sourcemap),
    H(prop_zone_t, LINK, M(MIXER), M(MIXER), Channel, 0, mixerLink),
    H(prop_zone_t, MIXER, M(MIXER), M(MIXER), Channel, 0, mixer),
    H(prop_zone_t, MIXER, M(SCENE), M(SCENE), Channel, 8, scenes),
    H(prop_zone_t, ROUTE, ANY, M(MIXER), Channel, 0, route),
    H(prop_zone_t, LINK, M(TEST), M(TEST), Channel, 0, testLink),
    H(prop_zone_t, ENABLE, M(TEST), M(TEST), Channel, 0, testEnable),
    H(prop_zone_t, LINK, M(TALKOVER), M(TALKOVER), Channel, 0, talkOverLink),
    H(prop_zone_t, TALK_OVER, ANY, M(TALKOVER), Channel, 0, talkOver),
    H(prop_zone_t, LINK, M(VOLUME), M(VOLUME), Channel, 0, volumeLink),
    H(prop_zone_t, VOLUME, ANY, M(VOLUME), Channel, 0, volume),
    H(prop_zone_t, MUTE, ANY, M(VOLUME), Channel, 0, mute),
    H(prop_zone_t, LINK, M(PAGING), M(PAGING), Channel, 0, pagingLink),
    H(prop_zone_t, PAGING_VOLUME, ANY, M(PAGING), Channel, 0, pagingVolume),
    H(prop_zone_t, ZONE_VOICE_FILE_SETTINGS, ANY, M(VOICE_FILE), Channel, 0, voiceFileSettings),
    H(prop_zone_t, LINK, M(PRIORITY), M(PRIORITY), Channel, 0, priorityLink),
    H(prop_zone_t, PRIORITY, ANY, M(ARRAY), Channel, 4, priority),
    H(prop_zone_t, LINK, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneLink),
    H(prop_zone_t, ENABLE, M(WAVE_TUNE), M(WAVE_TUNE), Channel, 0, waveTuneEnable),
    H(prop_zone_t, FILTER, ANY, M(WAVE_TUNE), Channel, 7, waveTune),
    H(prop_zone_t, GAIN, ANY, M(WAVE_TUNE), Channel, 0, gain),
    H(prop_zone_t, LINK, M(COMPRESSOR), M(COMPRESSOR), Channel, 0, compressorLink),
    H(prop_zone_t, COMPRESSOR, ANY, M(COMPRESSOR), Channel, 0, compressor),
    H(prop_zone_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
};

constexpr Home kChannelOutHomes[] = {
    H(prop_channelOut_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_channelOut_t, ENABLE, M(SETTINGS), M(SETTINGS), Channel, 0, enable),
    H(prop_channelOut_t, SOURCEMAP, ANY, M(SOURCE_MAP), Channel, 0, sourcemap),
    H(prop_channelOut_t, LINK, M(GAIN), M(GAIN), Channel, 0, gainLink),
    H(prop_channelOut_t, GAIN, M(GAIN), M(GAIN), Channel, 0, gain),
    H(prop_channelOut_t, LINK, M(FILTER), M(FILTER), Channel, 0, filterLink),
    H(prop_channelOut_t, ENABLE, M(FILTER), M(FILTER), Channel, 0, filterEnable),
    H(prop_channelOut_t, FILTER, M(FILTER), M(FILTER), Channel, 2, filter),
    H(prop_channelOut_t, LINK, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetLink),
    H(prop_channelOut_t, ENABLE, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetEnable),
    H(prop_channelOut_t, FILTER, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 12, wavePreset),
    H(prop_channelOut_t, GAIN, M(WAVE_PRESET), M(WAVE_PRESET), Channel, 0, wavePresetGain),
    H(prop_channelOut_t, LINK, M(DELAY), M(DELAY), Channel, 0, delayLink),
    H(prop_channelOut_t, DELAY, ANY, M(DELAY), Channel, 0, delay),
    H(prop_channelOut_t, ANTI_PHASE, ANY, M(ANTI_PHASE), Channel, 0, antiPhase),
    H(prop_channelOut_t, LINK, M(COMPRESSOR), M(COMPRESSOR), Channel, 0, compressorLink),
    H(prop_channelOut_t, LIMITER, ANY, M(COMPRESSOR), Channel, 0, limiter),
    H(prop_channelOut_t, VU_VALUE, ANY, M(VU), Channel, 0, vuValue),
};

constexpr Home kMonoHomes[] = {
    H(prop_mono_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_mono_t, ENABLE, ANY, M(SETTINGS), Channel, 0, enable),
};

constexpr Home kGpiHomes[] = {
    H(prop_gpi_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_gpi_t, TRIGGER_VOLTAGE, ANY, M(GPI), Channel, 0, triggerVoltage),
    H(prop_gpi_t, GPI_VALUE, ANY, M(GPI), Channel, 0, gpiValue),
};

constexpr Home kGpoHomes[] = {
    H(prop_gpo_t, NAME, ANY, M(NONE), Channel16, 0, name),
    H(prop_gpo_t, GPO_ENABLE, ANY, M(GPO_TRIGGER), Channel, 0, gpoEnable),
    H(prop_gpo_t, GPO_TRIGGER2, ANY, M(GPO_TRIGGER), Channel, 0, gpoTrigger2),
    H(prop_gpo_t, GPO_TYPE, ANY, M(GPO_CONTACT), Channel, 0, gpoType),
};

// Group NONE: one device record; every value takes the whole low 16 bits as its
// index (0 for the single values); the two multi-instance values need a member
// byte of 0.
constexpr Home kDeviceHomes[] = {
    H(prop_device_t, NAME, ANY, M(NONE), Instance16, 1, name),
    H(prop_device_t, ADDRESS, ANY, M(NONE), Instance16, 1, address),
    H(prop_device_t, IP, ANY, M(NONE), Instance16, 1, ip),
    H(prop_device_t, MAC, ANY, M(NONE), Instance16, 1, mac),
    H(prop_device_t, VERSION, ANY, M(NONE), Instance16, 1, version),
    H(prop_device_t, TIMESERVER, ANY, M(NONE), Instance16, 1, timeserver),
    H(prop_device_t, PINCODE, ANY, M(NONE), Instance16, 1, pincode),
    H(prop_device_t, SUBSCRIPTION_SETTINGS, M(NONE), M(NONE), Instance16, PROP_SUBSCRIPTION_STREAMS,
      subscriptionSettings),
    Home{eCmd_code_LIMITS_RANGE_SIGNED, M(NONE), M(NONE), IndexRule::Instance16, PROP_LIMITS_RANGE_SIGNED_COUNT,
         offsetof(prop_settings_t, limitsRangeSigned), sizeof(prop_limitsRangeSigned_t),
         sizeof(prop_limitsRangeSigned_t), true},
};

// Group DEVICE: the three LOAD bytes, one "record" per channel.
constexpr Home kLoadHomes[] = {
    Home{eCmd_code_LOAD, ANY, M(LOAD), IndexRule::Channel, 0, 0, sizeof(int8_t), sizeof(int8_t), false},
};

#undef H

#define LAYOUT(Name, R, homes)                                                                                         \
    constexpr prop::RecordLayout k##Name##Layout {                                                                     \
#R, homes, static_cast < uint16_t>(std::size(homes)), sizeof(R)                                                \
    }
LAYOUT(ChannelIn, prop_channelIn_t, kChannelInHomes);
LAYOUT(ChannelInDante, prop_channelInDante_t, kChannelInDanteHomes);
LAYOUT(Generator, prop_generatorChannel_t, kGeneratorHomes);
LAYOUT(Zone, prop_zone_t, kZoneHomes);
LAYOUT(ChannelOut, prop_channelOut_t, kChannelOutHomes);
LAYOUT(Mono, prop_mono_t, kMonoHomes);
LAYOUT(Gpi, prop_gpi_t, kGpiHomes);
LAYOUT(Gpo, prop_gpo_t, kGpoHomes);
LAYOUT(Device, prop_device_t, kDeviceHomes);
LAYOUT(Load, int8_t, kLoadHomes);
#undef LAYOUT

// ---- Groups ----
#define GROUP(type, member, count, layout)                                                                             \
    prop::Group{eCmd_channelType_##type, count, offsetof(prop_settings_t, member), &k##layout##Layout},
constexpr prop::Group kGroups[] = {PROP_VORN_U_GROUPS(GROUP)};
#undef GROUP

// The codes whose walk does not follow the store order of the groups.
#define G(name) uint8_t(eCmd_channelType_##name)
constexpr uint8_t kNameWalk[] = {G(NONE),
                                 G(GPI),
                                 G(GPO),
                                 G(INPUT_LINE),
                                 G(INPUT_DANTE),
                                 G(INPUT_OS),
                                 G(INPUT_GENERATOR),
                                 G(INPUTMONO_LINE),
                                 G(INPUTMONO_DANTE),
                                 G(INPUTMONO_OS),
                                 G(ZONE),
                                 G(ZONEMONO),
                                 G(OUTPUT_LINE),
                                 G(OUTPUT_DANTE),
                                 G(OUTPUT_OS)};
constexpr uint8_t kEnableWalk[] = {G(INPUT_LINE),     G(INPUT_DANTE),     G(INPUT_OS),     G(INPUT_GENERATOR),
                                   G(INPUTMONO_LINE), G(INPUTMONO_DANTE), G(INPUTMONO_OS), G(ZONE),
                                   G(ZONEMONO),       G(OUTPUT_LINE),     G(OUTPUT_DANTE), G(OUTPUT_OS)};
#undef G
constexpr prop::WalkOrder kWalkOrders[] = {
    {eCmd_code_NAME, kNameWalk, uint8_t(std::size(kNameWalk))},
    {eCmd_code_ENABLE, kEnableWalk, uint8_t(std::size(kEnableWalk))},
};

// ---- Value types: fields in tag order ----
#define SCALAR(kind)                                                                                                   \
    Field {                                                                                                            \
        1, FieldKind::kind, 0, 0, 0                                                                                    \
    }
#define F(T, tag, kind, field)                                                                                         \
    Field {                                                                                                            \
        tag, FieldKind::kind, offsetof(T, field), 0, 0                                                                 \
    }
#define TEXT(T, tag, field)                                                                                            \
    Field {                                                                                                            \
        tag, FieldKind::Text, offsetof(T, field), sizeof(T::field), 0                                                  \
    }
#define ARRAY(T, tag, kind, field, countField)                                                                         \
    Field {                                                                                                            \
        tag, FieldKind::kind, offsetof(T, field), std::size(T{}.field), offsetof(T, countField)                        \
    }

constexpr Field kU8[] = {SCALAR(U8)};
constexpr Field kI8[] = {SCALAR(I8)};
constexpr Field kI16[] = {SCALAR(I16)};

constexpr Field kLimitsRangeSigned[] = {
    F(prop_limitsRangeSigned_t, 1, U8, enabled), F(prop_limitsRangeSigned_t, 2, I32, max),
    F(prop_limitsRangeSigned_t, 3, I32, min), F(prop_limitsRangeSigned_t, 4, U32, step)};
constexpr Field kVersion[] = {TEXT(prop_version_t, 1, text), F(prop_version_t, 2, U16, build),
                              F(prop_version_t, 3, U16, revision), F(prop_version_t, 4, U32, buildId)};
constexpr Field kMac[] = {Field{1, FieldKind::Bytes, offsetof(prop_mac_t, bytes), 6, 0}};
constexpr Field kIp[] = {F(prop_ip_t, 1, U8, mode),     F(prop_ip_t, 2, U32, address), F(prop_ip_t, 3, U32, netmask),
                         F(prop_ip_t, 4, U32, gateway), F(prop_ip_t, 5, U32, dns1),    F(prop_ip_t, 6, U32, dns2)};
constexpr Field kAddress[] = {F(prop_cmdAddress_t, 1, U16, index), F(prop_cmdAddress_t, 2, U32, deviceType)};
constexpr Field kName[] = {TEXT(prop_name_t, 1, name), TEXT(prop_name_t, 2, shortName)};
constexpr Field kTimeserver[] = {F(prop_timeserver_t, 1, U8, mode), TEXT(prop_timeserver_t, 2, server),
                                 TEXT(prop_timeserver_t, 3, timeZone)};
constexpr Field kPincode[] = {ARRAY(prop_pincode_t, 1, ArrayU8, digits, count)};
constexpr Field kGpiValue[] = {F(prop_gpiValue_t, 1, U8, state), F(prop_gpiValue_t, 2, I32, value)};
constexpr Field kTriggerVoltage[] = {
    F(prop_triggerVoltage_t, 1, U8, mode),      F(prop_triggerVoltage_t, 2, I16, voltage1),
    F(prop_triggerVoltage_t, 3, I16, voltage2), F(prop_triggerVoltage_t, 4, I16, param4),
    F(prop_triggerVoltage_t, 5, I16, param5),   F(prop_triggerVoltage_t, 6, I16, param6)};
constexpr Field kGpoType[] = {F(prop_gpoType_t, 1, U8, type), F(prop_gpoType_t, 2, U32, time1),
                              F(prop_gpoType_t, 3, U32, time2)};
constexpr Field kGpoTrigger2[] = {F(prop_gpoTrigger2_t, 1, I32, time1), F(prop_gpoTrigger2_t, 2, I32, time2),
                                  F(prop_gpoTrigger2_t, 3, U8, option)};
constexpr Field kMixer[] = {ARRAY(prop_mixer_t, 1, ArrayI16, gains, count)};
constexpr Field kSourcemap[] = {ARRAY(prop_sourcemap_t, 1, ArrayU32, sources, count)};
constexpr Field kAgcNg[] = {F(prop_agcNg_t, 1, U8, agcEnabled),    F(prop_agcNg_t, 2, U8, gateEnabled),
                            F(prop_agcNg_t, 3, I16, agcTarget),    F(prop_agcNg_t, 4, I16, agcMaxGain),
                            F(prop_agcNg_t, 5, I16, agcThreshold), F(prop_agcNg_t, 6, I32, agcHold),
                            F(prop_agcNg_t, 7, I16, agcAttack),    F(prop_agcNg_t, 8, I16, agcRelease),
                            F(prop_agcNg_t, 9, U8, gateMode),      F(prop_agcNg_t, 10, I16, gateThreshold),
                            F(prop_agcNg_t, 11, I32, gateHold),    F(prop_agcNg_t, 12, I16, gateAttack),
                            F(prop_agcNg_t, 13, I16, gateRelease)};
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
constexpr Field kPriority[] = {F(prop_priority_t, 1, U8, enabled),   F(prop_priority_t, 2, U32, trigger),
                               F(prop_priority_t, 3, U32, source),   F(prop_priority_t, 4, I32, holdTime),
                               F(prop_priority_t, 5, I16, fadeTime), F(prop_priority_t, 6, I16, level),
                               F(prop_priority_t, 7, U32, output)};
constexpr Field kZoneVoiceFileSettings[] = {
    ARRAY(prop_zoneVoiceFileSettings_t, 1, ArrayU8, voiceFiles, voiceFilesCount),
    ARRAY(prop_zoneVoiceFileSettings_t, 2, ArrayU32, sources, sourcesCount),
    ARRAY(prop_zoneVoiceFileSettings_t, 3, ArrayI16, levels, levelsCount),
    ARRAY(prop_zoneVoiceFileSettings_t, 4, ArrayU32, triggers, triggersCount)};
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
constexpr Field kPagingFields[] = {F(prop_paging_t, 1, U8, mode),
                                   F(prop_paging_t, 2, U32, source),
                                   F(prop_paging_t, 3, U8, priority),
                                   F(prop_paging_t, 4, I16, gain),
                                   ARRAY(prop_paging_t, 5, ArrayU32, zones, zonesCount),
                                   ARRAY(prop_paging_t, 6, ArrayI32, values, valuesCount),
                                   F(prop_paging_t, 7, U32, ownerType),
                                   F(prop_paging_t, 8, U16, ownerIndex)};
constexpr Field kPagingStatusFields[] = {
    F(prop_pagingStatus_t, 1, U8, mode),       F(prop_pagingStatus_t, 2, U32, source),
    F(prop_pagingStatus_t, 3, U8, priority),   F(prop_pagingStatus_t, 4, I16, gain),
    F(prop_pagingStatus_t, 5, U32, ownerType), F(prop_pagingStatus_t, 6, U16, ownerIndex)};

#undef SCALAR
#undef F
#undef TEXT
#undef ARRAY

// Fields of each code, matched to PROP_VORN_U_CODES by name.
#define FIELDS_LimitsRangeSigned kLimitsRangeSigned
#define FIELDS_Version kVersion
#define FIELDS_Mac kMac
#define FIELDS_Ip kIp
#define FIELDS_Address kAddress
#define FIELDS_Name kName
#define FIELDS_Load kI8
#define FIELDS_Timeserver kTimeserver
#define FIELDS_Pincode kPincode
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
#define FIELDS_AntiFeedback kU8
#define FIELDS_AntiFeedbackProperties kAntiFeedbackProperties
#define FIELDS_Delay kDelay
#define FIELDS_AntiPhase kU8
#define FIELDS_TriggerLevel kI16
#define FIELDS_TalkOver kTalkOver
#define FIELDS_Priority kPriority
#define FIELDS_ZoneVoiceFileSettings kZoneVoiceFileSettings
#define FIELDS_Phantom kU8
#define FIELDS_Generator kGenerator
#define FIELDS_SubscriptionSettings kSubscriptionSettings
#define FIELDS_VuValue kI8
#define FIELDS_Link kLink

#define VALUE_TYPE(code, T, fields)                                                                                    \
    prop::ValueType {                                                                                                  \
        eCmd_code_##code, #code, sizeof(T), fields, static_cast<uint8_t>(std::size(fields))                            \
    }
#define TYPE(code, Name, T) VALUE_TYPE(code, T, FIELDS_##Name),
constexpr prop::ValueType kTypes[] = {PROP_VORN_U_CODES(TYPE)};
#undef TYPE

constexpr prop::ModelDescription makeModel() {
    prop::ModelDescription model{"Vorn U",
                                 kGroups,
                                 static_cast<uint16_t>(std::size(kGroups)),
                                 kTypes,
                                 static_cast<uint16_t>(std::size(kTypes)),
                                 sizeof(prop_settings_t),
                                 {}};
    for (auto &i : model.groupIndex)
        i = -1;
    for (uint16_t g = 0; g < model.groupCount; ++g)
        model.groupIndex[kGroups[g].type] = static_cast<int8_t>(g);
    model.walkOrders = kWalkOrders;
    model.walkOrderCount = static_cast<uint16_t>(std::size(kWalkOrders));
    return model;
}

} // namespace

constinit const prop::ModelDescription properties_modelU = makeModel();

uint32_t properties_modelUPropertyCount() {
    uint32_t count = 0;
    prop::forEachProperty(properties_modelU,
                          [&](uint16_t, prop_address_t, const prop::Home &, const prop::Group &) { ++count; });
    return count;
}

// ---- Value types of the values that application modules keep ----
const prop::ValueType properties_timeType = VALUE_TYPE(TIME, prop_time_t, kTimeFields);
const prop::ValueType properties_updateStatusType = VALUE_TYPE(UPDATE_STATUS, prop_updateStatus_t, kUpdateStatusFields);
const prop::ValueType properties_pagingType = VALUE_TYPE(PAGING, prop_paging_t, kPagingFields);
const prop::ValueType properties_pagingStatusType = VALUE_TYPE(PAGING_STATUS, prop_pagingStatus_t, kPagingStatusFields);
#undef VALUE_TYPE
