/*
 * Answers GET requests by writing the value into the request's own record. handleGet runs the
 * first table handler whose code matches, while getStored finds the value in the store and
 * serialises it by its value type.
 */
#include "properties/GetDispatch.hpp"
#include "properties/FieldWalk.hpp"

#include <log/Assert.hpp>

namespace prop {

uint32_t handleGet(const GetTable &table, cmd_sendData_t *sendData, cmd_record_t *record, void *store) {
    if (record == nullptr) {
        lib_assertFailed("pCmd != PNULL", __FILE__, __LINE__);
        return kGetNoSuchProperty;
    }
    for (std::size_t i = 0; i < table.count; ++i)
        if (table.entries[i].code == record->code)
            return table.entries[i].handler(sendData, record, store);
    return kGetNoSuchProperty;
}

uint32_t getStored(const ModelDescription &model, uint16_t code, cmd_record_t *record, void *store) {
    if (store == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return kGetNoSuchProperty;
    }
    const ValueType *type = findValueType(model, code);
    void *value = nullptr;
    // An unknown code and an address that the model cannot locate give the same result.
    if (type == nullptr || locate(model, code, record->address, store, &value) != 0)
        return kGetNoSuchProperty;
    return writeValue(record, *type, value);
}

} // namespace prop
