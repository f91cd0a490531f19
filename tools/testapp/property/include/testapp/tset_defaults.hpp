#pragma once
// The factory values of the test application's settings image: one lookup
// that gives the built-in value of any stored (code, address), the default
// enable and volume lookups, and the fill of a whole image with them.

#include "testapp/tprop_store.hpp"

#include <cstdint>

/// The factory value of a stored property: 0 and a pointer to constant data
/// of the code's value record, or 16 for an address the image does not hold.
uint32_t tprop_factoryValue(uint16_t code, uint32_t address, const void **pOut);

/// Default ENABLE of members SETTINGS, FILTER, WAVE_TUNE and WAVE_PRESET, and
/// the default VOLUME, by group (and zone index): 0 with the value, or 16 for
/// a group that has no such default.
uint32_t tset_defaultSettingsEnable(uint32_t address, const uint8_t **pOut);
uint32_t tset_defaultFilterEnable(uint32_t address, const uint8_t **pOut);
uint32_t tset_defaultWaveTuneEnable(uint32_t address, const uint8_t **pOut);
uint32_t tset_defaultWavePresetEnable(uint32_t address, const uint8_t **pOut);
uint32_t tset_defaultVolume(uint32_t address, const int16_t **pOut);

/// Writes the factory value of every property of the image: no access check,
/// limit, hardware, announcement or save. Fields that no property reaches
/// keep what they held. 0.
uint32_t tprop_fillDefaults(tprop_store_t *pStore);

/// The factory values into the settings image of the process; the caller
/// holds the settings mutex or runs before any thread. 0.
uint32_t tset_loadDefaults();
