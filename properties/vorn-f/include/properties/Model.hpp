// The model this library builds, under the names that the sources shared by
// the model libraries (properties/shared) use.
#pragma once

#include "properties/VornF.hpp"

#define PROP_MODEL_CODES PROP_VORN_F_CODES
#define PROP_MODEL_GLOBAL_CODES PROP_VORN_F_GLOBAL_CODES

/// Channels of a group of this model (0 when the model lacks the group).
constexpr uint16_t properties_modelChannels(uint8_t groupType) {
    return properties_modelFChannels(groupType);
}
