// Property value accessors of Vorn U: an address to a pointer into a store.
//
// All answer 0 with *out set when the address names a value of that type, and
// 1 (no such property) with *out unchanged otherwise.
//   store form:  properties_getStruct<Type>(address, pSettings, &out)
//   global form: properties_get<Type>(address, &out) on the settings store
#pragma once

#include "properties/FieldWalk.hpp"
#include "properties/VornU.hpp"

#define PROP_DECLARE_STORE_ACCESSOR(code, Name, T)                                                                     \
    uint32_t properties_getStruct##Name(prop_address_t address, prop_settings_t *pSettings, T **out);
#define PROP_DECLARE_GLOBAL_ACCESSOR(code, Name)                                                                       \
    uint32_t properties_get##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> **out);

PROP_VORN_U_CODES(PROP_DECLARE_STORE_ACCESSOR)
PROP_VORN_U_GLOBAL_CODES(PROP_DECLARE_GLOBAL_ACCESSOR)

#undef PROP_DECLARE_STORE_ACCESSOR
#undef PROP_DECLARE_GLOBAL_ACCESSOR

/// Any stored code by number: the accessor every generic walker uses.
uint32_t properties_getStructByCode(uint16_t code, prop_address_t address, prop_settings_t *pSettings, void **out);

/// Channel forms of ENABLE: the group and channel are already resolved; only
/// the member byte selects the enable inside the given record.
uint32_t properties_getStructEnableInputLine(prop_address_t address, prop_channelIn_t *channel, uint8_t **out);
uint32_t properties_getStructEnableInputDante(prop_address_t address, prop_channelInDante_t *channel, uint8_t **out);
uint32_t properties_getStructEnableInputOs(prop_address_t address, prop_channelInDante_t *channel, uint8_t **out);
uint32_t properties_getStructEnableZone(prop_address_t address, prop_zone_t *channel, uint8_t **out);
uint32_t properties_getStructEnableOutputLine(prop_address_t address, prop_channelOut_t *channel, uint8_t **out);
uint32_t properties_getStructEnableOutputDante(prop_address_t address, prop_channelOut_t *channel, uint8_t **out);
uint32_t properties_getStructEnableOutputOs(prop_address_t address, prop_channelOut_t *channel, uint8_t **out);

/// GAIN on the settings store always on channel 0 of the group (the
/// generator's wave-tune gain).
uint32_t properties_getGainOut(prop_address_t address, int16_t **out);

/// Further names of the GAIN and ENABLE resolvers; same answers as the full forms.
uint32_t properties_getGain_2(prop_address_t address, int16_t **out);
uint32_t properties_getEnable_2(prop_address_t address, uint8_t **out);
uint32_t properties_getEnable_3(prop_address_t address, uint8_t **out);
uint32_t properties_getEnable_4(prop_address_t address, uint8_t **out);
uint32_t properties_getStructEnable_2(prop_address_t address, prop_settings_t *pSettings, uint8_t **out);
uint32_t properties_getStructGain_2(prop_address_t address, prop_settings_t *pSettings, int16_t **out);
uint32_t properties_getStructGain_3(prop_address_t address, prop_settings_t *pSettings, int16_t **out);
