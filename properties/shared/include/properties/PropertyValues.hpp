// Value records of the property types of the Vorn devices.
//
// One record per command code; the fields are declared in the order of their
// parameter tags (tag 1 first). Lists are a fixed array followed by a 16-bit
// element count that never exceeds the array's capacity. These records are the
// in-memory form only: the wire form is big-endian and written field by field.
#pragma once

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PROP_NAME_LEN = 32,      ///< name text field, including room for the NUL of shorter names
    PROP_SHORT_NAME_LEN = 7, ///< short name text field
    PROP_VERSION_TEXT_LEN = 32,
    PROP_TIMESERVER_SERVER_LEN = 32,
    PROP_TIMESERVER_ZONE_LEN = 20,
    PROP_PINCODE_DIGITS = 4,
    PROP_MIXER_GAINS = 16,
    PROP_SOURCEMAP_SOURCES = 16,
    PROP_VOICE_FILE_SLOTS = 100,
    PROP_LINK_ADDRESSES = 1,
    PROP_SUBSCRIPTION_STREAMS = 4,
    PROP_LOAD_VALUES = 3,
    PROP_LIMITS_RANGE_SIGNED_COUNT = 119,
    PROP_PAGING_ZONES = 64,
    PROP_UPDATE_REQUEST_LEN = 64,
    PROP_SNAPSHOT_NAME_LEN = 256,
};

/// NAME 7
typedef struct {
    char name[PROP_NAME_LEN];
    char shortName[PROP_SHORT_NAME_LEN];
} prop_name_t;

/// LINK 10005: the link of one processing block to the same block of the partner channel.
typedef struct {
    uint8_t enabled;
    uint32_t addresses[PROP_LINK_ADDRESSES];
    uint16_t count;
} prop_link_t;

/// VERSION 1
typedef struct {
    char text[PROP_VERSION_TEXT_LEN];
    uint16_t build;
    uint16_t revision;
    uint32_t buildId;
} prop_version_t;

/// MAC 3: six bytes as stored, never byte-swapped.
typedef struct {
    uint8_t bytes[6];
} prop_mac_t;

/// IP 4: IPv4 addresses with the first octet in the most significant byte.
typedef struct {
    uint8_t mode; ///< 1: DHCP, 0: static
    uint32_t address;
    uint32_t netmask;
    uint32_t gateway;
    uint32_t dns1;
    uint32_t dns2;
} prop_ip_t;

/// ADDRESS 5: this device's command address (also the source of every message it sends).
typedef struct {
    uint16_t index;
    uint32_t deviceType;
} prop_cmdAddress_t;

/// TIMESERVER 1005
typedef struct {
    uint8_t mode;
    char server[PROP_TIMESERVER_SERVER_LEN];
    char timeZone[PROP_TIMESERVER_ZONE_LEN];
} prop_timeserver_t;

/// PINCODE 1007
typedef struct {
    uint8_t digits[PROP_PINCODE_DIGITS];
    uint16_t count;
} prop_pincode_t;

/// TRIGGER_VOLTAGE 3002
typedef struct {
    uint8_t mode;
    int16_t voltage1;
    int16_t voltage2;
    int16_t param4;
    int16_t param5;
    int16_t param6;
} prop_triggerVoltage_t;

/// GPI_VALUE 3001
typedef struct {
    uint8_t state;
    int32_t value;
} prop_gpiValue_t;

/// GPO_TYPE 3004
typedef struct {
    uint8_t type;
    uint32_t time1;
    uint32_t time2;
} prop_gpoType_t;

/// GPO_TRIGGER2 3005
typedef struct {
    int32_t time1;
    int32_t time2;
    uint8_t option;
} prop_gpoTrigger2_t;

/// MIXER 5000
typedef struct {
    int16_t gains[PROP_MIXER_GAINS];
    uint16_t count;
} prop_mixer_t;

/// SOURCEMAP 5002: whole-channel addresses of the channels that feed a zone or an output.
typedef struct {
    uint32_t sources[PROP_SOURCEMAP_SOURCES];
    uint16_t count;
} prop_sourcemap_t;

/// AGC_NG 6005
typedef struct {
    uint8_t agcEnabled;
    uint8_t gateEnabled;
    int16_t agcTarget;
    int16_t agcMaxGain;
    int16_t agcThreshold;
    int32_t agcHold;
    int16_t agcAttack;
    int16_t agcRelease;
    uint8_t gateMode;
    int16_t gateThreshold;
    int32_t gateHold;
    int16_t gateAttack;
    int16_t gateRelease;
} prop_agcNg_t;

