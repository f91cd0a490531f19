// The records every property model keeps in its store: channels, zones, the
// generator, mono pairs and the device record. A model's store
// (properties/PropertyStore.hpp) adds the records only it has and arranges the
// groups.
#pragma once

#include "properties/PropertyValues.hpp"

/// Line inputs (INPUT_LINE, and INPUT_FLEX where a model has it)
typedef struct {
    prop_name_t name;
    uint8_t enable; ///< ENABLE, member SETTINGS: channel on/off
    uint8_t phantom;
    prop_link_t gainLink;
    int16_t preGain; ///< GAIN, member PRE_GAIN
    int16_t gain;    ///< GAIN, member GAIN
    prop_agcNg_t agcNg;
    prop_link_t filterLink;
    uint8_t filterEnable;
    prop_filter_t filter[2];
    prop_link_t waveTuneLink;
    uint8_t waveTuneEnable;
    prop_filter_t waveTune[7];
    int16_t waveTuneGain; ///< GAIN, member WAVE_TUNE
    uint8_t antiFeedback[12];
    prop_antiFeedbackProperties_t antiFeedbackProperties[12];
    prop_link_t volumeLink;
    int16_t volume;
    uint8_t mute;
    prop_link_t delayLink;
    prop_delay_t delay;
    int8_t vuValue;
    prop_link_t vuLink;
    int16_t triggerLevel;
} prop_channelIn_t;

/// INPUT_DANTE, INPUT_OS: an input without phantom power and pre-gain.
typedef struct {
    prop_name_t name;
    uint8_t enable;
    prop_link_t gainLink;
    int16_t gain;
    prop_agcNg_t agcNg;
    prop_link_t filterLink;
    uint8_t filterEnable;
    prop_filter_t filter[2];
    prop_link_t waveTuneLink;
    uint8_t waveTuneEnable;
    prop_filter_t waveTune[7];
    int16_t waveTuneGain;
    uint8_t antiFeedback[12];
    prop_antiFeedbackProperties_t antiFeedbackProperties[12];
    prop_link_t volumeLink;
    int16_t volume;
    uint8_t mute;
    prop_link_t delayLink;
    prop_delay_t delay;
    int8_t vuValue;
    prop_link_t vuLink;
    int16_t triggerLevel;
} prop_channelInDante_t;

/// INPUT_GENERATOR: the test-signal generator; it has no links.
typedef struct {
    prop_name_t name;
    uint8_t enable;
    prop_generator_t generator;
    uint8_t filterEnable;
    prop_filter_t filter[2];
    uint8_t waveTuneEnable;
    prop_filter_t waveTune[7];
    int16_t gain; ///< GAIN under any member: the wave-tune gain
    int16_t volume;
    uint8_t mute;
    int8_t vuValue;
    int16_t triggerLevel;
} prop_generatorChannel_t;

/// ZONE
typedef struct {
    prop_name_t name;
    uint8_t enable;
    prop_sourcemap_t sourcemap; ///< the input channels that feed the zone
    prop_link_t mixerLink;
    prop_mixer_t mixer;     ///< MIXER, member MIXER
    prop_mixer_t scenes[8]; ///< MIXER, member SCENE
    int8_t route;
    prop_link_t testLink;
    uint8_t testEnable;
    prop_link_t talkOverLink;
    prop_talkOver_t talkOver;
    prop_link_t volumeLink;
    int16_t volume;
    uint8_t mute;
    prop_link_t pagingLink;
    prop_pagingVolume_t pagingVolume;
    prop_zoneVoiceFileSettings_t voiceFileSettings;
    prop_link_t priorityLink;
    prop_priority_t priority[4];
    prop_link_t waveTuneLink;
    uint8_t waveTuneEnable;
    prop_filter_t waveTune[7];
    int16_t gain; ///< the zone's only GAIN: the wave-tune gain
    prop_link_t compressorLink;
    prop_compressor_t compressor;
    int8_t vuValue;
} prop_zone_t;

/// Outputs (OUTPUT_LINE, OUTPUT_DANTE, OUTPUT_OS, and OUTPUT_FLEX where a model has it)
typedef struct {
    prop_name_t name;
    uint8_t enable;
    prop_sourcemap_t sourcemap; ///< the zones that feed the output
    prop_link_t gainLink;
    int16_t gain;
    prop_link_t filterLink;
    uint8_t filterEnable;
    prop_filter_t filter[2];
    prop_link_t wavePresetLink;
    uint8_t wavePresetEnable;
    prop_filter_t wavePreset[12];
    int16_t wavePresetGain; ///< GAIN, member WAVE_PRESET
    prop_link_t delayLink;
    prop_delay_t delay;
    uint8_t antiPhase;
    prop_link_t compressorLink; ///< the link of the output limiter
    prop_limiter_t limiter;
    int8_t vuValue;
} prop_channelOut_t;

/// Mono pairs (ZONEMONO, INPUTMONO_LINE, INPUTMONO_DANTE, INPUTMONO_OS, and
/// INPUTMONO_FLEX where a model has it)
typedef struct {
    prop_name_t name;
    uint8_t enable;
} prop_mono_t;

/// Group NONE (device-level properties) and the LOAD values of group DEVICE.
typedef struct {
    prop_name_t name;
    prop_cmdAddress_t address;
    prop_ip_t ip;
    prop_mac_t mac;
    prop_version_t version;
    prop_timeserver_t timeserver;
    prop_pincode_t pincode;
    prop_subscriptionSettings_t subscriptionSettings[PROP_SUBSCRIPTION_STREAMS];
    int8_t load[PROP_LOAD_VALUES];
} prop_device_t;
