// The start-up lookups of Vorn U's enables by member; included by
// properties/Defaults.hpp.
#pragma once

#include <cstdint>

/// The start-up lookups of the enables by member (SETTINGS, FILTER, WAVE_TUNE,
/// WAVE_PRESET): the value of the full table for that member, or 16 (*out
/// unchanged) for a group whose records lack the member's enable.
uint32_t properties_defaultSettingsEnableTable(prop_address_t address, const uint8_t **out);
uint32_t properties_defaultFilterEnableTable(prop_address_t address, const uint8_t **out);
uint32_t properties_defaultWaveTuneEnableTable(prop_address_t address, const uint8_t **out);
uint32_t properties_defaultWavePresetEnableTable(prop_address_t address, const uint8_t **out);
