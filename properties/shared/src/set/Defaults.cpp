// Defaults as changes: a factory value goes through the same typed builder and
// setter as a request, so it is checked, applied by its callback, copied to
// linked channels and announced. The values themselves come from the model's
// factory defaults, the same ones the start-up fill writes.

#include "Describe.hpp"
#include "properties/SendData.hpp"

#include "properties/DefaultWalk.hpp"
#include "properties/Defaults.hpp"

#include <log/Assert.hpp>

#include <cstring>

namespace propmodel::set {
namespace {

// A factory value as a change: the PIN code by its own path, the voice files
// through their setter, everything else through its typed builder, checked
// against its limits, never clamped.
uint32_t applyDefault(uint16_t c, prop_address_t address, void *value, void *store, uint32_t accessLevel,
                      cmd_sendData_t *sendData) {
    auto *pSettings = static_cast<prop_settings_t *>(store);
    if (c == eCmd_code_PINCODE) {
        return properties_setPincodeDefault(address, static_cast<prop_pincode_t *>(value), pSettings, accessLevel,
                                            sendData);
    }
    if (!accessAllowed(c, address, accessLevel)) {
        return eErr_flag_access;
    }
    void *stored = nullptr;
    if (properties_getStructByCode(c, address, pSettings, &stored) != 0) {
        return eErr_flag_error;
    }
    if (c == eCmd_code_ZONE_VOICE_FILE_SETTINGS) {
        cmd_record_t record{};
        record.address = address;
        record.code = c;
        cmd_msgBegin(sendData, pSettings);
        const uint32_t r = properties_setZoneVoiceFileSettings(static_cast<prop_zoneVoiceFileSettings_t *>(value),
                                                               pSettings, &record, sendData, 0);
        properties_sendDataEnd(sendData);
        return r;
    }
    return buildByCode(c, address, value, pSettings, accessLevel, sendData, 0);
}

uint32_t begin(cmd_sendData_t *sendData, void *store) {
    return cmd_msgBegin(sendData, static_cast<prop_settings_t *>(store));
}

constexpr prop::DefaultModel kDefaults{&properties_model(), begin, properties_factoryDefault, applyDefault};

} // namespace
} // namespace propmodel::set

using namespace propmodel::set;

uint32_t properties_setDefaultByType(uint16_t code, prop_address_t address, prop_settings_t *pSettings,
                                     uint32_t accessLevel, cmd_sendData_t *sendData) {
    return prop::setDefault(kDefaults, code, address, pSettings, accessLevel, sendData);
}

uint32_t properties_setAllDefault(prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData) {
    return prop::setAllDefaults(kDefaults, pSettings, accessLevel, sendData);
}

uint32_t properties_setPincodeDefault(prop_address_t address, prop_pincode_t *value, prop_settings_t *pSettings,
                                      uint32_t accessLevel, cmd_sendData_t *sendData) {
    cmd_msgBegin(sendData, pSettings);
    uint32_t result = 0;
    if (!accessAllowed(eCmd_code_PINCODE, address, accessLevel)) {
        result = eErr_flag_access;
    } else if (prop_addressGroup(address) != eCmd_channelType_NONE) {
        result = eErr_flag_error;
    } else {
        result = checkFields(valueTypeOf(eCmd_code_PINCODE), limitsOf(eCmd_code_PINCODE, address), value);
        prop_pincode_t *stored = &pSettings->device.pincode;
        if (result == 0 && (std::memcmp(stored, value, sizeof *stored) != 0 || prop::applyAlways(sendData))) {
            storeValue(stored, value, sizeof *stored, true);
        }
    }
    // The PIN code is never announced.
    properties_sendDataEnd(sendData);
    return result;
}

#define PROP_DEFINE_DEFAULT(code, Name, T)                                                                             \
    uint32_t properties_default##Name(prop_address_t address, prop_settings_t *pSettings, uint32_t accessLevel,        \
                                      cmd_sendData_t *sendData) {                                                      \
        return prop::setDefault(kDefaults, eCmd_code_##code, address, pSettings, accessLevel, sendData);               \
    }
PROP_MODEL_CODES(PROP_DEFINE_DEFAULT)
#undef PROP_DEFINE_DEFAULT
