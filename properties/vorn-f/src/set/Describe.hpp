#pragma once
// The SET side of the model as data: for every value type how it is limited,
// which callback applies it, whether it travels with links and where it differs
// from the common setter. Field layouts come from the model description; the
// dispatcher, the setters, the typed builders and the defaults walk these
// descriptions, nothing is written once per property.

#include "properties/Accessors.hpp"
#include "properties/PropertyModel.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/VornF.hpp"
#include "properties/set/SetPath.hpp"

#include "Limits.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace vornf::set {

// How a stored value changes once it passed its limits.
enum class StoreMode : uint8_t {
    Callback,   // the callback stores it (without one the setter stores and marks)
    CopyNoMark, // the setter copies it; no reason to save the settings
    CopyMark,   // the setter copies it and marks the settings changed
};

using ApplyFn = uint32_t (*)(prop_address_t, void *stored, void *value, cmd_sendData_t *);
using LinkFn = uint32_t (*)(prop_address_t, const void *value, prop_settings_t *, uint32_t, cmd_sendData_t *);
// Reads the request into the working value where the field walk does not fit.
using ReadFn = uint32_t (*)(const cmd_record_t *, void *value);
// Adjusts the new value before its limits (ADDRESS from outside keeps its type).
using PrepareFn = void (*)(void *value, const void *stored, uint32_t accessLevel);
// Extra limit step after the field limits (volume range, time server name).
using ExtraLimitFn = uint32_t (*)(prop_address_t, void *value, prop_settings_t *, uint32_t clamp);
// Step between the limits and the change (the volume re-set of a range).
using BeforeChangeFn = uint32_t (*)(prop_address_t, const void *value, prop_settings_t *, uint32_t accessLevel,
                                    cmd_sendData_t *);
// Step after the setter itself stored the value (the build identity of VERSION).
using AfterStoreFn = void (*)(void *stored);

enum TypeFlags : uint8_t {
    kNoAnswer = 1,   // the value never leaves the device (PINCODE)
    kDeviceOnly = 2, // the dispatcher accepts only the device group (top byte 0)
    kOwnAccess = 4,  // the setter checks the access level itself
};

struct TypeDesc {
    uint16_t code;
    ApplyFn apply; // null: the setter stores (StoreMode)
    StoreMode store;
    LinkFn link;
    uint8_t flags;
    ReadFn read;
    PrepareFn prepare;
    ExtraLimitFn extraLimits;
    BeforeChangeFn beforeChange;
    AfterStoreFn afterStore;
};

// The description of a code as the setters see it, or null.
const TypeDesc *typeFor(uint16_t code);
// MAC has two forms: the dispatcher stores through the MAC callback, the setter
// of the change notifier copies the value itself.
extern const TypeDesc kMacRequest;

// The model's value type of a stored code.
const prop::ValueType &valueTypeOf(uint16_t code);

// The access rule of every SET path, for one property.
bool accessAllowed(uint16_t code, prop_address_t address, uint32_t accessLevel);

// The field walk of the engine.
using prop::checkFields;
using prop::clampFields;
using prop::readFields;
using prop::readResult;
using prop::writeAnswer;

// Brings a value of a code into the limits that hold at the address (clamp) or
// checks it against them: 0 or the check's result.
uint32_t limitValue(const prop::ValueType &vt, prop_address_t address, void *value, uint32_t clamp);
// The common setter of every described type.
uint32_t setValue(const TypeDesc &t, void *value, prop_settings_t *pSettings, cmd_record_t *record,
                  uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag);

// A typed builder by code number: one send level, the access check, the setter.
uint32_t buildByCode(uint16_t code, prop_address_t address, void *value, prop_settings_t *pSettings,
                     uint32_t accessLevel, cmd_sendData_t *sendData, uint32_t clampFlag);

// Stores a value without a callback: copy, and mark when asked and hardware applies.
void storeValue(void *stored, const void *value, std::size_t size, bool mark);

// The LIMITS_RANGE_SIGNED record bound to a VOLUME address, or -1.
int32_t volumeRangeIndex(prop_address_t volumeAddress);
// The VOLUME address bound to a LIMITS_RANGE_SIGNED record, or 0 when none.
prop_address_t volumeOfRange(uint32_t rangeIndex);

// Largest value record a working copy must hold.
inline constexpr std::size_t kMaxValueSize = 1536;

// A working value, zeroed so that the change test over whole records (pads
// included) compares like with like.
struct Work {
    alignas(8) uint8_t bytes[kMaxValueSize] = {};
};

} // namespace vornf::set
