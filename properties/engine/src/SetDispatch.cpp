/*
 * Carries out a SET on a stored value: it finds the type and the place in the store, then passes
 * both with the record to readOver, whose callback tests access and calls setValue.
 */
#include "properties/SetDispatch.hpp"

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
        // Types with kOwnAccess skip this test because setValue makes it for them.
        if (!(t.flags & kOwnAccess) && !accessAllowed(model, t.code, address, accessLevel)) {
            return uint32_t(eErr_flag_access);
        }
        return setValue(model, t, value, store, record, accessLevel, sendData, clampFlag);
    });
}

} // namespace prop
