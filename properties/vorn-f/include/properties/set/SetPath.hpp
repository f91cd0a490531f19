#pragma once
// The SET side of the Vorn F property model: the request dispatcher, the
// per-type setters, the typed builders through which the device changes its own
// properties, the link setters and the defaults. Every entry returns the
// command library's result flags (0 done, 1 no such property, 16 invalid value,
// 128 access level too low, ...).

#include "properties/PropertyStore.hpp"
#include "properties/set/Callbacks.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstdint>

struct cmd_sendData_t;

// Value types of the codes the setters serve: X(Name, value type, code).
// Setters of the linkable types (and ADDRESS, PINCODE, LIMITS_RANGE_SIGNED) take
// the sender's access level; the others do not.
#define PROP_SET_TYPES_PLAIN(X)                                                                                        \
    X(Version, prop_version_t, 1)                                                                                      \
    X(Ip, prop_ip_t, 4)                                                                                                \
    X(Name, prop_name_t, 7)                                                                                            \
    X(Load, int8_t, 1003)                                                                                              \
    X(Timeserver, prop_timeserver_t, 1005)                                                                             \
    X(GpioDirection, uint8_t, 3000)                                                                                    \
    X(GpiValue, prop_gpiValue_t, 3001)                                                                                 \
    X(TriggerVoltage, prop_triggerVoltage_t, 3002)                                                                     \
    X(GpoType, prop_gpoType_t, 3004)                                                                                   \
    X(GpoTrigger2, prop_gpoTrigger2_t, 3005)                                                                           \
    X(GpoEnable, uint8_t, 3006)                                                                                        \
    X(Sourcemap, prop_sourcemap_t, 5002)                                                                               \
    X(AntiFeedback, uint8_t, 6201)                                                                                     \
    X(AntiFeedbackProperties, prop_antiFeedbackProperties_t, 6202)                                                     \
    X(AntiPhase, uint8_t, 6401)                                                                                        \
    X(ZoneVoiceFileSettings, prop_zoneVoiceFileSettings_t, 6603)                                                       \
    X(Aec, prop_aec_t, 6800)                                                                                           \
    X(AecMode, uint8_t, 6801)                                                                                          \
    X(Phantom, uint8_t, 8100)                                                                                          \
    X(Generator, prop_generator_t, 8200)                                                                               \
    X(SubscriptionSettings, prop_subscriptionSettings_t, 10001)                                                        \
    X(VuValue, int8_t, 10004)

#define PROP_SET_TYPES_LINKED(X)                                                                                       \
    X(Enable, uint8_t, 4001)                                                                                           \
    X(Mixer, prop_mixer_t, 5000)                                                                                       \
    X(Route, int8_t, 5001)                                                                                             \
    X(Gain, int16_t, 6000)                                                                                             \
    X(Volume, int16_t, 6001)                                                                                           \
    X(Mute, uint8_t, 6002)                                                                                             \
    X(AgcNg, prop_agcNg_t, 6005)                                                                                       \
    X(Compressor, prop_compressor_t, 6006)                                                                             \
    X(PagingVolume, prop_pagingVolume_t, 6007)                                                                         \
    X(Limiter, prop_limiter_t, 6008)                                                                                   \
    X(Filter, prop_filter_t, 6200)                                                                                     \
    X(Delay, prop_delay_t, 6400)                                                                                       \
    X(TriggerLevel, int16_t, 6600)                                                                                     \
    X(TalkOver, prop_talkOver_t, 6601)                                                                                 \
    X(Priority, prop_priority_t, 6602)

#define PROP_SET_TYPES_LEVEL(X)                                                                                        \
    X(Address, prop_cmdAddress_t, 5)                                                                                   \
    X(Pincode, prop_pincode_t, 1007)                                                                                   \
    X(LimitsRangeSigned, prop_limitsRangeSigned_t, 20000)

// ---- the dispatcher ----

// Carries out one SET record against the store (SET_REQ: clampFlag 0, SET_FRC
// and the settings replay: 1).
uint32_t properties_handleSetRequest(cmd_record_t *record, prop_settings_t *pSettings, uint32_t clampFlag,
                                     uint32_t accessLevel, cmd_sendData_t *sendData);

// ---- setters ----

#define PROP_DECLARE_SETTER(Name, T, code)                                                                             \
    uint32_t properties_set##Name(T *value, prop_settings_t *pSettings, cmd_record_t *record,                          \
                                  cmd_sendData_t *sendData, uint32_t clampFlag);
#define PROP_DECLARE_LEVEL_SETTER(Name, T, code)                                                                       \
    uint32_t properties_set##Name(T *value, prop_settings_t *pSettings, cmd_record_t *record, uint32_t accessLevel,    \
                                  cmd_sendData_t *sendData, uint32_t clampFlag);
PROP_SET_TYPES_PLAIN(PROP_DECLARE_SETTER)
PROP_SET_TYPES_LINKED(PROP_DECLARE_LEVEL_SETTER)
PROP_SET_TYPES_LEVEL(PROP_DECLARE_LEVEL_SETTER)
#undef PROP_DECLARE_SETTER
#undef PROP_DECLARE_LEVEL_SETTER