/// COMPRESSOR 6006
typedef struct {
    uint8_t enabled;
    int16_t threshold;
    int16_t ratio;
    int16_t knee;
    int32_t attack;
    int32_t release;
    int16_t makeupGain;
} prop_compressor_t;

/// PAGING_VOLUME 6007
typedef struct {
    int16_t level;
    uint32_t trigger;
} prop_pagingVolume_t;

/// LIMITER 6008
typedef struct {
    uint8_t enabled;
    int16_t threshold;
    int32_t attack;
    int32_t release;
} prop_limiter_t;

/// FILTER 6200: one filter band.
typedef struct {
    uint8_t enabled;
    uint8_t type;
    uint16_t frequency1;
    uint16_t frequency2;
    int16_t q1;
    int16_t q2;
    int16_t gain;
} prop_filter_t;

/// ANTI_FEEDBACK_PROPERTIES 6202
typedef struct {
    uint16_t frequency;
    int16_t boost;
} prop_antiFeedbackProperties_t;

/// DELAY 6400
typedef struct {
    uint8_t enabled;
    uint32_t delay;
} prop_delay_t;

/// TALK_OVER 6601
typedef struct {
    uint8_t enabled;
    uint32_t source;
    int32_t holdTime;
    int16_t fadeTime;
    int16_t threshold;
    int16_t depth;
} prop_talkOver_t;

/// PRIORITY 6602
typedef struct {
    uint8_t enabled;
    uint32_t trigger;
    uint32_t source;
    int32_t holdTime;
    int16_t fadeTime;
    int16_t level;
    uint32_t output;
} prop_priority_t;

/// ZONE_VOICE_FILE_SETTINGS 6603: four lists, each followed by its count.
typedef struct {
    uint8_t voiceFiles[PROP_VOICE_FILE_SLOTS];
    uint16_t voiceFilesCount;
    uint32_t sources[PROP_VOICE_FILE_SLOTS];
    uint16_t sourcesCount;
    int16_t levels[PROP_VOICE_FILE_SLOTS];
    uint16_t levelsCount;
    uint32_t triggers[PROP_VOICE_FILE_SLOTS];
    uint16_t triggersCount;
} prop_zoneVoiceFileSettings_t;

/// AEC 6800
typedef struct {
    uint32_t source1;
    uint32_t source2;
} prop_aec_t;

/// GENERATOR 8200
typedef struct {
    uint8_t mode;
    uint16_t frequency;
    uint8_t extra;
} prop_generator_t;

/// SUBSCRIPTION_SETTINGS 10001: one level-meter stream.
typedef struct {
    uint8_t enabled;
    uint32_t destinationIp;
    int32_t interval;
    int32_t keepAlive;
} prop_subscriptionSettings_t;

/// LIMITS_RANGE_SIGNED 20000: the volume range bound to one VOLUME property.
typedef struct {
    uint8_t enabled;
    int32_t max;
    int32_t min;
    uint32_t step;
} prop_limitsRangeSigned_t;

// ---- Values kept by application modules outside the property store ----

/// TIME 1004
typedef struct {
    uint32_t localTime; ///< seconds since 1970 plus the local UTC offset
    uint8_t serverReachable;
    uint8_t synchronised;
} prop_time_t;

/// UPDATE_STATUS 2002
typedef struct {
    uint8_t state;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
} prop_updateStatus_t;

/// PAGING 11000: the paging state of one zone.
typedef struct {
    uint8_t mode;
    uint32_t source;
    uint8_t priority;
    int16_t gain;
    uint32_t zones[PROP_PAGING_ZONES];
    uint16_t zonesCount;
    int32_t values[PROP_PAGING_ZONES];
    uint16_t valuesCount;
    uint32_t ownerType;
    uint16_t ownerIndex;
} prop_paging_t;

/// PAGING_STATUS 11007
typedef struct {
    uint8_t mode;
    uint32_t source;
    uint8_t priority;
    int16_t gain;
    uint32_t ownerType;
    uint16_t ownerIndex;
} prop_pagingStatus_t;

// The voice-file record's layout is fixed: its byte positions are part of the
// record as the application and the settings code see it.
static_assert(offsetof(prop_zoneVoiceFileSettings_t, sources) == 104);
static_assert(offsetof(prop_zoneVoiceFileSettings_t, levels) == 506);
static_assert(offsetof(prop_zoneVoiceFileSettings_t, triggers) == 708);
static_assert(offsetof(prop_zoneVoiceFileSettings_t, triggersCount) == 1108);
static_assert(sizeof(prop_triggerVoltage_t) == 12);
