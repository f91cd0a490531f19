// The model this library builds, under the names that the sources shared by
// the model libraries (properties/shared) use.
#pragma once

#include "properties/VornU.hpp"

#include <cstddef>

#define PROP_MODEL_CODES PROP_VORN_U_CODES
#define PROP_MODEL_GLOBAL_CODES PROP_VORN_U_GLOBAL_CODES

/// Channels of a group of this model (0 when the model lacks the group).
constexpr uint16_t properties_modelChannels(uint8_t groupType) {
    return properties_modelUChannels(groupType);
}

/// The linkable groups in link-table order with the family of links their
/// channels carry: X(channel type name, family).
#define PROP_MODEL_LINK_GROUPS(X)                                                                                      \
    X(INPUT_LINE, AnalogInput)                                                                                         \
    X(INPUT_DANTE, DigitalInput)                                                                                       \
    X(INPUT_OS, DigitalInput)                                                                                          \
    X(ZONE, Zone)                                                                                                      \
    X(OUTPUT_LINE, Output)                                                                                             \
    X(OUTPUT_DANTE, Output)                                                                                            \
    X(OUTPUT_OS, Output)

/// Values one link carries at most, link rows and the entries of all rows.
inline constexpr std::size_t PROP_LINK_ROW_ENTRIES = 14;
inline constexpr std::size_t PROP_LINK_ROW_COUNT = 742;
inline constexpr std::size_t PROP_LINK_ENTRY_COUNT = 2608;

/// The plain setters (no access-level argument) of the codes only some models
/// hold: X(code name, setter name).
#define PROP_MODEL_SET_TYPES_PLAIN(X)

/// Whether a LIMITS_RANGE_SIGNED record restricts the VOLUME bound to it only
/// while it is enabled (here: a range record restricts its volume only while it is enabled).
#define PROP_MODEL_RANGE_ONLY_WHEN_ENABLED true

/// The group whose GPO_ENABLE the device notifies of output changes (the GPO group).
#define PROP_MODEL_GPO_GROUP eCmd_channelType_GPO

/// The groups with a channel form of ENABLE (properties_getStructEnable<Name>):
/// X(name, channel type name, record type).
#define PROP_MODEL_ENABLE_CHANNEL_FORMS(X)                                                                             \
    X(InputLine, INPUT_LINE, prop_channelIn_t)                                                                         \
    X(InputDante, INPUT_DANTE, prop_channelInDante_t)                                                                  \
    X(InputOs, INPUT_OS, prop_channelInDante_t)                                                                        \
    X(Zone, ZONE, prop_zone_t)                                                                                         \
    X(OutputLine, OUTPUT_LINE, prop_channelOut_t)                                                                      \
    X(OutputDante, OUTPUT_DANTE, prop_channelOut_t)                                                                    \
    X(OutputOs, OUTPUT_OS, prop_channelOut_t)

/// The device type of the model (ADDRESS) and the group of its first GPI (the
/// default trigger of a priority entry).
#define PROP_MODEL_DEVICE_TYPE eCmd_deviceType_VORN_U
#define PROP_MODEL_GPI_GROUP eCmd_channelType_GPI
