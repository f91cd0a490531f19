// The common setter: one algorithm for every stored value of every model
// (access, limits or clamp, the model's extra steps, the whole-record change
// test, the callback or the copy, the link step, the answer). A model describes
// each code it stores once (prop::SetType) and hands the setter its model object
// (prop::SetModel); the differences of single codes are hooks of their
// description, never a test of which model runs.
#pragma once

#include "properties/FieldWalk.hpp"
#include "properties/PropertyModel.hpp"
#include "properties/SendContext.hpp"

#include <command/cmd_result.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace prop {

/// How a stored value changes once it passed its limits.
enum class StoreMode : uint8_t {
    Callback,   ///< the callback stores it (without one the setter stores and marks)
    CopyNoMark, ///< the setter copies it; no reason to save the settings
    CopyMark,   ///< the setter copies it and marks the settings changed
};

/// The callback that brings a value to the hardware and stores it.
using ApplyFn = uint32_t (*)(prop_address_t, void *stored, void *value, cmd_sendData_t *);
/// The link step after a change (copy to the linked channels).
using LinkFn = uint32_t (*)(prop_address_t, const void *value, void *store, uint32_t accessLevel, cmd_sendData_t *);
/// Reads the request into the working value where the field walk does not fit.
using ReadFn = uint32_t (*)(const cmd_record_t *, void *value);
/// Adjusts the new value before its limits.
using PrepareFn = void (*)(void *value, const void *stored, uint32_t accessLevel);
/// An extra limit step after the field limits.
using ExtraLimitFn = uint32_t (*)(prop_address_t, void *value, void *store, uint32_t clamp);
/// A step between the limits and the change.
using BeforeChangeFn = uint32_t (*)(prop_address_t, const void *value, void *store, uint32_t accessLevel,
                                    cmd_sendData_t *);
/// A step after the setter itself stored the value.
using AfterStoreFn = void (*)(void *stored);

enum SetFlags : uint8_t {
    kNoAnswer = 1,   ///< the value never leaves the device
    kDeviceOnly = 2, ///< the dispatcher accepts only the device group (top byte 0)
    kOwnAccess = 4,  ///< the setter checks the access level itself
};

/// The SET description of one stored code.
struct SetType {
    uint16_t code;
    ApplyFn apply; ///< null: the setter stores (StoreMode)
    StoreMode store;
    LinkFn link;
    uint8_t flags;
    ReadFn read;
    PrepareFn prepare;
    ExtraLimitFn extraLimits;
    BeforeChangeFn beforeChange;
    AfterStoreFn afterStore;
};

/// What the setter needs of a model besides the descriptions of its codes.
struct SetModel {
    const ModelDescription *description;
    /// The field limits of a code's value at an address (empty: unlimited).
    Limits (*limitsOf)(uint16_t code, prop_address_t address);
    /// The lowest caller level that may change the property.
    uint32_t (*accessLevel)(uint16_t code, prop_address_t address);
    /// Marks the settings changed (null: nothing to mark).
    void (*markChanged)();
    /// Announces one stored value (the record holds its answer); null: the
    /// entry joins the update message of the send context.
    uint32_t (*announce)(cmd_record_t *record, cmd_sendData_t *sendData) = nullptr;
    /// The answer rule. false: a changed value, or the request's own record,
    /// is announced. true: every applied value is announced while the send
    /// context asks for updates, also when the link step after it fails (its
    /// failure stays the result).
    bool announceEveryApplied = false;
};

/// Largest value record a working copy holds.
inline constexpr std::size_t kMaxValueSize = 1536;

/// A working value, zeroed so that the change test over whole records (pads
/// included) compares like with like.
struct Work {
    alignas(8) uint8_t bytes[kMaxValueSize] = {};
};

/// The access rule of every SET path: the caller's level is at least the property's.
bool accessAllowed(const SetModel &model, uint16_t code, prop_address_t address, uint32_t accessLevel);

/// Brings a value into the limits that hold at the address (clamp) or checks
/// it against them: 0 or the check's result.
uint32_t limitValue(const SetModel &model, const ValueType &vt, prop_address_t address, void *value, uint32_t clamp);

/// Writes the stored value as the record's answer and announces it.
uint32_t announceValue(const SetModel &model, const ValueType &vt, cmd_record_t *record, const void *stored,
                       cmd_sendData_t *sendData);

/// Stores a value without a callback: copy, and mark when asked.
void storeValue(const SetModel &model, void *stored, const void *value, std::size_t size, bool mark);

/// The common setter of one described code; value is the working copy.
uint32_t setValue(const SetModel &model, const SetType &t, void *value, void *store, cmd_record_t *record,
                  uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag);

/// One typed builder (a change the device makes itself): a local record of
/// (address, code) with an empty list, one level of the send context (opened
/// by begin), the access check, then the change on that record.
template <typename Begin, typename Change>
uint32_t buildChange(const SetModel &model, uint16_t code, prop_address_t address, uint32_t accessLevel,
                     cmd_sendData_t *sendData, Begin begin, Change change) {
    cmd_record_t record{};
    record.address = address;
    record.code = code;
    record.paramListLen = 0;
    begin(sendData);
    const uint32_t result =
        accessAllowed(model, code, address, accessLevel) ? change(&record) : uint32_t(eErr_flag_access);
    properties_sendDataEnd(sendData);
    return result;
}

/// The setter of a value an application module keeps outside the store:
/// access level, limits, the module's step (only for an accepted value; its
/// failure is returned and nothing is announced), the answer.
template <typename Step>
uint32_t setModuleValue(const SetModel &model, const ValueType &vt, void *value, cmd_record_t *record,
                        uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag, Step step) {
    const prop_address_t address = record->address;
    if (!accessAllowed(model, vt.code, address, accessLevel)) {
        return eErr_flag_access;
    }
    uint32_t r = limitValue(model, vt, address, value, clampFlag);
    if (r == 0) {
        r = step();
    }
    if (r != 0) {
        return r;
    }
    announceValue(model, vt, record, value, sendData);
    return 0;
}

} // namespace prop
