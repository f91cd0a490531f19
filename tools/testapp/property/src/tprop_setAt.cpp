// The set-at wrappers: one change for one address, built as a record of its
// own and run through the common setter's strict path; its SET_UPD carries
// sequence 0.
#include "testapp/tprop_setAt.hpp"

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"

#include <cstring>

namespace {

constexpr uint16_t kSetAtFlags = 0x8000; // SET_REQ, sequence 0

} // namespace

uint32_t tprop_setAt(uint16_t code, uint32_t address, const void *pValue, tprop_store_t *pStore, uint32_t level,
                     int answer, const ipc_msg_t *pRequest) {
    const prop::SetType *type = tprop_setTypeOf(code);
    const prop::ValueType *vt = prop::findValueType(tprop_model, code);
    if (type == nullptr || vt == nullptr || pValue == nullptr || pStore == nullptr)
        return eErr_flag_error;
    const tprop_ownAddress_t own{pStore->device.address.index, pStore->device.address.deviceType};
    cmd_sendData_t sendData = tprop_sendContext(kSetAtFlags, answer, pRequest, &own);
    const prop::SetModel &model = tprop_setModel();
    return prop::buildChange(
        model, code, address, level, &sendData, [](cmd_sendData_t *sd) { ++sd->updData.nesting; },
        [&](cmd_record_t *record) {
            prop::Work work;
            std::memcpy(work.bytes, pValue, vt->size);
            return prop::setValue(model, *type, work.bytes, pStore, record, level, &sendData, 0);
        });
}
