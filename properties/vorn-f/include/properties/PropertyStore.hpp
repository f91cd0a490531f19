// The Vorn F property store: every value a client, the front panel or the
// settings file can read or change, in one plain structure.
//
// The store holds values only. Where each (command code, address) lives is told
// by the model description (PropertyModel.hpp); limits, access levels, links and
// defaults live in tables of their own.
#pragma once

#include "properties/StoreRecords.hpp"

/// ZONEMONO_AEC
typedef struct {
    prop_name_t name;
    uint8_t enable;
    prop_aec_t aec;
    uint8_t aecMode;
} prop_monoAec_t;

/// GPIO
typedef struct {
    uint8_t gpioDirection;
    prop_name_t name;
    prop_triggerVoltage_t triggerVoltage;
    prop_gpiValue_t gpiValue;
    uint8_t gpoEnable;
    prop_gpoTrigger2_t gpoTrigger2;
    prop_gpoType_t gpoType;
} prop_gpio_t;

/// The whole Vorn F store. Zero until the defaults fill it.
typedef struct {
    prop_channelIn_t inputLine[8];
    prop_channelIn_t inputFlex[8];
    prop_channelInDante_t inputDante[64];
    prop_channelInDante_t inputOs[2];
    prop_generatorChannel_t inputGenerator;
    prop_zone_t zone[32];
    prop_mono_t zoneMono[16];
    prop_monoAec_t zoneMonoAec[4];
    prop_channelOut_t outputLine[8];
    prop_channelOut_t outputFlex[8];
    prop_channelOut_t outputDante[64];
    prop_channelOut_t outputOs[2];
    prop_gpio_t gpio[24];
    prop_device_t device;
    prop_mono_t inputMonoLine[4];
    prop_mono_t inputMonoFlex[4];
    prop_mono_t inputMonoDante[32];
    prop_mono_t inputMonoOs[1];
    prop_limitsRangeSigned_t limitsRangeSigned[PROP_LIMITS_RANGE_SIGNED_COUNT];
} prop_settings_t;

/// The application's settings store, addressed by the global accessor forms.
extern prop_settings_t properties_settingsStore;
