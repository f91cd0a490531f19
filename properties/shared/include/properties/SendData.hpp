// The send context of one operation (the engine's) and the opening of its
// first level on a model store.
#pragma once

#include "properties/PropertyStore.hpp"
#include "properties/SendContext.hpp"

/// Opens one nesting level; the first level sets the update header (to all,
/// from this device's ADDRESS in the store, SET_UPD number 0).
uint32_t cmd_msgBegin(cmd_sendData_t *pSendData, prop_settings_t *pSettings);
