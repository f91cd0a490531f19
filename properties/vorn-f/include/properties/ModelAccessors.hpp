// The resolvers only Vorn F names; included by properties/Accessors.hpp.
#pragma once

#include <cstdint>

/// GAIN on the settings store as properties_getGain resolves it, always on
/// channel 0 of the group (the generator's single channel).
uint32_t properties_getGainFirstChannel(prop_address_t address, int16_t **out);
