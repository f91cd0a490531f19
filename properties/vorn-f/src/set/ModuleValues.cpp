// Field layouts of the values that live in application modules rather than in
// the store (time, paging, paging status, update status), and the workers that
// check and announce them.

#include "Describe.hpp"
#include "SendData.hpp"
#include "SetModel.hpp"

#include "properties/AccessLevel.hpp"

#include <cstddef>

namespace vornf::set {
namespace {

using prop::Field;
using prop::FieldKind;

#define F(T, tag, kind, member)                                                                                        \
    Field {                                                                                                            \
        tag, FieldKind::kind, uint16_t(offsetof(T, member)), 0, 0                                                      \
    }
#define A(T, tag, kind, member, count, capacity)                                                                       \
    Field {                                                                                                            \
        tag, FieldKind::kind, uint16_t(offsetof(T, member)), capacity, uint16_t(offsetof(T, count))                    \
    }

constexpr Field kTimeFields[] = {F(prop_time_t, 1, U32, localTime), F(prop_time_t, 2, U8, serverReachable),
                                 F(prop_time_t, 3, U8, synchronised)};
constexpr Field kPagingFields[] = {F(prop_paging_t, 1, U8, mode),
                                   F(prop_paging_t, 2, U32, source),
                                   F(prop_paging_t, 3, U8, priority),
                                   F(prop_paging_t, 4, I16, gain),
                                   A(prop_paging_t, 5, ArrayU32, zones, zonesCount, PROP_PAGING_ZONES),
                                   A(prop_paging_t, 6, ArrayI32, values, valuesCount, PROP_PAGING_ZONES),
                                   F(prop_paging_t, 7, U32, ownerType),
                                   F(prop_paging_t, 8, U16, ownerIndex)};
constexpr Field kPagingStatusFields[] = {
    F(prop_pagingStatus_t, 1, U8, mode),       F(prop_pagingStatus_t, 2, U32, source),
    F(prop_pagingStatus_t, 3, U8, priority),   F(prop_pagingStatus_t, 4, I16, gain),
    F(prop_pagingStatus_t, 5, U32, ownerType), F(prop_pagingStatus_t, 6, U16, ownerIndex)};
constexpr Field kUpdateStatusFields[] = {F(prop_updateStatus_t, 1, U8, state), F(prop_updateStatus_t, 2, U32, value1),
                                         F(prop_updateStatus_t, 3, U32, value2), F(prop_updateStatus_t, 4, U32, value3),
                                         F(prop_updateStatus_t, 5, U32, value4)};
#undef F
#undef A

uint32_t levelTooLow(uint16_t code, prop_address_t address, uint32_t accessLevel) {
    return accessLevel < properties_getAccessLevel(static_cast<cmd_code_e>(code), address) ? uint32_t(eErr_flag_access)
                                                                                           : 0u;
}

// Check or clamp, as every worker of a composite value does.
uint32_t limitValue(const prop::ValueType &vt, uint16_t code, prop_address_t address, void *value, uint32_t clamp) {
    const Limits limits = limitsOf(code, address);
    if (clamp) {
        clampFields(vt, limits, address, value);
        return 0;
    }
    return checkFields(vt, limits, value);
}

} // namespace

const prop::ValueType kTimeType{code::TIME, "TIME", sizeof(prop_time_t), kTimeFields, 3};
const prop::ValueType kPagingType{code::PAGING, "PAGING", sizeof(prop_paging_t), kPagingFields, 8};
const prop::ValueType kPagingStatusType{code::PAGING_STATUS, "PAGING_STATUS", sizeof(prop_pagingStatus_t),
                                        kPagingStatusFields, 6};
const prop::ValueType kUpdateStatusType{code::UPDATE_STATUS, "UPDATE_STATUS", sizeof(prop_updateStatus_t),
                                        kUpdateStatusFields, 5};

} // namespace vornf::set

using namespace vornf::set;

uint32_t cmd_setTime(prop_time_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                     cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(code::TIME, address, accessLevel);
    if (r == 0) {
        r = limitValue(kTimeType, code::TIME, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    writeAnswer(kTimeType, record, address, value);
    appendEntry(sendData, record);
    return 0;
}

uint32_t cmd_setPagingStatus(prop_pagingStatus_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                             cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(code::PAGING_STATUS, address, accessLevel);
    if (r == 0) {
        r = limitValue(kPagingStatusType, code::PAGING_STATUS, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    writeAnswer(kPagingStatusType, record, address, value);
    appendEntry(sendData, record);
    return 0;
}

uint32_t cmd_setPaging(prop_paging_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                       cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(code::PAGING, address, accessLevel);
    if (r == 0) {
        r = limitValue(kPagingType, code::PAGING, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    if (prop_callbacks.modules.paging_handleRequest == nullptr) {
        return eErr_flag_notAvailable;
    }
    r = prop_callbacks.modules.paging_handleRequest(address, value);
    if (r != 0) {
        return r;
    }
    writeAnswer(kPagingType, record, address, value);
    appendEntry(sendData, record);
    return 0;
}

uint32_t cmd_sendTime(prop_address_t address, prop_time_t *value, prop_settings_t *pSettings,
                      cmd_sendData_t *sendData) {
    beginLevel(sendData, pSettings);
    uint32_t r = properties_getAccessLevel(eCmd_code_TIME, address) > eCmd_accessLevel_internal
                     ? uint32_t(eErr_flag_access)
                     : 0u;
    if (r == 0) {
        r = checkFields(kTimeType, limitsOf(code::TIME, address), value);
    }
    if (r == 0) {
        cmd_record_t record{};
        writeAnswer(kTimeType, &record, address, value);
        appendEntry(sendData, &record);
    }
    endLevel(sendData);
    return r;
}

uint32_t properties_setUpdateStatus(prop_updateStatus_t *value, cmd_record_t *record, uint32_t accessLevel,
                                    cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(code::UPDATE_STATUS, address, accessLevel);
    if (r == 0) {
        r = limitValue(kUpdateStatusType, code::UPDATE_STATUS, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    if (prop_callbacks.modules.update_status == nullptr) {
        return eErr_flag_notAvailable;
    }
    *prop_callbacks.modules.update_status() = *value;
    writeAnswer(kUpdateStatusType, record, address, value);
    appendEntry(sendData, record);
    return 0;
}
