#pragma once
// The value records of the test applications' settings image that their codec
// encodes and decodes, each written once as a field list (prop::ValueType,
// members in tag order). The encoders and the multi-field decoders walk these
// lists with the field walk: no per-record code.

#include "testapp/tcmd_codec.hpp"

#include <properties/PropertyModel.hpp>

#include <cstdint>

struct tcmd_version_t {
    char text[16];
    uint16_t f2;
    uint16_t f3;
    uint32_t f4;
};
struct tcmd_ip_t {
    uint8_t flag;
    uint32_t addr[5];
};
struct tcmd_name_t {
    char name[33];
    char shortName[7];
};
struct tcmd_screen_t {
    uint8_t f1;
    uint16_t f2;
    char text[257];
};
struct tcmd_timeserver_t {
    uint8_t f1;
    char server[32];
    char zone[6];
};
// UPDATE_STATUS and GPO_TYPE.
struct tcmd_u8U32U32_t {
    uint8_t f1;
    uint32_t f2;
    uint32_t f3;
};
struct tcmd_triggerVoltage_t {
    uint8_t f1;
    uint16_t level[5];
};
struct tcmd_gpoTrigger_t {
    uint32_t f1;
    uint32_t f2;
    uint8_t f3;
};
struct tcmd_mixer_t {
    uint16_t value[16];
    uint16_t count;
};
struct tcmd_agcNg_t {
    uint8_t f1;
    uint8_t f2;
    uint16_t f3;
    uint16_t f4;
    uint16_t f5;
    uint32_t f6;
    uint16_t f7;
    uint16_t f8;
    uint8_t f9;
};
struct tcmd_compressor_t {
    uint8_t f1;
    uint16_t f2;
    uint16_t f3;
    uint16_t f4;
    uint32_t f5;
    uint32_t f6;
};
struct tcmd_filter_t {
    uint8_t f1;
    uint8_t f2;
    uint16_t f3;
    uint16_t f4;
    uint16_t f5;
    uint16_t f6;
    uint16_t f7;
};
struct tcmd_talkOver_t {
    uint8_t f1;
    uint32_t f2;
    uint32_t f3;
    uint16_t f4;
    uint16_t f5;
    uint16_t f6;
};
struct tcmd_priority_t {
    uint8_t f1;
    uint32_t f2;
    uint32_t f3;
    uint32_t f4;
    uint16_t f5;
    uint16_t f6;
    uint32_t f7;
};
struct tcmd_generator_t {
    uint8_t f1;
    uint16_t f2;
    uint8_t f3;
};
struct tcmd_subscriptionSettings_t {
    uint8_t f1;
    uint32_t f2;
    uint32_t periodMs;
    uint32_t keepAliveS;
};
struct tcmd_paging_t {
    uint8_t command;
    uint32_t f2;
    uint8_t priority;
    uint16_t f4;
    uint32_t zones[64];
    uint16_t zoneCount;
    uint32_t f6[64];
    uint16_t f6Count;
    uint32_t f7;
    uint16_t f8;
};
struct tcmd_pagingStatus_t {
    uint8_t state;
    uint32_t f2;
    uint8_t f3;
    uint16_t f4;
    uint32_t f5;
    uint16_t f6;
};
struct tcmd_limitsRangeSigned_t {
    uint8_t enabled;
    int32_t max;
    int32_t min;
    int32_t step;
};

// The remaining value records of the settings image; their fields are in
// tcmd_valueTypes.hpp beside the others.
struct tcmd_address_t {
    uint16_t index;
    uint32_t deviceType;
};
struct tcmd_mac_t {
    uint8_t bytes[6];
};
// GPI_VALUE and DELAY.
struct tcmd_u8U32_t {
    uint8_t f1;
    uint32_t f2;
};
struct tcmd_sourcemap_t {
    uint32_t sources[16];
    uint16_t count;
};
struct tcmd_pagingVolume_t {
    int16_t level;
    uint32_t f2;
};
struct tcmd_antiFeedbackProperties_t {
    uint16_t frequency;
    uint16_t boost;
};
struct tcmd_zoneVoiceFileSettings_t {
    uint8_t voiceFiles[100];
    uint16_t voiceFilesCount;
    uint32_t sources[100];
    uint16_t sourcesCount;
    uint16_t levels[100];
    uint16_t levelsCount;
};
// LINK: the switch and at most one linked address with its count.
struct tcmd_link_t {
    uint8_t enabled;
    uint32_t address[1];
    uint16_t count;
};

// The encoders: name, value record, value type. Each replaces the record's
// list with every member in tag order (mode 0); 0, or 512 at the first member
// that does not fit (the members before it stay written).
#define TCMD_ENCODER_TABLE(X)                                                                                          \
    X(tcmd_putVersion, tcmd_version_t, kVersion)                                                                       \
    X(tcmd_putIp, tcmd_ip_t, kIp)                                                                                      \
    X(tcmd_putName, tcmd_name_t, kName)                                                                                \
    X(tcmd_putScreen, tcmd_screen_t, kScreen)                                                                          \
    X(tcmd_putTimeserver, tcmd_timeserver_t, kTimeserver)                                                              \
    X(tcmd_putTriggerVoltage, tcmd_triggerVoltage_t, kTriggerVoltage)                                                  \
    X(tcmd_putGpoTrigger, tcmd_gpoTrigger_t, kGpoTrigger)                                                              \
    X(tcmd_putGpoType, tcmd_u8U32U32_t, kU8U32U32)                                                                     \
    X(tcmd_putAgcNg, tcmd_agcNg_t, kAgcNg)                                                                             \
    X(tcmd_putCompressor, tcmd_compressor_t, kCompressor)                                                              \
    X(tcmd_putFilter, tcmd_filter_t, kFilter)                                                                          \
    X(tcmd_putTalkOver, tcmd_talkOver_t, kTalkOver)                                                                    \
    X(tcmd_putPriority, tcmd_priority_t, kPriority)                                                                    \
    X(tcmd_putGenerator, tcmd_generator_t, kGenerator)                                                                 \
    X(tcmd_putSubscriptionSettings, tcmd_subscriptionSettings_t, kSubscriptionSettings)                                \
    X(tcmd_putPaging, tcmd_paging_t, kPaging)                                                                          \
    X(tcmd_putPagingStatus, tcmd_pagingStatus_t, kPagingStatus)                                                        \
    X(tcmd_putLimitsRangeSigned, tcmd_limitsRangeSigned_t, kLimitsRangeSigned)

namespace tcmd {
#define TCMD_X(fn, type, vt) extern const prop::ValueType vt;
TCMD_ENCODER_TABLE(TCMD_X)
#undef TCMD_X
extern const prop::ValueType kMixer;
} // namespace tcmd

#define TCMD_X(fn, type, vt) uint32_t fn(tcmd_record_t *pRecord, const type *pValue);
TCMD_ENCODER_TABLE(TCMD_X)
#undef TCMD_X

// Multi-field decoders: the members in tag order with one shared count; a
// missing member is no error; the first other error ends the decode (members
// read before it keep their new values).
uint32_t tcmd_getU8U32U32(const tcmd_record_t *pRecord, tcmd_u8U32U32_t *pValue);
uint32_t tcmd_getAgcNg(const tcmd_record_t *pRecord, tcmd_agcNg_t *pValue);
// Tag 1 as up to 16 u16 with their count; a missing tag leaves the value alone.
uint32_t tcmd_getMixer(const tcmd_record_t *pRecord, tcmd_mixer_t *pValue);
