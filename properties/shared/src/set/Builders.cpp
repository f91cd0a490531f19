// Typed builders: the device changes its own properties through the same
// setters as a request from outside, inside a send data that collects the
// update entries and sends them when the outermost level closes.

#include "Describe.hpp"
#include "properties/SendData.hpp"

#include "properties/PropertyHost.hpp"
#include "properties/SendData.hpp"

namespace propmodel::set {
namespace {

// One builder: a local record, one level of the send data, the access check,
// then the code's setter (or the LINK worker when t is null).
uint32_t build(const TypeDesc *t, uint16_t c, prop_address_t address, void *value, prop_settings_t *pSettings,
               uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag) {
    return prop::buildChange(
        kSetModel, c, address, accessLevel, sendData, [&](cmd_sendData_t *sd) { cmd_msgBegin(sd, pSettings); },
        [&](cmd_record_t *record) {
            // A null description can only mean LINK, because buildByCode refuses other codes
            // without one. That is what makes the cast to prop_link_t valid.
            if (t == nullptr) {
                return cmd_limitCheckAndSet(static_cast<prop_link_t *>(value), pSettings, record, accessLevel, sendData,
                                            clampFlag);
            }
            return setValue(*t, value, pSettings, record, accessLevel, sendData, clampFlag);
        });
}

} // namespace

// The value is untyped from here on, so it must point to the type that belongs to the code; the
// generated wrappers below ensure this through properties_valueOf.
uint32_t buildByCode(uint16_t c, prop_address_t address, void *value, prop_settings_t *pSettings, uint32_t accessLevel,
                     cmd_sendData_t *sendData, uint32_t clampFlag) {
    const TypeDesc *t = c == eCmd_code_LINK ? nullptr : typeFor(c);
    // An unknown code is refused before a send level is opened, so nothing has to be closed on
    // this path.
    if (t == nullptr && c != eCmd_code_LINK) {
        return eErr_flag_invalid;
    }
    return build(t, c, address, value, pSettings, accessLevel, sendData, clampFlag);
}

} // namespace propmodel::set

using propmodel::set::buildByCode;

// Clamp flag 0: a value outside its limits is checked, not brought into range.
#define PROP_DEFINE_BUILD(code, Name)                                                                                  \
    uint32_t cmd_build##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> *value,                      \
                             prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData) {             \
        return buildByCode(eCmd_code_##code, address, value, pSettings, accessLevel, sendData, 0);                     \
    }
// Same path, but the caller chooses between clamping and checking. The names differ too: VU_VALUE
// yields cmd_setVuValue here, next to the separate cmd_buildVuValue below.
#define PROP_DEFINE_CLAMPING(code, Name)                                                                               \
    uint32_t cmd_set##Name(prop_address_t address, properties_valueOf<eCmd_code_##code> *value,                        \
                           prop_settings_t *pSettings, uint32_t accessLevel, cmd_sendData_t *sendData,                 \
                           uint32_t clampFlag) {                                                                       \
        return buildByCode(eCmd_code_##code, address, value, pSettings, accessLevel, sendData, clampFlag);             \
    }
PROP_SET_TYPES_PLAIN(PROP_DEFINE_BUILD)
PROP_SET_TYPES_LEVEL(PROP_DEFINE_BUILD)
PROP_SET_TYPES_LINKED(PROP_DEFINE_CLAMPING)
PROP_DEFINE_BUILD(MAC, Mac)
PROP_DEFINE_CLAMPING(VU_VALUE, VuValue)
#undef PROP_DEFINE_BUILD
#undef PROP_DEFINE_CLAMPING

uint32_t cmd_buildLink(prop_address_t address, prop_link_t *value, prop_settings_t *pSettings, uint32_t accessLevel,
                       cmd_sendData_t *sendData) {
    return buildByCode(eCmd_code_LINK, address, value, pSettings, accessLevel, sendData, 0);
}

uint32_t cmd_buildVuValue(prop_address_t address, int8_t *value, prop_settings_t *pSettings, cmd_sendData_t *sendData) {
    // No level of its own: allowed up to the internal level, always clamping.
    return buildByCode(eCmd_code_VU_VALUE, address, value, pSettings, eCmd_accessLevel_internal, sendData, 1);
}

// Announces an output's state through the GPO_ENABLE setter with a send data of its own, and
// returns that setter's result or an access error.
uint32_t cmd_notifyGpoEnable(prop_address_t address, uint8_t value) {
    using namespace propmodel::set;
    // Address 0 and addresses of other groups are ignored with 0, so callers see no error for
    // them.
    if (address == 0 || prop_addressGroup(address) != PROP_MODEL_GPO_GROUP) {
        return 0;
    }
    cmd_sendData_t sendData{};
    if (PropertyHost *host = properties_host(); host != nullptr) {
        host->initSendData(&sendData);
    } else {
        // The zeroed struct has updates switched off, so without a host they are enabled by hand.
        sendData.updData.cfg.withUpdate = true;
    }
    // Replaces bits 16 to 23 with the member type and keeps the rest: with a type of 5, 0x02010003
    // becomes 0x02000003 and then 0x02050003.
    address = (address & 0xFF00FFFFu) | (uint32_t(eCmd_memberType_GPO_TRIGGER) << 16);
    prop_settings_t *store = &properties_settingsStore;
    // Opened before the access check, so both outcomes must reach properties_sendDataEnd below; an
    // early return in between would leave the level open.
    cmd_msgBegin(&sendData, store);
    uint32_t result;
    if (!accessAllowed(eCmd_code_GPO_ENABLE, address, eCmd_accessLevel_internal)) {
        result = eErr_flag_access;
    } else {
        cmd_record_t record{};
        record.address = address;
        record.code = eCmd_code_GPO_ENABLE;
        uint8_t v = value;
        result = properties_setGpoEnable(&v, store, &record, &sendData, 0);
    }
    properties_sendDataEnd(&sendData);
    return result;
}

uint32_t cmd_notifyGpoEnableOff(prop_address_t address) {
    return cmd_notifyGpoEnable(address, 0);
}
