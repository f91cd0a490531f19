// The workers of the values that live in application modules rather than in
// the store (time, paging, paging status, update status): they check or clamp,
// hand the value to its module where it has one, and announce; the modules
// keep the values.

#include "Describe.hpp"
#include "properties/SendData.hpp"

#include "properties/ModuleValueTypes.hpp"
#include "properties/PropertyHost.hpp"

namespace propmodel::set {
namespace {

template <typename Step>
uint32_t setModuleValue(const prop::ValueType &vt, void *value, cmd_record_t *record, uint32_t accessLevel,
                        cmd_sendData_t *sendData, uint32_t clampFlag, Step step) {
    return prop::setModuleValue(kSetModel, vt, value, record, accessLevel, sendData, clampFlag, step);
}

uint32_t announceOnly() {
    return 0;
}

} // namespace
} // namespace propmodel::set

using namespace propmodel::set;

uint32_t cmd_setTime(prop_time_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                     cmd_sendData_t *sendData, uint32_t clampFlag) {
    return setModuleValue(properties_timeType, value, record, accessLevel, sendData, clampFlag, announceOnly);
}

uint32_t cmd_setPagingStatus(prop_pagingStatus_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                             cmd_sendData_t *sendData, uint32_t clampFlag) {
    return setModuleValue(properties_pagingStatusType, value, record, accessLevel, sendData, clampFlag, announceOnly);
}

uint32_t cmd_setPaging(prop_paging_t *value, prop_settings_t *, cmd_record_t *record, uint32_t accessLevel,
                       cmd_sendData_t *sendData, uint32_t clampFlag) {
    return setModuleValue(properties_pagingType, value, record, accessLevel, sendData, clampFlag, [&] {
        PropertyHost *host = properties_host();
        return host == nullptr ? uint32_t(eErr_flag_notAvailable) : host->pagingRequest(record->address, value);
    });
}

uint32_t properties_setUpdateStatus(prop_updateStatus_t *value, cmd_record_t *record, uint32_t accessLevel,
                                    cmd_sendData_t *sendData, uint32_t clampFlag) {
    return setModuleValue(properties_updateStatusType, value, record, accessLevel, sendData, clampFlag, [&] {
        PropertyHost *host = properties_host();
        if (host == nullptr) {
            return uint32_t(eErr_flag_notAvailable);
        }
        host->setUpdateStatus(*value);
        return 0u;
    });
}

uint32_t cmd_sendTime(prop_address_t address, prop_time_t *value, prop_settings_t *pSettings,
                      cmd_sendData_t *sendData) {
    // The device's own announcement: the internal level, never clamped.
    cmd_msgBegin(sendData, pSettings);
    cmd_record_t record{};
    record.address = address;
    const uint32_t r = cmd_setTime(value, pSettings, &record, eCmd_accessLevel_internal, sendData, 0);
    properties_sendDataEnd(sendData);
    return r;
}
