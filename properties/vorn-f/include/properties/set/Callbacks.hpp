#pragma once
// Property callbacks: the step that turns an accepted value into reality (DSP,
// boards, network, time). The device application installs its callbacks in
// `prop_callbacks`; the setters call them with the property address, the value
// inside the store and the new value, and the callback stores the new value
// once the hardware took it.
//
// A slot left empty means the value has no hardware behind it in this build: the
// setter then only stores the value, exactly as a callback does while the
// settings file is replayed (`prop_hwApply` false).
//
// Values and requests of modules that keep their state outside the store come
// through the host (PropertyHost.hpp), not through this table.

#include "properties/PropertyStore.hpp"

#include <command/cmd_types.hpp>

#include <cstdint>

struct cmd_sendData_t;

/// The slots only this model has: X(code name, slot, value type, form), form
/// A (address, value, new value) or AS (with the send context as well). The
/// application installs them and its settings refresh dispatches the codes.
#define PROP_MODEL_OWN_CALLBACKS(X)                                                                                    \
    X(GPIO_DIRECTION, prop_setGpioDirection, uint8_t, AS)                                                              \
    X(AEC, prop_setAecInput, prop_aec_t, A)                                                                            \
    X(AEC_MODE, prop_setAdauDspEnable, uint8_t, A)

struct prop_callbacks_t {
    // Arms the settings save (every change a callback accepted).
    uint32_t (*prop_markChanged)();

    uint32_t (*prop_setVuValue)(prop_address_t, int8_t *pVal, int8_t *pNewVal);
    uint32_t (*prop_setGenerator)(prop_generator_t *pVal, prop_generator_t *pNewVal);
    uint32_t (*prop_setPhantom)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
    uint32_t (*prop_setAdauDspEnable)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
    uint32_t (*prop_setAecInput)(prop_address_t, prop_aec_t *pVal, prop_aec_t *pNewVal);
    uint32_t (*prop_setZoneVoiceFileSettings)(prop_address_t, prop_zoneVoiceFileSettings_t *pVal,
                                              prop_zoneVoiceFileSettings_t *pNewVal);
    uint32_t (*prop_setZonePriority)(prop_address_t, prop_priority_t *pVal, prop_priority_t *pNewVal);
    uint32_t (*prop_setZoneTalkover)(prop_address_t, prop_talkOver_t *pVal, prop_talkOver_t *pNewVal);
    uint32_t (*prop_setLevelDetector)(prop_address_t, int16_t *pVal, int16_t *pNewVal);
    uint32_t (*prop_setAntiPhase)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
    uint32_t (*prop_setDelay)(prop_address_t, prop_delay_t *pVal, prop_delay_t *pNewVal);
    uint32_t (*prop_setAntiFeedbackProperties)(prop_address_t, prop_antiFeedbackProperties_t *pVal,
                                               prop_antiFeedbackProperties_t *pNewVal);
    uint32_t (*prop_setAfbFilters)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData);
    uint32_t (*prop_setFilter)(prop_address_t, prop_filter_t *pVal, prop_filter_t *pNewVal);
    uint32_t (*prop_setOutputLimiter)(prop_address_t, prop_limiter_t *pVal, prop_limiter_t *pNewVal);
    uint32_t (*prop_setPagingZoneSettings)(prop_address_t, prop_pagingVolume_t *pVal, prop_pagingVolume_t *pNewVal);
    uint32_t (*prop_setCompressor)(prop_address_t, prop_compressor_t *pVal, prop_compressor_t *pNewVal);
    uint32_t (*prop_setAgcNg)(prop_address_t, prop_agcNg_t *pVal, prop_agcNg_t *pNewVal);
    uint32_t (*prop_setVolMute)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
    uint32_t (*prop_setVolume)(prop_address_t, int16_t *pVal, int16_t *pNewVal);
    uint32_t (*prop_setInputGain)(prop_address_t, int16_t *pVal, int16_t *pNewVal);
    uint32_t (*prop_setZoneMixerInputs)(prop_address_t, prop_sourcemap_t *pVal, prop_sourcemap_t *pNewVal);
    uint32_t (*prop_setRoute)(prop_address_t, int8_t *pVal, int8_t *pNewVal, cmd_sendData_t *pSendData);
    uint32_t (*prop_setZoneMixerGains)(prop_address_t, prop_mixer_t *pVal, prop_mixer_t *pNewVal,
                                       cmd_sendData_t *pSendData);
    uint32_t (*prop_setEnable)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData);

    uint32_t (*prop_setSubscriptionSettings)(prop_address_t, prop_subscriptionSettings_t *pVal,
                                             prop_subscriptionSettings_t *pNewVal);
    uint32_t (*prop_setGpoValue)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
    uint32_t (*prop_setGpioOutputConfig)(prop_address_t, prop_gpoTrigger2_t *pVal, prop_gpoTrigger2_t *pNewVal);
    uint32_t (*prop_setGpioType)(prop_address_t, prop_gpoType_t *pVal, prop_gpoType_t *pNewVal,
                                 cmd_sendData_t *pSendData);
    uint32_t (*prop_setGpioAnalogConfig)(prop_address_t, prop_triggerVoltage_t *pVal, prop_triggerVoltage_t *pNewVal);
    uint32_t (*prop_setGpioDirection)(prop_address_t, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData);
    uint32_t (*prop_setTimeserver)(prop_timeserver_t *pVal, prop_timeserver_t *pNewVal, cmd_sendData_t *pSendData);
    uint32_t (*prop_setDeviceName)(prop_address_t, prop_name_t *pVal, prop_name_t *pNewVal);
    uint32_t (*prop_setDeviceAddress)(prop_cmdAddress_t *pVal, prop_cmdAddress_t *pNewVal);
    uint32_t (*prop_setIp)(prop_ip_t *pVal, prop_ip_t *pNewVal);
    uint32_t (*prop_setMac)(prop_mac_t *pVal, prop_mac_t *pNewVal);
    uint32_t (*prop_setLinkedChannels)(prop_address_t, prop_link_t *pVal, prop_link_t *pNewVal);
};

// The installed callbacks; all empty until the device application fills them.
extern prop_callbacks_t prop_callbacks;

// False while the settings file is replayed: callbacks then only store.
extern bool prop_hwApply;
