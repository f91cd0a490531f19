// The SET request path: one record of a SET_REQ, SET_FRC or settings replay
// against a store. The codes with a path of their own (defaults, links, values
// other modules keep, requests) go to the model's special handlers; every
// other code is a stored value: the new value starts as the stored one in a
// zeroed working copy, the request's parameters replace the fields they carry,
// then access level, limits and the change follow in the common setter.
#pragma once

#include "properties/Setter.hpp"

#include <command/cmd_types.hpp>
#include <log/Assert.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prop {

/// A code with a path of its own.
using SpecialSetFn = uint32_t (*)(cmd_record_t *record, void *store, uint32_t clampFlag, uint32_t accessLevel,
                                  cmd_sendData_t *sendData);
struct SpecialSet {
    uint16_t code;
    SpecialSetFn fn;
};

/// What the SET dispatcher needs of a model.
struct SetDispatch {
    const SetModel *model;
    const SpecialSet *special;
    std::size_t specialCount;
    /// The SET description of a stored code, or null.
    const SetType *(*typeFor)(uint16_t code);
};

/// The path of one stored code: device-only check, the request read over the
/// stored value, the access level (unless the type checks it itself), the
/// common setter.
uint32_t setStored(const SetModel &model, const SetType &t, cmd_record_t *record, void *store, uint32_t clampFlag,
                   uint32_t accessLevel, cmd_sendData_t *sendData);

/// The first steps of every SET: the request's parameters read over a
/// starting value in a zeroed working copy (the type's own reader, or the
/// field walk); the result is handed on.
template <typename Apply>
uint32_t readOver(const ValueType &vt, const void *start, ReadFn read, const cmd_record_t *record, Apply apply) {
    if (vt.size > kMaxValueSize) {
        return eErr_flag_error;
    }
    Work work;
    std::memcpy(work.bytes, start, vt.size);
    const uint32_t r = read != nullptr ? read(record, work.bytes) : readFields(vt, record, work.bytes);
    if (r != 0) {
        return r;
    }
    return apply(work.bytes);
}

/// Carries out one SET record (clampFlag 0: check, 1: clamp). 1 for a code
/// the model does not set; 64 (length) for a list longer than a record holds.
/// Inline, so that a model's constant tables are seen where it is called.
inline uint32_t handleSet(const SetDispatch &dispatch, cmd_record_t *record, void *store, uint32_t clampFlag,
                          uint32_t accessLevel, cmd_sendData_t *sendData) {
    if (store == nullptr) {
        lib_assertFailed("pSettings != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    if (record == nullptr) {
        lib_assertFailed("pCmd != PNULL", __FILE__, __LINE__);
        return eErr_flag_error;
    }
    // The readers trust the list length; a record never holds more than its list.
    if (record->paramListLen > eCmd_paramListMax) {
        return eErr_flag_length;
    }
    for (std::size_t i = 0; i < dispatch.specialCount; ++i) {
        if (dispatch.special[i].code == record->code) {
            return dispatch.special[i].fn(record, store, clampFlag, accessLevel, sendData);
        }
    }
    const SetType *t = dispatch.typeFor(record->code);
    if (t == nullptr) {
        return eErr_flag_error;
    }
    return setStored(*dispatch.model, *t, record, store, clampFlag, accessLevel, sendData);
}

} // namespace prop