uint32_t properties_setMac(prop_mac_t *value, prop_settings_t *pSettings, cmd_record_t *record,
                           cmd_sendData_t *sendData);
uint32_t properties_setUpdateStatus(prop_updateStatus_t *value, cmd_record_t *record, uint32_t accessLevel,
                                    cmd_sendData_t *sendData, uint32_t clampFlag);

// ---- typed builders (the device's own changes) ----

#define PROP_DECLARE_BUILD(Name, T, code)                                                                              \
    uint32_t cmd_build##Name(prop_address_t address, T *value, prop_settings_t *pSettings, uint32_t accessLevel,       \
                             cmd_sendData_t *sendData);
#define PROP_DECLARE_CLAMPING(Name, T, code)                                                                           \
    uint32_t cmd_set##Name(prop_address_t address, T *value, prop_settings_t *pSettings, uint32_t accessLevel,         \
                           cmd_sendData_t *sendData, uint32_t clampFlag);
PROP_SET_TYPES_PLAIN(PROP_DECLARE_BUILD)
PROP_SET_TYPES_LEVEL(PROP_DECLARE_BUILD)
PROP_SET_TYPES_LINKED(PROP_DECLARE_CLAMPING)
PROP_DECLARE_BUILD(Mac, prop_mac_t, 3)
PROP_DECLARE_BUILD(Link, prop_link_t, 10005)
PROP_DECLARE_CLAMPING(VuValue, int8_t, 10004)
#undef PROP_DECLARE_BUILD
#undef PROP_DECLARE_CLAMPING

// VU_VALUE without a level argument: allowed up to the internal level, always clamping.
uint32_t cmd_buildVuValue(prop_address_t address, int8_t *value, prop_settings_t *pSettings, cmd_sendData_t *sendData);

// GPO_ENABLE notifications of GPIO state changes inside the device; addresses
// of other groups are ignored (0).
uint32_t cmd_notifyGpoEnable(prop_address_t address, uint8_t value);
uint32_t cmd_notifyGpoEnableOff(prop_address_t address);

// Workers of the values that do not live in the store.
uint32_t cmd_setTime(prop_time_t *value, prop_settings_t *pSettings, cmd_record_t *record, uint32_t accessLevel,
                     cmd_sendData_t *sendData, uint32_t clampFlag);
uint32_t cmd_setPaging(prop_paging_t *value, prop_settings_t *pSettings, cmd_record_t *record, uint32_t accessLevel,
                       cmd_sendData_t *sendData, uint32_t clampFlag);
uint32_t cmd_setPagingStatus(prop_pagingStatus_t *value, prop_settings_t *pSettings, cmd_record_t *record,
                             uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag);
// Announces a time value (nothing is stored).
uint32_t cmd_sendTime(prop_address_t address, prop_time_t *value, prop_settings_t *pSettings, cmd_sendData_t *sendData);

// ---- links ----

// The limits of one LINK value: enabled flag, the one allowed partner address, count.
struct cmd_limitLink_t {
    cmd_limitBool_t enabled;
    cmd_limitNumber_t address;
    cmd_limitArray_t count;
};

// The SET worker of LINK values.
uint32_t cmd_limitCheckAndSet(prop_link_t *value, prop_settings_t *pSettings, cmd_record_t *record,
                              uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag);

// Link limits of any linkable block (group, channel index, member; member index
// ignored): 0 and the record, 16 outside the linkable blocks.
uint32_t properties_getLinkLimits(prop_address_t address, const cmd_limitLink_t **out);
uint32_t properties_getLinkLimitsZone(uint32_t channelIndex, uint32_t member, const cmd_limitLink_t **out);
uint32_t properties_getLinkLimitsInputDante(uint32_t channelIndex, uint32_t member, const cmd_limitLink_t **out);

// The constant default link of a linkable block: disabled, naming the same
// block of the partner channel, count 1. 16 outside the linkable blocks.
uint32_t properties_getDefaultLink(prop_address_t address, const prop_link_t **out);
uint32_t properties_getDefaultLinkInputDante(uint32_t channelIndex, uint32_t member, const prop_link_t **out);

// The link setters: copy a changed value to the partner channel when the link
// it travels with is enabled.
#define PROP_DECLARE_LINKED(Name, T, code)                                                                             \
    uint32_t properties_setLinked##Name(prop_address_t address, const T *value, prop_settings_t *pSettings,            \
                                        uint32_t accessLevel, cmd_sendData_t *sendData);
PROP_SET_TYPES_LINKED(PROP_DECLARE_LINKED)
#undef PROP_DECLARE_LINKED

// ---- defaults as changes ----

uint32_t properties_setDefaultByType(uint16_t code, prop_address_t address, prop_settings_t *pSettings,
                                     uint32_t accessLevel, cmd_sendData_t *sendData);
uint32_t properties_setAllDefault(prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData);
uint32_t properties_setPincodeDefault(prop_address_t address, prop_pincode_t *value, prop_settings_t *pSettings,
                                      uint32_t accessLevel, cmd_sendData_t *sendData);
