/*
 * Puts properties back to the factory value the model supplies, either one or the full walk. Each
 * value is built in a local work buffer and passed to the model's apply function. begin and
 * properties_sendDataEnd bracket each single reset, and the full walk adds an outer pair around
 * them all.
 */
#include "properties/DefaultWalk.hpp"
#include "properties/SendContext.hpp"
#include "properties/Setter.hpp"

#include <command/cmd_result.hpp>
#include <log/Assert.hpp>

namespace prop {
namespace {

uint32_t defaultOne(const DefaultModel &model, uint16_t code, prop_address_t address, void *store, uint32_t accessLevel,
                    cmd_sendData_t *sendData) {
    const ValueType *vt = findValueType(*model.description, code);
    // The size is tested before the buffer is filled, since vt->size is the length factoryDefault
    // is given.
    if (vt == nullptr || vt->size > kMaxValueSize) {
        return eErr_flag_invalid;
    }
    Work work;
    if (model.factoryDefault(code, address, work.bytes, vt->size) != 0) {
        return eErr_flag_invalid;
    }
    return model.apply(code, address, work.bytes, store, accessLevel, sendData);
}

} // namespace

uint32_t setDefault(const DefaultModel &model, uint16_t code, prop_address_t address, void *store, uint32_t accessLevel,
                    cmd_sendData_t *sendData) {
    model.begin(sendData, store);
    const uint32_t result = defaultOne(model, code, address, store, accessLevel, sendData);
    properties_sendDataEnd(sendData);
    return result;
}

uint32_t setAllDefaults(const DefaultModel &model, void *store, uint32_t accessLevel, cmd_sendData_t *sendData) {
    if (store == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    model.begin(sendData, store);
    uint32_t result = 0;
    forEachProperty(*model.description, [&](uint16_t code, prop_address_t address, const Home &, const Group &) {
        // The mask drops the top byte and bit 7, so 0x01000081 adds 0x01 only. A failing property
        // does not stop the walk.
        result |= setDefault(model, code, address, store, accessLevel, sendData) & 0x00FFFF7Fu;
    });
    properties_sendDataEnd(sendData);
    return result;
}

} // namespace prop
