// The workers of the values that live in application modules rather than in
// the store (time, paging, paging status, update status): they check or clamp
// and announce; the modules keep the values.

#include "Describe.hpp"
#include "SendContext.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/ModuleValueTypes.hpp"

#include <cstddef>

namespace vornf::set {
namespace {

// A level equal to the required one passes; below it the access flag is returned.
uint32_t levelTooLow(uint16_t code, prop_address_t address, uint32_t accessLevel) {
    return accessLevel < properties_getAccessLevel(static_cast<cmd_code_e>(code), address) ? uint32_t(eErr_flag_access)
                                                                                           : 0u;
}

// Check or clamp, as every worker of a composite value does.
uint32_t limitValue(const prop::ValueType &vt, uint16_t code, prop_address_t address, void *value, uint32_t clamp) {
    // The limits are looked up per address because some of them depend on group, member or
    // channel.
    const Limits limits = limitsOf(code, address);
    // Clamping changes the caller's value in place and cannot refuse it, so the callers go on and
    // answer with the clamped value. Without the flag the value stays as it is and a failed check
    // comes back as error flags.
    if (clamp) {
        clampFields(vt, limits, address, value);
        return 0;
    }
    return checkFields(vt, limits, value);
}

} // namespace

} // namespace vornf::set

using namespace vornf::set;

// The value is not stored here: a return of 0 tells the caller that `value`, possibly clamped, is
// fit to be used. On an error nothing is appended to the send data.
uint32_t cmd_setTime(prop_time_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                     cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(eCmd_code_TIME, address, accessLevel);
    // The level comes first, so a caller without access gets the access error alone and its value
    // is not clamped.
    if (r == 0) {
        r = limitValue(properties_timeType, eCmd_code_TIME, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    writeAnswer(properties_timeType, record, address, value);
    properties_sendDataAppend(sendData, record);
    return 0;
}

// Same steps as cmd_setTime: level, limits, then the answer. No module is called from here.
uint32_t cmd_setPagingStatus(prop_pagingStatus_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                             cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(eCmd_code_PAGING_STATUS, address, accessLevel);
    if (r == 0) {
        r = limitValue(properties_pagingStatusType, eCmd_code_PAGING_STATUS, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    writeAnswer(properties_pagingStatusType, record, address, value);
    properties_sendDataAppend(sendData, record);
    return 0;
}

uint32_t cmd_setPaging(prop_paging_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                       cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(eCmd_code_PAGING, address, accessLevel);
    if (r == 0) {
        r = limitValue(properties_pagingType, eCmd_code_PAGING, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    // Tested after level and limits, so a bad request gets its own error even when no paging
    // handler is installed.
    if (prop_callbacks.modules.paging_handleRequest == nullptr) {
        return eErr_flag_notAvailable;
    }
    // The handler sees the value after clamping and can still refuse it. Its error is passed on
    // unchanged and no answer is written, so an announced request is one the handler accepted.
    r = prop_callbacks.modules.paging_handleRequest(address, value);
    if (r != 0) {
        return r;
    }
    writeAnswer(properties_pagingType, record, address, value);
    properties_sendDataAppend(sendData, record);
    return 0;
}

// Announces a time without a request behind it: it opens and closes the message level itself and
// builds its own record, where cmd_setTime fills the record it is given.
uint32_t cmd_sendTime(prop_address_t address, prop_time_t *value, prop_settings_t *pSettings,
                      cmd_sendData_t *sendData) {
    cmd_msgBegin(sendData, pSettings);
    // There is no caller level to compare, so the required level is held against the internal one.
    uint32_t r = properties_getAccessLevel(eCmd_code_TIME, address) > eCmd_accessLevel_internal
                     ? uint32_t(eErr_flag_access)
                     : 0u;
    if (r == 0) {
        // Checked without clamping: a time outside its limits is reported and not sent.
        r = checkFields(properties_timeType, limitsOf(eCmd_code_TIME, address), value);
    }
    if (r == 0) {
        cmd_record_t record{};
        writeAnswer(properties_timeType, &record, address, value);
        properties_sendDataAppend(sendData, &record);
    }
    // Reached on errors too, so that the level opened above is closed on every path.
    properties_sendDataEnd(sendData);
    return r;
}

// Here the callback yields the place where the module keeps its status, and the whole value is
// copied there before the answer is written. It must therefore return a valid pointer.
uint32_t properties_setUpdateStatus(prop_updateStatus_t *value, cmd_record_t *record, uint32_t accessLevel,
                                    cmd_sendData_t *sendData, uint32_t clampFlag) {
    const prop_address_t address = record->address;
    uint32_t r = levelTooLow(eCmd_code_UPDATE_STATUS, address, accessLevel);
    if (r == 0) {
        r = limitValue(properties_updateStatusType, eCmd_code_UPDATE_STATUS, address, value, clampFlag);
    }
    if (r != 0) {
        return r;
    }
    if (prop_callbacks.modules.update_status == nullptr) {
        return eErr_flag_notAvailable;
    }
    *prop_callbacks.modules.update_status() = *value;
    writeAnswer(properties_updateStatusType, record, address, value);
    properties_sendDataAppend(sendData, record);
    return 0;
}
