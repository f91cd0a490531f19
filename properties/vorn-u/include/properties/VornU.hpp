// The Vorn U property model: its store and its description.
#pragma once

#include "properties/PropertyModel.hpp"
#include "properties/PropertyStore.hpp"

/// Every code the Vorn U store holds, in walk order (the order of the default
/// walk and of the settings file): X(code name, accessor name, value type).
#define PROP_VORN_U_CODES(X)                                                                                           \
    X(LIMITS_RANGE_SIGNED, LimitsRangeSigned, prop_limitsRangeSigned_t)                                                \
    X(VERSION, Version, prop_version_t)                                                                                \
    X(MAC, Mac, prop_mac_t)                                                                                            \
    X(IP, Ip, prop_ip_t)                                                                                               \
    X(ADDRESS, Address, prop_cmdAddress_t)                                                                             \
    X(NAME, Name, prop_name_t)                                                                                         \
    X(LOAD, Load, int8_t)                                                                                              \
    X(TIMESERVER, Timeserver, prop_timeserver_t)                                                                       \
    X(PINCODE, Pincode, prop_pincode_t)                                                                                \
    X(GPI_VALUE, GpiValue, prop_gpiValue_t)                                                                            \
    X(TRIGGER_VOLTAGE, TriggerVoltage, prop_triggerVoltage_t)                                                          \
    X(GPO_TYPE, GpoType, prop_gpoType_t)                                                                               \
    X(GPO_TRIGGER2, GpoTrigger2, prop_gpoTrigger2_t)                                                                   \
    X(GPO_ENABLE, GpoEnable, uint8_t)                                                                                  \
    X(ENABLE, Enable, uint8_t)                                                                                         \
    X(MIXER, Mixer, prop_mixer_t)                                                                                      \
    X(ROUTE, Route, int8_t)                                                                                            \
    X(SOURCEMAP, Sourcemap, prop_sourcemap_t)                                                                          \
    X(GAIN, Gain, int16_t)                                                                                             \
    X(VOLUME, Volume, int16_t)                                                                                         \
    X(MUTE, Mute, uint8_t)                                                                                             \
    X(AGC_NG, AgcNg, prop_agcNg_t)                                                                                     \
    X(COMPRESSOR, Compressor, prop_compressor_t)                                                                       \
    X(PAGING_VOLUME, PagingVolume, prop_pagingVolume_t)                                                                \
    X(LIMITER, Limiter, prop_limiter_t)                                                                                \
    X(FILTER, Filter, prop_filter_t)                                                                                   \
    X(ANTI_FEEDBACK, AntiFeedback, uint8_t)                                                                            \
    X(ANTI_FEEDBACK_PROPERTIES, AntiFeedbackProperties, prop_antiFeedbackProperties_t)                                 \
    X(DELAY, Delay, prop_delay_t)                                                                                      \
    X(ANTI_PHASE, AntiPhase, uint8_t)                                                                                  \
    X(TRIGGER_LEVEL, TriggerLevel, int16_t)                                                                            \
    X(TALK_OVER, TalkOver, prop_talkOver_t)                                                                            \
    X(PRIORITY, Priority, prop_priority_t)                                                                             \
    X(ZONE_VOICE_FILE_SETTINGS, ZoneVoiceFileSettings, prop_zoneVoiceFileSettings_t)                                   \
    X(PHANTOM, Phantom, uint8_t)                                                                                       \
    X(GENERATOR, Generator, prop_generator_t)                                                                          \
    X(SUBSCRIPTION_SETTINGS, SubscriptionSettings, prop_subscriptionSettings_t)                                        \
    X(VU_VALUE, VuValue, int8_t)                                                                                       \
    X(LINK, Link, prop_link_t)

/// The codes that also have a global-store accessor form (properties_get<Name>):
/// X(code name, accessor name); the value type is the code's (properties_valueOf).
#define PROP_VORN_U_GLOBAL_CODES(X)                                                                                    \
    X(NAME, Name)                                                                                                      \
    X(ENABLE, Enable)                                                                                                  \
    X(SOURCEMAP, Sourcemap)                                                                                            \
    X(GAIN, Gain)                                                                                                      \
    X(VOLUME, Volume)                                                                                                  \
    X(MUTE, Mute)                                                                                                      \
    X(AGC_NG, AgcNg)                                                                                                   \
    X(LIMITER, Limiter)                                                                                                \
    X(FILTER, Filter)                                                                                                  \
    X(ANTI_FEEDBACK, AntiFeedback)                                                                                     \
    X(ANTI_FEEDBACK_PROPERTIES, AntiFeedbackProperties)                                                                \
    X(DELAY, Delay)                                                                                                    \
    X(ANTI_PHASE, AntiPhase)                                                                                           \
    X(TRIGGER_LEVEL, TriggerLevel)                                                                                     \
    X(PHANTOM, Phantom)                                                                                                \
    X(VU_VALUE, VuValue)                                                                                               \
    X(LINK, Link)

