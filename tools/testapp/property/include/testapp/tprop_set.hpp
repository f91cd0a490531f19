#pragma once
// The request path of the test application's property model: every change of
// the settings image goes through tprop_dispatchRequest (a SET record of a
// request or of the settings restore) or a set-at wrapper, which run the
// property engine's SET path over the image's description. What touches the
// hardware is the hardware-apply table the application installs; an empty
// entry stores the value without hardware.

#include "testapp/tcmd_codec.hpp"
#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_store.hpp"

#include <properties/Setter.hpp>

#include <cstddef>
#include <cstdint>

struct ipc_msg_t;

/// The device's own command address (the source of its updates).
struct tprop_ownAddress_t {
    uint16_t index;
    uint32_t deviceType;
};

/// One entry of the hardware-apply table: the writer of a code (of the
/// prop::ApplyFn shape: address, stored value, new value; it writes the
/// hardware and on success stores the value and schedules the save).
struct tprop_applyEntry_t {
    uint16_t code;
    prop::ApplyFn apply;
};

/// What the application gives the model: its hardware writers, the save, and
/// the paging engine that carries out a checked PAGING value (0 or its failure).
struct tprop_hardware_t {
    const tprop_applyEntry_t *entries;
    std::size_t count;
    void (*scheduleSave)();
    uint32_t (*applyPaging)(tcmd_paging_t *value) = nullptr;
};

/// The highest Dante input a paging source may name in its low byte (its DSP
/// input is channel 109 plus that byte).
inline constexpr uint32_t TPROP_PAGING_SOURCE_MAX = 63;

/// Installs the application's hardware (null: none; every value is only stored).
void tprop_installHardware(const tprop_hardware_t *hardware);

/// The writer the application installed for a code, or null.
prop::ApplyFn tprop_installedApply(uint16_t code);

/// Schedules the save of the settings (the application's; nothing without one).
void tprop_scheduleSave();

/// Where each SET_UPD leaves, at once and as its own message: the record and
/// the flags word whose sequence it carries. Null: nowhere.
using tprop_updateSink_t = uint32_t (*)(void *arg, const tcmd_record_t *record, uint16_t flags);
void tprop_setUpdateSink(tprop_updateSink_t sink, void *arg);

/// One SET record. flags: the message's flags word (kind SET_REQ: strict,
/// any other kind: forced; its sequence goes into the SET_UPDs); level: the
/// caller's access level; answer: nonzero announces every applied change.
/// 0, or the status bits (1 unknown, 16 out of limits, 32 DISCOVERY, 128
/// access, 1024 hardware, ...). The record is rewritten into its last answer.
uint32_t tprop_dispatchRequest(tcmd_record_t *record, const tprop_ownAddress_t *own, tprop_store_t *store,
                               uint16_t flags, uint16_t level, int answer, const ipc_msg_t *request);

/// The model's SET description (for the set-at wrappers and later passes).
const prop::SetModel &tprop_setModel();

/// The SET row of a stored code, or null.
const prop::SetType *tprop_setTypeOf(uint16_t code);

/// The send context of one change: the flags word whose sequence its
/// SET_UPDs carry, answers on or off, the request, the own address.
cmd_sendData_t tprop_sendContext(uint16_t flags, int answer, const ipc_msg_t *request, const tprop_ownAddress_t *own);
