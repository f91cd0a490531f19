// The GET request path of a model: one response handler per property type.
//
// Results: 0 the record's list holds the value; 1 no handler or no such
// property; 32 no answer at all; 128 the value may never be read; other
// values are parameter-list errors of a malformed request.
#pragma once

#include "properties/FieldWalk.hpp"
#include "properties/Model.hpp"
#include "properties/SendData.hpp"

uint32_t properties_handleGetRequest(cmd_sendData_t *sendData, cmd_record_t *record, prop_settings_t *pSettings);

/// The response handlers of the stored types (all but PINCODE, which is never read).
#define PROP_DECLARE_GET_RSP(code, Name, T)                                                                            \
    uint32_t properties_getRsp##Name(cmd_record_t *record, prop_settings_t *pSettings);
PROP_MODEL_CODES(PROP_DECLARE_GET_RSP)
#undef PROP_DECLARE_GET_RSP

/// Values kept by other modules and the network discovery.
uint32_t properties_getRspTime(cmd_record_t *record, prop_settings_t *pSettings);
uint32_t properties_getRspUpdateRequestDirect(cmd_record_t *record, prop_settings_t *pSettings);
uint32_t properties_getRspUpdateStatus(cmd_record_t *record, prop_settings_t *pSettings);
uint32_t properties_getRspApplySnapshot(cmd_record_t *record, prop_settings_t *pSettings);
uint32_t properties_getRspPaging(cmd_record_t *record, prop_settings_t *pSettings);
uint32_t properties_getRspPagingStatus(cmd_record_t *record, prop_settings_t *pSettings);
uint32_t properties_getRspDiscovery(cmd_record_t *record, prop_settings_t *pSettings);
