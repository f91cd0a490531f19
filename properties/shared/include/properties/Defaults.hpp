// Factory values of the model's properties.
//
// The six lookup tables give the defaults that differ by group, channel,
// member or member index: 0 with *out pointing at a constant, or 16 when the
// table has no entry for the address (*out unchanged).
#pragma once

#include "properties/Model.hpp"

uint32_t properties_defaultNameTable(prop_address_t address, const prop_name_t **out);
uint32_t properties_defaultFilterTable(prop_address_t address, const prop_filter_t **out);
uint32_t properties_defaultAfpTable(prop_address_t address, const prop_antiFeedbackProperties_t **out);
uint32_t properties_defaultVolumeTable(prop_address_t address, const int16_t **out);
uint32_t properties_defaultSourcemapTable(prop_address_t address, const prop_sourcemap_t **out);
uint32_t properties_defaultEnableTable(prop_address_t address, const uint8_t **out);

// The start-up lookups of the enables by member, under the model's names.
#include "properties/ModelDefaults.hpp"

/// The default of every gain (GAIN, PRE_GAIN, wave-tune and wave-preset
/// gains): *out at a constant 0. Always 0.
uint32_t properties_defaultZeroRecord(const int16_t **out);

/// The factory value of one property (any stored code, any address the walks
/// use), copied into out (size bytes, at least the code's value size).
/// 0, or 16 when the property has no default, 512 when out is too small.
uint32_t properties_factoryDefault(uint16_t code, prop_address_t address, void *out, uint32_t size);

/// Fills the given store with the factory values of every property.
uint32_t properties_fillDefaults(prop_settings_t *pSettings);

/// Fills the settings store with the factory values; no limit check, no
/// callback, no update, no file. The caller holds the settings mutex. Always 0.
uint32_t settings_setDefault();
