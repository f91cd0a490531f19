// Property value accessors of the model: an address to a pointer into a store.
//
// All answer 0 with *out set when the address names a value of that type, and
// 1 (no such property) with *out unchanged otherwise.
//   store form:  properties_getStruct<Type>(address, pSettings, &out)
//   global form: properties_get<Type>(address, &out) on the settings store
#pragma once

#include "properties/FieldWalk.hpp"
#include "properties/Model.hpp"

#define PROP_DECLARE_STORE_ACCESSOR(code, Name, T)                                                                     \
    uint32_t properties_getStruct##Name(prop_address_t address, prop_settings_t *pSettings, T **out);
#define PROP_DECLARE_GLOBAL_ACCESSOR(code, Name)                                                                       \
    uint32_t properties_get##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> **out);

PROP_MODEL_CODES(PROP_DECLARE_STORE_ACCESSOR)
PROP_MODEL_GLOBAL_CODES(PROP_DECLARE_GLOBAL_ACCESSOR)

#undef PROP_DECLARE_STORE_ACCESSOR
#undef PROP_DECLARE_GLOBAL_ACCESSOR

/// Any stored code by number: the accessor every generic walker uses.
uint32_t properties_getStructByCode(uint16_t code, prop_address_t address, prop_settings_t *pSettings, void **out);

/// Channel forms of ENABLE: the group and channel are already resolved; only
/// the member byte selects the enable inside the given record.
#define PROP_DECLARE_ENABLE_CHANNEL_FORM(Name, type, R)                                                                \
    uint32_t properties_getStructEnable##Name(prop_address_t address, R *channel, uint8_t **out);
PROP_MODEL_ENABLE_CHANNEL_FORMS(PROP_DECLARE_ENABLE_CHANNEL_FORM)
#undef PROP_DECLARE_ENABLE_CHANNEL_FORM

/// Further names of the ENABLE and GAIN resolvers under which parts of the
/// application reach them; same answers as the full forms.
uint32_t properties_getStructEnable_2(prop_address_t address, prop_settings_t *pSettings, uint8_t **out);
uint32_t properties_getStructGain_3(prop_address_t address, prop_settings_t *pSettings, int16_t **out);

// The resolvers only this model names (properties/ModelAccessors.hpp).
#include "properties/ModelAccessors.hpp"
