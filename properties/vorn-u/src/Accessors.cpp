// The accessors are thin typed entry points over the model engine: the whole
// knowledge of where a value lives is in the Vorn U description.
#include "properties/Accessors.hpp"

#include <log/Assert.hpp>

#include <cstring>

prop_settings_t properties_settingsStore;

uint32_t properties_getStructByCode(uint16_t code, prop_address_t address, prop_settings_t *pSettings, void **out) {
    if (pSettings == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return 1;
    }
    return prop::locate(properties_modelU, code, address, pSettings, out);
}

namespace {

template <typename T> uint32_t getTyped(uint16_t code, prop_address_t address, prop_settings_t *pSettings, T **out) {
    void *value = nullptr;
    const uint32_t result = properties_getStructByCode(code, address, pSettings, &value);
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
    const prop::Group *group = prop::findGroup(properties_modelU, groupType);
    uint32_t offset = 0;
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
#define PROP_DEFINE_GLOBAL_ACCESSOR(code, Name)                                                                        \
    uint32_t properties_get##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> **out) {                \
        return getTyped(eCmd_code_##code, address, &properties_settingsStore, out);                                    \
    }
PROP_VORN_U_CODES(PROP_DEFINE_STORE_ACCESSOR)
PROP_VORN_U_GLOBAL_CODES(PROP_DEFINE_GLOBAL_ACCESSOR)

#define PROP_DEFINE_ENABLE_CHANNEL_FORM(Name, type, R)                                                                 \
    uint32_t properties_getStructEnable##Name(prop_address_t address, R *channel, uint8_t **out) {                     \
        return enableInRecord(eCmd_channelType_##type, address, channel, out);                                         \
    }
PROP_DEFINE_ENABLE_CHANNEL_FORM(InputLine, INPUT_LINE, prop_channelIn_t)
PROP_DEFINE_ENABLE_CHANNEL_FORM(InputDante, INPUT_DANTE, prop_channelInDante_t)
PROP_DEFINE_ENABLE_CHANNEL_FORM(InputOs, INPUT_OS, prop_channelInDante_t)
PROP_DEFINE_ENABLE_CHANNEL_FORM(Zone, ZONE, prop_zone_t)
PROP_DEFINE_ENABLE_CHANNEL_FORM(OutputLine, OUTPUT_LINE, prop_channelOut_t)
PROP_DEFINE_ENABLE_CHANNEL_FORM(OutputDante, OUTPUT_DANTE, prop_channelOut_t)
PROP_DEFINE_ENABLE_CHANNEL_FORM(OutputOs, OUTPUT_OS, prop_channelOut_t)

// The generator's wave-tune gain: channel 0 of the group whatever the channel
// index says.
uint32_t properties_getGainOut(prop_address_t address, int16_t **out) {
    return properties_getGain(address & 0xFFFFFF00u, out);
}

// Further names of the GAIN and ENABLE resolvers under which parts of the
// application reach them; same answers as the full forms.
uint32_t properties_getGain_2(prop_address_t address, int16_t **out) {
    return properties_getGain(address, out);
}
uint32_t properties_getEnable_2(prop_address_t address, uint8_t **out) {
    return properties_getEnable(address, out);
}
uint32_t properties_getEnable_3(prop_address_t address, uint8_t **out) {
    return properties_getEnable(address, out);
}
uint32_t properties_getEnable_4(prop_address_t address, uint8_t **out) {
    return properties_getEnable(address, out);
}

uint32_t properties_getStructEnable_2(prop_address_t address, prop_settings_t *pSettings, uint8_t **out) {
    return properties_getStructEnable(address, pSettings, out);
}

uint32_t properties_getStructGain_2(prop_address_t address, prop_settings_t *pSettings, int16_t **out) {
    return properties_getStructGain(address, pSettings, out);
}

uint32_t properties_getStructGain_3(prop_address_t address, prop_settings_t *pSettings, int16_t **out) {
    return properties_getStructGain(address, pSettings, out);
}
