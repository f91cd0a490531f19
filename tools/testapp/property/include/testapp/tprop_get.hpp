#pragma once
// The GET answers of the test application: a stored value is answered from
// the settings image through the description; DISCOVERY, SUBSCRIBER, TIME,
// the update values and paging have answers of their own. The live values
// (meter subscriptions, paging) come from the application through
// tprop_live_t; without it they answer their idle state.

#include "testapp/tcmd_message.hpp"
#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_store.hpp"

#include <cstdint>

/// The SUBSCRIBER answer: the meter class, the position in it, member 2 of
/// the class's SUBSCRIPTION_SETTINGS.
struct tprop_subscriberAnswer_t {
    uint8_t meterClass;
    uint8_t position;
    uint32_t destination;
};

/// What the GET answers ask of the running application.
struct tprop_live_t {
    /// Registers a meter subscription of the record's address (0, or 16, 1, 2,
    /// 512 as the meter table answers); request: the message asking (its
    /// return path names the subscriber), or null.
    uint32_t (*subscribe)(uint32_t address, tprop_store_t *store, uint8_t kind, const ipc_msg_t *request,
                          tprop_subscriberAnswer_t *answer);
    /// The paging record and status of a zone (0 to 31).
    void (*paging)(uint8_t zone, tcmd_paging_t *value);
    void (*pagingStatus)(uint8_t zone, tcmd_pagingStatus_t *value);
};

/// Installs the application's live values (null: none).
void tprop_installLive(const tprop_live_t *live);

/// The answer of one GET record into the record's list: 0, 1 (no such
/// property), 32 (no answer at all), or 0x10000 (a request value that cannot
/// be read).
uint32_t tprop_answerGet(tcmd_record_t *record, tprop_store_t *store);

/// The GET answer as the message handling asks for it: builds the GET_RSP
/// (0), sends GET_NAK 148 for an address not served or 204 for a request value
/// that cannot be read (non-zero), or returns 32; handled = false for a code
/// without an answer.
uint32_t tprop_answerGetMessage(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record,
                                tprop_store_t *store, const ipc_msg_t *request, bool *handled);
