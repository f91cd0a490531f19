#pragma once
// The SET side of the property model: the request dispatcher, the
// per-type setters, the typed builders through which the device changes its own
// properties, the link setters and the defaults. Every entry returns the
// command library's result flags (0 done, 1 no such property, 16 invalid value,
// 128 access level too low, ...).

#include "properties/LinkWorker.hpp"
#include "properties/Model.hpp"
#include "properties/set/Callbacks.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstdint>

struct cmd_sendData_t;

// The codes the setters serve, by the form of their setter: X(code name,
// setter name); the value type is the model's (properties_valueOf). Setters of
// the linkable types (and ADDRESS, PINCODE, LIMITS_RANGE_SIGNED) take the
// sender's access level; the others do not. The plain setters of codes only
// some models hold are the model's (PROP_MODEL_SET_TYPES_PLAIN).
#define PROP_SET_TYPES_PLAIN(X)                                                                                        \
    X(VERSION, Version)                                                                                                \
    X(IP, Ip)                                                                                                          \
    X(NAME, Name)                                                                                                      \
    X(LOAD, Load)                                                                                                      \
    X(TIMESERVER, Timeserver)                                                                                          \
    X(GPI_VALUE, GpiValue)                                                                                             \
    X(TRIGGER_VOLTAGE, TriggerVoltage)                                                                                 \
    X(GPO_TYPE, GpoType)                                                                                               \
    X(GPO_TRIGGER2, GpoTrigger2)                                                                                       \
    X(GPO_ENABLE, GpoEnable)                                                                                           \
    X(SOURCEMAP, Sourcemap)                                                                                            \
    X(ANTI_FEEDBACK, AntiFeedback)                                                                                     \
    X(ANTI_FEEDBACK_PROPERTIES, AntiFeedbackProperties)                                                                \
    X(ANTI_PHASE, AntiPhase)                                                                                           \
    X(ZONE_VOICE_FILE_SETTINGS, ZoneVoiceFileSettings)                                                                 \
    X(PHANTOM, Phantom)                                                                                                \
    X(GENERATOR, Generator)                                                                                            \
    X(SUBSCRIPTION_SETTINGS, SubscriptionSettings)                                                                     \
    X(VU_VALUE, VuValue)                                                                                               \
    PROP_MODEL_SET_TYPES_PLAIN(X)

#define PROP_SET_TYPES_LINKED(X)                                                                                       \
    X(ENABLE, Enable)                                                                                                  \
    X(MIXER, Mixer)                                                                                                    \
    X(ROUTE, Route)                                                                                                    \
    X(GAIN, Gain)                                                                                                      \
    X(VOLUME, Volume)                                                                                                  \
    X(MUTE, Mute)                                                                                                      \
    X(AGC_NG, AgcNg)                                                                                                   \
    X(COMPRESSOR, Compressor)                                                                                          \
    X(PAGING_VOLUME, PagingVolume)                                                                                     \
    X(LIMITER, Limiter)                                                                                                \
    X(FILTER, Filter)                                                                                                  \
    X(DELAY, Delay)                                                                                                    \
    X(TRIGGER_LEVEL, TriggerLevel)                                                                                     \
    X(TALK_OVER, TalkOver)                                                                                             \
    X(PRIORITY, Priority)

#define PROP_SET_TYPES_LEVEL(X)                                                                                        \
    X(ADDRESS, Address)                                                                                                \
    X(PINCODE, Pincode)                                                                                                \
    X(LIMITS_RANGE_SIGNED, LimitsRangeSigned)

// ---- the dispatcher ----

// Carries out one SET record against the store (SET_REQ: clampFlag 0, SET_FRC
// and the settings replay: 1).
uint32_t properties_handleSetRequest(cmd_record_t *record, prop_settings_t *pSettings, uint32_t clampFlag,
                                     uint32_t accessLevel, cmd_sendData_t *sendData);

// ---- setters ----

#define PROP_DECLARE_SETTER(code, Name)                                                                                \
    uint32_t properties_set##Name(properties_valueOf<eCmd_code_##code> *value, prop_settings_t *pSettings,             \
                                  cmd_record_t *record, cmd_sendData_t *sendData, uint32_t clampFlag);
#define PROP_DECLARE_LEVEL_SETTER(code, Name)                                                                          \
    uint32_t properties_set##Name(properties_valueOf<eCmd_code_##code> *value, prop_settings_t *pSettings,             \
                                  cmd_record_t *record, uint32_t accessLevel, cmd_sendData_t *sendData,                \
                                  uint32_t clampFlag);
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

#define PROP_DECLARE_BUILD(code, Name)                                                                                 \
    uint32_t cmd_build##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> *value,                      \
                             prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData);
#define PROP_DECLARE_CLAMPING(code, Name)                                                                              \
    uint32_t cmd_set##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> *value,                        \
                           prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData,                 \
                           uint32_t clampFlag);
PROP_SET_TYPES_PLAIN(PROP_DECLARE_BUILD)
PROP_SET_TYPES_LEVEL(PROP_DECLARE_BUILD)
PROP_SET_TYPES_LINKED(PROP_DECLARE_CLAMPING)
PROP_DECLARE_BUILD(MAC, Mac)
PROP_DECLARE_BUILD(LINK, Link)
PROP_DECLARE_CLAMPING(VU_VALUE, VuValue)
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

// The limits of one LINK value (cmd_limitLink_t) are the engine's (LinkWorker.hpp).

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
#define PROP_DECLARE_LINKED(code, Name)                                                                                \
    uint32_t properties_setLinked##Name(prop_address_t address, const properties_valueOf<eCmd_code_##code> *value,     \
                                        prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData);
PROP_SET_TYPES_LINKED(PROP_DECLARE_LINKED)
#undef PROP_DECLARE_LINKED

// ---- defaults as changes ----

uint32_t properties_setDefaultByType(uint16_t code, prop_address_t address, prop_settings_t *pSettings,
                                     uint32_t accessLevel, cmd_sendData_t *sendData);
uint32_t properties_setAllDefault(prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData);
// The default builder of every stored code, properties_default<Name>: the
// code's factory value at the address through its typed builder (PINCODE
// through properties_setPincodeDefault). 0 or the builder's result.
#define PROP_DECLARE_DEFAULT(code, Name, T)                                                                            \
    uint32_t properties_default##Name(prop_address_t address, prop_settings_t *pSettings, uint32_t accessLevel,        \
                                      cmd_sendData_t *sendData);
PROP_MODEL_CODES(PROP_DECLARE_DEFAULT)
#undef PROP_DECLARE_DEFAULT
uint32_t properties_setPincodeDefault(prop_address_t address, prop_pincode_t *value, prop_settings_t *pSettings,
                                      uint32_t accessLevel, cmd_sendData_t *sendData);
