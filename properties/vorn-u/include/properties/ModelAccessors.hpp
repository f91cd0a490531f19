// The resolvers only Vorn U names; included by properties/Accessors.hpp.
#pragma once

#include <cstdint>

/// GAIN on the settings store always on channel 0 of the group (the
/// generator's wave-tune gain).
uint32_t properties_getGainOut(prop_address_t address, int16_t **out);

/// Further names of the GAIN and ENABLE resolvers; same answers as the full forms.
uint32_t properties_getGain_2(prop_address_t address, int16_t **out);
uint32_t properties_getEnable_2(prop_address_t address, uint8_t **out);
uint32_t properties_getEnable_3(prop_address_t address, uint8_t **out);
uint32_t properties_getEnable_4(prop_address_t address, uint8_t **out);
uint32_t properties_getStructGain_2(prop_address_t address, prop_settings_t *pSettings, int16_t **out);
