#pragma once
// Changes the application makes itself, for one address and one value, with
// no received record: the set-at wrappers (the strict path of the code's
// request handler: access, limits, hardware, store, save, link step, and when
// asked a SET_UPD with sequence 0) and the default wrappers, which hand the
// code's factory value for the address to them.

#include "testapp/tprop_store.hpp"

#include <cstdint>

struct ipc_msg_t;

/// The set-at wrapper of any stored code: 0, 1 (no such property), 16 (out
/// of limits, never forced), 128 (access), or the hardware's failure.
uint32_t tprop_setAt(uint16_t code, uint32_t address, const void *pValue, tprop_store_t *pStore, uint32_t level,
                     int answer, const ipc_msg_t *pRequest);

/// The default wrapper of any stored code: 16 when the code has no factory
/// value for the address, else the set-at wrapper's result.
uint32_t tprop_setDefault(uint16_t code, uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,
                          const ipc_msg_t *pRequest);

/// Every property back to its factory value, in the walk order; the results
/// ORed, a property the caller may not set (128) not failing the pass.
uint32_t tprop_setAllDefaults(tprop_store_t *pStore, uint32_t level, int answer, const ipc_msg_t *pRequest);

/// Before a range record (LIMITS_RANGE_SIGNED address: group 0, the record
/// index in the low 16 bits) is switched on, the channel's volume is moved
/// into it through tprop_setVolumeAt. 0 (the caller stores the new record),
/// 1 for an index without a volume, or the wrapper's failure; the stored
/// record is the old one afterwards in every case.
uint32_t tprop_applyRangeLimits(uint32_t address, tprop_store_t *pStore, const tcmd_limitsRangeSigned_t *pNew,
                                uint32_t level, int answer, const ipc_msg_t *pRequest);

/// The per-code names: X(name, code, value type).
#define TPROP_SET_AT_TABLE(X)                                                                                          \
    X(Version, VERSION, tcmd_version_t)                                                                                \
    X(Mac, MAC, tcmd_mac_t)                                                                                            \
    X(Ip, IP, tcmd_ip_t)                                                                                               \
    X(Address, ADDRESS, tcmd_address_t)                                                                                \
    X(Name, NAME, tcmd_name_t)                                                                                         \
    X(Load, LOAD, uint8_t)                                                                                             \
    X(Timeserver, TIMESERVER, tcmd_timeserver_t)                                                                       \
    X(GpioDirection, GPIO_DIRECTION, uint8_t)                                                                          \
    X(GpiValue, GPI_VALUE, tcmd_u8U32_t)                                                                               \
    X(TriggerVoltage, TRIGGER_VOLTAGE, tcmd_triggerVoltage_t)                                                          \
    X(GpoTrigger, GPO_TRIGGER, tcmd_gpoTrigger_t)                                                                      \
    X(GpoType, GPO_TYPE, tcmd_u8U32U32_t)                                                                              \
    X(Enable, ENABLE, uint8_t)                                                                                         \
    X(Mixer, MIXER, tcmd_mixer_t)                                                                                      \
    X(Route, ROUTE, int8_t)                                                                                            \
    X(Sourcemap, SOURCEMAP, tcmd_sourcemap_t)                                                                          \
    X(Gain, GAIN, int16_t)                                                                                             \
    X(Volume, VOLUME, int16_t)                                                                                         \
    X(Mute, MUTE, uint8_t)                                                                                             \
    X(AgcNg, AGC_NG, tcmd_agcNg_t)                                                                                     \
    X(Compressor, COMPRESSOR, tcmd_compressor_t)                                                                       \
    X(PagingVolume, PAGING_VOLUME, tcmd_pagingVolume_t)                                                                \
    X(Filter, FILTER, tcmd_filter_t)                                                                                   \
    X(AntiFeedback, ANTI_FEEDBACK, uint8_t)                                                                            \
    X(AntiFeedbackProperties, ANTI_FEEDBACK_PROPERTIES, tcmd_antiFeedbackProperties_t)                                 \
    X(Delay, DELAY, tcmd_u8U32_t)                                                                                      \
    X(AntiPhase, ANTI_PHASE, uint8_t)                                                                                  \
    X(TriggerLevel, TRIGGER_LEVEL, int16_t)                                                                            \
    X(TalkOver, TALK_OVER, tcmd_talkOver_t)                                                                            \
    X(Priority, PRIORITY, tcmd_priority_t)                                                                             \
    X(Phantom, PHANTOM, uint8_t)                                                                                       \
    X(Generator, GENERATOR, tcmd_generator_t)                                                                          \
    X(SubscriptionSettings, SUBSCRIPTION_SETTINGS, tcmd_subscriptionSettings_t)                                        \
    X(VuValue, VU_VALUE, int8_t)                                                                                       \
    X(LimitsRangeSigned, LIMITS_RANGE_SIGNED, tcmd_limitsRangeSigned_t)

#define TPROP_X(Name, code, T)                                                                                         \
    inline uint32_t tprop_set##Name##At(uint32_t address, const T *pValue, tprop_store_t *pStore, uint32_t level,      \
                                        int answer, const ipc_msg_t *pRequest) {                                       \
        return tprop_setAt(eCmd_code_##code, address, pValue, pStore, level, answer, pRequest);                        \
    }                                                                                                                  \
    inline uint32_t tprop_default##Name(uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,           \
                                        const ipc_msg_t *pRequest) {                                                   \
        return tprop_setDefault(eCmd_code_##code, address, pStore, level, answer, pRequest);                           \
    }
TPROP_SET_AT_TABLE(TPROP_X)
#undef TPROP_X

/// SCREEN and ZONE_VOICE_FILE_SETTINGS take their factory value.
inline uint32_t tprop_setScreenAt(uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,
                                  const ipc_msg_t *pRequest) {
    return tprop_setDefault(eCmd_code_SCREEN, address, pStore, level, answer, pRequest);
}
inline uint32_t tprop_setZoneVoiceFileSettingsAt(uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,
                                                 const ipc_msg_t *pRequest) {
    return tprop_setDefault(eCmd_code_ZONE_VOICE_FILE_SETTINGS, address, pStore, level, answer, pRequest);
}
