// The accessors are thin typed entry points over the model engine: the whole
// knowledge of where a value lives is in the model's description.
#include "properties/Accessors.hpp"

#include <log/Assert.hpp>

#include <cstring>

// The global accessors further down hand out pointers straight into this store, and
// settings_setDefault refills it in place, so a write through such a pointer changes the stored
// value itself.
prop_settings_t properties_settingsStore;

// A null store asserts and gives 1; otherwise the result of prop::locate is passed on unchanged,
// with 0 meaning that *out now points at the value inside pSettings.
uint32_t properties_getStructByCode(uint16_t code, prop_address_t address, prop_settings_t *pSettings, void **out) {
    if (pSettings == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return 1;
    }
    return prop::locate(properties_model(), code, address, pSettings, out);
}

namespace {

// The cast to T is not checked at run time, so code and T have to belong together; the macros
// below take care of that by taking both from one row of the model's list or by deriving T from
// the code.
template <typename T> uint32_t getTyped(uint16_t code, prop_address_t address, prop_settings_t *pSettings, T **out) {
    void *value = nullptr;
    const uint32_t result = properties_getStructByCode(code, address, pSettings, &value);
    // On failure *out keeps what it held before, so callers have to test the result first.
    if (result == 0)
        *out = static_cast<T *>(value);
    return result;
}

// The channel forms resolve the member inside a record already found; the
// channel index of the address is not looked at again.
template <typename R> uint32_t enableInRecord(uint8_t groupType, prop_address_t address, R *channel, uint8_t **out) {
    if (channel == nullptr) {
        lib_assertFailed("pChannel != PNULL", __FILE__, __LINE__);
        return 1;
    }
    // The group comes from the macro row and not from the address; a model without that group ends
    // in result 1.
    const prop::Group *group = prop::findGroup(properties_model(), groupType);
    // Counted in bytes, which is why the record pointer is cast to uint8_t before the addition;
    // adding to an R pointer would step over whole records.
    uint32_t offset = 0;
    // The channel pointer already selects the record. With channel 5 left in the low byte, the
    // offset could count the records before it a second time.
    const prop_address_t inRecord = address & 0xFFFFFF00u; // channel 0 of the given record
    if (group == nullptr || prop::resolveInRecord(*group->layout, eCmd_code_ENABLE, inRecord, 1, &offset) == nullptr)
        return 1;
    *out = reinterpret_cast<uint8_t *>(channel) + offset;
    return 0;
}

} // namespace

#define PROP_DEFINE_STORE_ACCESSOR(code, Name, T)                                                                      \
    uint32_t properties_getStruct##Name(prop_address_t address, prop_settings_t *pSettings, T **out) {                 \
        return getTyped(eCmd_code_##code, address, pSettings, out);                                                    \
    }
// Same lookup with the store fixed to properties_settingsStore; the value type follows from the
// code through properties_valueOf, so the rows of this list need no type column.
#define PROP_DEFINE_GLOBAL_ACCESSOR(code, Name)                                                                        \
    uint32_t properties_get##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> **out) {                \
        return getTyped(eCmd_code_##code, address, &properties_settingsStore, out);                                    \
    }
PROP_MODEL_CODES(PROP_DEFINE_STORE_ACCESSOR)
PROP_MODEL_GLOBAL_CODES(PROP_DEFINE_GLOBAL_ACCESSOR)

#define PROP_DEFINE_ENABLE_CHANNEL_FORM(Name, type, R)                                                                 \
    uint32_t properties_getStructEnable##Name(prop_address_t address, R *channel, uint8_t **out) {                     \
        return enableInRecord(eCmd_channelType_##type, address, channel, out);                                         \
    }
PROP_MODEL_ENABLE_CHANNEL_FORMS(PROP_DEFINE_ENABLE_CHANNEL_FORM)
#undef PROP_DEFINE_ENABLE_CHANNEL_FORM

uint32_t properties_getStructEnable_2(prop_address_t address, prop_settings_t *pSettings, uint8_t **out) {
    return properties_getStructEnable(address, pSettings, out);
}

uint32_t properties_getStructGain_3(prop_address_t address, prop_settings_t *pSettings, int16_t **out) {
    return properties_getStructGain(address, pSettings, out);
}
