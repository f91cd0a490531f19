// The start-up lookups of Vorn F's enables by member; included by
// properties/Defaults.hpp.
#pragma once

#include <cstdint>

/// The start-up lookups of the enables by member (SETTINGS, FILTER, WAVE_TUNE,
/// WAVE_PRESET): 0 with *out at a constant 1 or 0, or 16 (*out unchanged).
/// Outside ZONE the channel index is not looked at.
uint32_t properties_defaultEnableSettingsTable(prop_address_t address, const uint8_t **out);
uint32_t properties_defaultEnableFilterTable(prop_address_t address, const uint8_t **out);
uint32_t properties_defaultEnableWaveTuneTable(prop_address_t address, const uint8_t **out);
uint32_t properties_defaultEnableWavePresetTable(prop_address_t address, const uint8_t **out);