/// The groups of Vorn U in store order (device and LOAD share the device record): X(channel type name, store member,
/// channel count, record layout).
#define PROP_VORN_U_GROUPS(X)                                                                                          \
    X(INPUT_LINE, inputLine, 12, ChannelIn)                                                                            \
    X(INPUT_DANTE, inputDante, 32, ChannelInDante)                                                                     \
    X(INPUT_OS, inputOs, 2, ChannelInDante)                                                                            \
    X(INPUT_GENERATOR, inputGenerator, 1, Generator)                                                                   \
    X(ZONE, zone, 32, Zone)                                                                                            \
    X(ZONEMONO, zoneMono, 16, Mono)                                                                                    \
    X(OUTPUT_LINE, outputLine, 8, ChannelOut)                                                                          \
    X(OUTPUT_DANTE, outputDante, 32, ChannelOut)                                                                       \
    X(OUTPUT_OS, outputOs, 2, ChannelOut)                                                                              \
    X(GPI, gpi, 12, Gpi)                                                                                               \
    X(GPO, gpo, 12, Gpo)                                                                                               \
    X(NONE, device, 1, Device)                                                                                         \
    X(DEVICE, device.load, 3, Load)                                                                                    \
    X(INPUTMONO_LINE, inputMonoLine, 6, Mono)                                                                          \
    X(INPUTMONO_DANTE, inputMonoDante, 16, Mono)                                                                       \
    X(INPUTMONO_OS, inputMonoOs, 1, Mono)

/// The value type of a stored code: properties_valueOf<eCmd_code_VOLUME> is int16_t.
template <uint16_t Code> struct properties_valueTypeOf;
// Turns one row of the code table into a full specialization that ties the code to its C++ type:
// the row for VOLUME becomes properties_valueTypeOf<eCmd_code_VOLUME> with type = int16_t. The
// primary template above is declared but has no body, so asking for the type of a code without a
// row stops the build instead of giving some default type. Name goes unused here, yet the
// parameter must stay because each row passes three arguments. A value type written with a bare
// comma, such as a template with two arguments, would be split into two macro arguments, so it
// needs an alias first.
#define PROP_VORN_U_VALUE_TYPE(code, Name, T)                                                                          \
    template <> struct properties_valueTypeOf<eCmd_code_##code> { using type = T; };
// Runs the whole table at namespace scope, where these specializations have to stand, and before
// the first use of properties_valueOf, since a specialization may not follow a use that needs it.
// Two rows whose codes have the same number would define one specialization twice and fail to
// compile, while different codes may share a type, as ENABLE and MUTE share uint8_t. The global
// accessors take the type of their out pointer from here, so a code in PROP_VORN_U_GLOBAL_CODES
// also needs a row in PROP_VORN_U_CODES. Changing T in a row therefore changes the store form and
// the global form together.
PROP_VORN_U_CODES(PROP_VORN_U_VALUE_TYPE)
#undef PROP_VORN_U_VALUE_TYPE
template <uint16_t Code> using properties_valueOf = typename properties_valueTypeOf<Code>::type;

/// Channels of a Vorn U group (0 when the model lacks the group), usable in
/// constant tables.
constexpr uint16_t properties_modelUChannels(uint8_t groupType) {
// Makes one comparison and one return out of a group row. Only type and count are used; member and
// layout are dropped by the preprocessor, so an entry like device.load, which is a path and not a
// plain name, causes no trouble and the store type is not touched. The return stands directly
// under its if without braces, so a second statement added to this macro would run for groups that
// do not match, unless braces are added too. The count is converted to uint16_t on return, which
// sets the upper bound for a channel count in the table at 65535.
#define PROP_VORN_U_GROUP_CHANNELS(type, member, count, layout)                                                        \
    if (groupType == eCmd_channelType_##type)                                                                          \
        return count;
    // Expands to a chain of tests in table order in which the first match returns. ZONE gives 32,
    // and NONE and DEVICE give 1 and 3 although both lie in the device record, because the test is
    // on the group type and not on the store member. A type that matches no row falls through to
    // the 0 below, so a loop that runs while the channel is less than this result does nothing for
    // such a group. Valid channels run from 0 to the result minus 1. A second row for the same
    // type would compile but never be reached, so each group needs a single row.
    PROP_VORN_U_GROUPS(PROP_VORN_U_GROUP_CHANNELS)
#undef PROP_VORN_U_GROUP_CHANNELS
    return 0;
}

/// The description of the Vorn U model.
extern const prop::ModelDescription properties_modelU;

/// The description of the model this library builds (the same name in every
/// model library, for sources shared by the models).
constexpr const prop::ModelDescription &properties_model() {
    // Hands out a reference to the one description object, not a copy, so callers see the same
    // address and must not try to change or free it. Binding a reference to an object with static
    // storage is allowed in a constant expression even though the object is only declared here;
    // reading its fields is not, so constant tables should take channel counts from
    // properties_modelUChannels. Being constexpr, the function is also implicitly inline and can
    // be included by many sources without clashing at link time. A source can include just one
    // header that defines this name, which ties it to one model per build.
    return properties_modelU;
}

/// Number of properties the Vorn U walks visit (one settings-file record each).
uint32_t properties_modelUPropertyCount();
