#include "properties/SetDispatch.hpp"

#include <log/Assert.hpp>

namespace prop {

uint32_t setStored(const SetModel &model, const SetType &t, cmd_record_t *record, void *store, uint32_t clampFlag,
                   uint32_t accessLevel, cmd_sendData_t *sendData) {
    const prop_address_t address = record->address;
    // Device-level values live in group 0 only.
    if ((t.flags & kDeviceOnly) && prop_addressGroup(address) != 0) {
        return eErr_flag_error;
    }
    const ValueType *vt = findValueType(*model.description, t.code);
    void *stored = nullptr;
    if (vt == nullptr) {
        return eErr_flag_error;
    }
    if (const uint32_t located = locate(*model.description, t.code, address, store, &stored); located != 0) {
        return located;
    }
    return readOver(*vt, stored, t.read, record, [&](void *value) {
        if (!(t.flags & kOwnAccess) && !accessAllowed(model, t.code, address, accessLevel)) {
            return uint32_t(eErr_flag_access);
        }
        return setValue(model, t, value, store, record, accessLevel, sendData, clampFlag);
    });
}

uint32_t handleSet(const SetDispatch &dispatch, cmd_record_t *record, void *store, uint32_t clampFlag,
                   uint32_t accessLevel, cmd_sendData_t *sendData) {
    if (store == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    if (record == nullptr) {
        lib_assertFailed("pCmd != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    // The readers trust the list length; a record never holds more than its list.
    if (record->paramListLen > eCmd_paramListMax) {
        return eErr_flag_length;
    }
    for (std::size_t i = 0; i < dispatch.specialCount; ++i) {
        if (dispatch.special[i].code == record->code) {
            return dispatch.special[i].fn(record, store, clampFlag, accessLevel, sendData);
        }
    }
    const SetType *t = dispatch.typeFor(record->code);
    if (t == nullptr) {
        return eErr_flag_error;
    }
    return setStored(*dispatch.model, *t, record, store, clampFlag, accessLevel, sendData);
}

} // namespace prop
