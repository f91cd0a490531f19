#pragma once
// The settings image of the hardware test application and the settings block
// around it: model F (hwtest_f) or, built with TPROP_MODEL_U, model U
// (hwtest_u: 12 line inputs, 12 GPIs and 12 GPOs, no Flex, no GPIO group).
// Every value record is the codec's (testapp/tcmd_values.hpp); the image holds
// one record per channel object in the order below. Where a value lives is
// said once, by the build's description (tprop_model, tprop_model.hpp), which
// the property engine walks.

#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_build.hpp"
#include "testapp/tprop_mutex.hpp"

#include <atomic>
#include <cstdint>

/// Objects per group of the image.
#if TPROP_MODEL_IS_U
inline constexpr uint16_t TPROP_INPUT_LINE_COUNT = 12;
inline constexpr uint16_t TPROP_GPI_COUNT = 12;
inline constexpr uint16_t TPROP_GPO_COUNT = 12;
#else
inline constexpr uint16_t TPROP_INPUT_LINE_COUNT = 8;
inline constexpr uint16_t TPROP_INPUT_FLEX_COUNT = 8;
inline constexpr uint16_t TPROP_OUTPUT_FLEX_COUNT = 8;
inline constexpr uint16_t TPROP_GPIO_COUNT = 24;
inline constexpr uint16_t TPROP_INPUTMONO_FLEX_COUNT = 4;
inline constexpr uint16_t TPROP_INPUTMONO_DANTE_COUNT = 32;
inline constexpr uint16_t TPROP_INPUTMONO_OS_COUNT = 1;
#endif
inline constexpr uint16_t TPROP_INPUT_DANTE_COUNT = 64;
inline constexpr uint16_t TPROP_INPUT_OS_COUNT = 2;
inline constexpr uint16_t TPROP_GENERATOR_COUNT = 1;
inline constexpr uint16_t TPROP_ZONE_COUNT = 32;
inline constexpr uint16_t TPROP_ZONEMONO_COUNT = 16;
inline constexpr uint16_t TPROP_OUTPUT_LINE_COUNT = 8;
inline constexpr uint16_t TPROP_OUTPUT_DANTE_COUNT = 64;
inline constexpr uint16_t TPROP_OUTPUT_OS_COUNT = 2;
inline constexpr uint16_t TPROP_INPUTMONO_LINE_COUNT = 6;
inline constexpr uint16_t TPROP_LIMITS_RANGE_COUNT = 119;
inline constexpr uint16_t TPROP_SUBSCRIPTION_CLASSES = 4;
inline constexpr uint16_t TPROP_LOAD_COUNT = 3;

/// The settings layout constant: the size of the settings block as built.
#if TPROP_MODEL_IS_U
inline constexpr uint32_t TPROP_SETTINGS_LAYOUT = 105128;
#else
inline constexpr uint32_t TPROP_SETTINGS_LAYOUT = 111572;
#endif

using tprop_link_t = tcmd_link_t;

/// One line, flex, Dante or OS input. Dante and OS inputs keep GAIN (member
/// GAIN) in the pre-gain field; their gain field and phantom byte are unused.
struct tprop_input_t {
    tcmd_name_t name;
    uint8_t enable;
    uint8_t phantom;
    tprop_link_t gainLink;
    int16_t preGain;
    int16_t gain;
    tcmd_agcNg_t agcNg;
    tprop_link_t filterLink;
    uint8_t filterEnable;
    tcmd_filter_t filter[2];
    tprop_link_t waveTuneLink;
    uint8_t waveTuneEnable;
    tcmd_filter_t waveTune[7];
    int16_t waveTuneGain;
    tprop_link_t antiFeedbackLink;
    uint8_t antiFeedback[12];
    tcmd_antiFeedbackProperties_t antiFeedbackProperties[12];
    tprop_link_t volumeLink;
    int16_t volume;
    uint8_t mute;
    int8_t vuValue; // placed beside mute to keep the record small
    tprop_link_t delayLink;
    tcmd_u8U32_t delay;
    tprop_link_t vuLink;
    int16_t triggerLevel;
};

/// The test-generator input (one channel; no links, AGC, anti-feedback or delay).
struct tprop_generatorInput_t {
    tcmd_name_t name;
    tcmd_generator_t generator;
    uint8_t filterEnable;
    tcmd_filter_t filter[2];
    uint8_t waveTuneEnable;
    tcmd_filter_t waveTune[7];
    int16_t gain;
    int16_t volume;
    uint8_t mute;
    int8_t vuValue;
    int16_t triggerLevel;
};

struct tprop_zone_t {
    tcmd_name_t name;
    uint8_t enable;
    tcmd_sourcemap_t sourcemap;
    tprop_link_t mixerLink;
    tcmd_mixer_t mixer;
    tcmd_mixer_t scenes[8];
    uint8_t route;
    tprop_link_t testLink;
    uint8_t testEnable;
    tprop_link_t talkOverLink;
    tcmd_talkOver_t talkOver;
    tprop_link_t volumeLink;
    int16_t volume;
    uint8_t mute;
    tprop_link_t pagingLink;
    tcmd_pagingVolume_t pagingVolume;
    tcmd_zoneVoiceFileSettings_t voiceFileSettings;
    tprop_link_t priorityLink;
    tcmd_priority_t priority[4];
    tprop_link_t waveTuneLink;
    uint8_t waveTuneEnable;
    tcmd_filter_t waveTune[7];
    int16_t gain;
    tprop_link_t compressorLink;
    tcmd_compressor_t compressor;
    int8_t vuValue;
};

