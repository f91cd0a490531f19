#pragma once
// The SET side of the model as data: for every value type its fields (tag,
// width, place in the record, limit, clamp rule), how its value is found in
// the store, which callback applies it, whether it travels with links. The
// dispatcher, the setters, the typed builders and the defaults walk these
// descriptions; nothing here is written once per property.

#include "properties/PropertyModel.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/set/SetPath.hpp"

#include "Limits.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace vornf::set {

// How a stored value changes once it passed its limits.
enum class StoreMode : uint8_t {
    Callback,   // the callback stores it (or, without one, the setter stores and marks)
    CopyNoMark, // the setter copies it; no reason to save the settings
    CopyMark,   // the setter copies it and marks the settings changed
};

using ApplyFn = uint32_t (*)(prop_address_t, void *stored, void *value, cmd_sendData_t *);
using LinkFn = uint32_t (*)(prop_address_t, const void *value, prop_settings_t *, uint32_t, cmd_sendData_t *);
// Reads the request into the working value where the field walk does not fit.
using ReadFn = uint32_t (*)(const cmd_record_t *, void *value);
// Extra limit step after the field limits (volume range, host name, ...).
using ExtraLimitFn = uint32_t (*)(prop_address_t, void *value, const void *stored, prop_settings_t *,
                                  uint32_t accessLevel, uint32_t clamp);
// Step between the limits and the change (the volume re-set of a range).
using BeforeChangeFn = uint32_t (*)(prop_address_t, const void *value, prop_settings_t *, uint32_t accessLevel,
                                    cmd_sendData_t *);
// Step after the setter itself stored the value (the build identity of VERSION).
using AfterStoreFn = void (*)(void *stored);

enum TypeFlags : uint8_t {
    kNoAnswer = 1,     // the value never leaves the device (PINCODE)
    kDeviceOnly = 2,   // the dispatcher accepts only the device group (top byte 0)
    kOwnAccess = 4,    // the setter checks the access level itself
};

struct TypeDesc {
    uint16_t code;
    ApplyFn apply; // null: the setter stores (StoreMode)
    StoreMode store;
    LinkFn link;
    uint8_t flags;
    ReadFn read;
    ExtraLimitFn extraLimits;
    BeforeChangeFn beforeChange;
    AfterStoreFn afterStore;
};

// The description of a code, or null for codes without a stored value.
const TypeDesc *typeFor(uint16_t code);

// The model's value type of a described code.
const prop::ValueType &valueTypeOf(const TypeDesc &t);

// Finds the stored value of (code, address): 0 or 1.
uint32_t locateValue(uint16_t code, prop_address_t address, prop_settings_t *pSettings, void **out);

// Field limits: checks every field (results ORed) or clamps every field.
uint32_t checkFields(const TypeDesc &t, prop_address_t address, const void *value);
void clampFields(const TypeDesc &t, prop_address_t address, void *value);
// Reads the request's parameters into the working value.
uint32_t readFields(const TypeDesc &t, const cmd_record_t *record, void *value);
// Re-initialises the record and writes the value field by field.
uint32_t writeAnswer(const prop::ValueType &vt, cmd_record_t *record, prop_address_t address, const void *value);

// The common setter of every described type.
uint32_t setValue(const TypeDesc &t, void *value, prop_settings_t *pSettings, cmd_record_t *record,
                  uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag);

// True when the record is the request being served (its head equals requestHead).
bool isRequestRecord(const cmd_record_t *record, const cmd_sendData_t *sendData);

// Stores a value without a callback: copy, and mark when asked and hardware applies.
void storeValue(void *stored, const void *value, std::size_t size, bool mark);

} // namespace vornf::set
