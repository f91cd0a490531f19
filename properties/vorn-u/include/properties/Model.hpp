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