/// One mono pair of zones or inputs.
struct tprop_monoChannel_t {
    tcmd_name_t name;
    uint8_t enable;
};

struct tprop_output_t {
    tcmd_name_t name;
    uint8_t enable;
    tcmd_sourcemap_t sourcemap;
    tprop_link_t gainLink;
    int16_t gain;
    tprop_link_t filterLink;
    uint8_t filterEnable;
    tcmd_filter_t filter[2];
    tprop_link_t wavePresetLink;
    uint8_t wavePresetEnable;
    tcmd_filter_t wavePreset[12];
    int16_t wavePresetGain;
    tprop_link_t delayLink;
    tcmd_u8U32_t delay;
    uint8_t antiPhase;
    int8_t vuValue;
};

#if TPROP_MODEL_IS_U
/// A contact input (I/O-board pins 0-11).
struct tprop_gpi_t {
    tcmd_name_t name;
    tcmd_triggerVoltage_t triggerVoltage;
    tcmd_u8U32_t gpiValue;
};

/// A contact output (I/O-board pins 12-23).
struct tprop_gpo_t {
    tcmd_name_t name;
    uint8_t triggerEnable;
    tcmd_gpoTrigger_t gpoTrigger;
    tcmd_u8U32U32_t gpoType;
    uint8_t contactEnable;
};
#else
struct tprop_gpio_t {
    uint8_t direction;
    tcmd_name_t name;
    tcmd_triggerVoltage_t triggerVoltage;
    tcmd_u8U32_t gpiValue;
    uint8_t triggerEnable;
    tcmd_gpoTrigger_t gpoTrigger;
    tcmd_u8U32U32_t gpoType;
    uint8_t contactEnable;
};
#endif

struct tprop_device_t {
    tcmd_name_t name;
    tcmd_address_t address;
    tcmd_ip_t ip;
    tcmd_mac_t mac;
    tcmd_version_t version;
    tcmd_timeserver_t timeserver;
    tcmd_screen_t screen;
    tcmd_subscriptionSettings_t subscriptionSettings[TPROP_SUBSCRIPTION_CLASSES];
    uint8_t load[TPROP_LOAD_COUNT];
};

/// The settings image, groups in image order.
struct tprop_store_t {
    tprop_input_t inputLine[TPROP_INPUT_LINE_COUNT];
#if !TPROP_MODEL_IS_U
    tprop_input_t inputFlex[TPROP_INPUT_FLEX_COUNT];
#endif
    tprop_input_t inputDante[TPROP_INPUT_DANTE_COUNT];
    tprop_input_t inputOs[TPROP_INPUT_OS_COUNT];
    tprop_generatorInput_t generator[TPROP_GENERATOR_COUNT];
    tprop_zone_t zone[TPROP_ZONE_COUNT];
    tprop_monoChannel_t zoneMono[TPROP_ZONEMONO_COUNT];
    tprop_output_t outputLine[TPROP_OUTPUT_LINE_COUNT];
#if !TPROP_MODEL_IS_U
    tprop_output_t outputFlex[TPROP_OUTPUT_FLEX_COUNT];
#endif
    tprop_output_t outputDante[TPROP_OUTPUT_DANTE_COUNT];
    tprop_output_t outputOs[TPROP_OUTPUT_OS_COUNT];
#if TPROP_MODEL_IS_U
    tprop_gpi_t gpi[TPROP_GPI_COUNT];
    tprop_gpo_t gpo[TPROP_GPO_COUNT];
#else
    tprop_gpio_t gpio[TPROP_GPIO_COUNT];
#endif
    tprop_device_t device;
    tprop_monoChannel_t inputMonoLine[TPROP_INPUTMONO_LINE_COUNT];
#if !TPROP_MODEL_IS_U
    tprop_monoChannel_t inputMonoFlex[TPROP_INPUTMONO_FLEX_COUNT];
    tprop_monoChannel_t inputMonoDante[TPROP_INPUTMONO_DANTE_COUNT];
    tprop_monoChannel_t inputMonoOs[TPROP_INPUTMONO_OS_COUNT];
#endif
    tcmd_limitsRangeSigned_t limitsRange[TPROP_LIMITS_RANGE_COUNT];
};

/// What the settings block holds, in order: the settings mutex (not
/// recursive), the ready flag, the built-in VERSION and the image.
struct tprop_settingsFields_t {
    tprop_mutex_t mutex;
    /// One ready word: 0 after start and while a restore runs, 1 once the
    /// settings are restored; while 0 nothing is sent (no updates, replies or
    /// meter publications).
    std::atomic<uint32_t> ready;
    tcmd_version_t builtInVersion;
    tprop_store_t store;
};

/// The settings block, padded to the layout constant.
struct tprop_settingsBlock_t : tprop_settingsFields_t {
    uint8_t reserved[TPROP_SETTINGS_LAYOUT - sizeof(tprop_settingsFields_t)];
};
static_assert(sizeof(tprop_settingsFields_t) <= TPROP_SETTINGS_LAYOUT,
              "the settings block's fields must fit the settings layout constant");
static_assert(sizeof(tprop_settingsBlock_t) == TPROP_SETTINGS_LAYOUT,
              "the settings block is exactly the settings layout constant");

/// The one settings block of the process.
extern tprop_settingsBlock_t tprop_settings;
