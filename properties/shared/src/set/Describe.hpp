#pragma once
// The SET side of the model as data: for every value type how it is limited,
// which callback applies it, whether it travels with links and where it differs
// from the common setter. Field layouts come from the model description; the
// dispatcher, the setters, the typed builders and the defaults walk these
// descriptions, nothing is written once per property.

#include "properties/Accessors.hpp"
#include "properties/LinkIndex.hpp"
#include "properties/Model.hpp"
#include "properties/PropertyModel.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/Setter.hpp"
#include "properties/set/SetPath.hpp"

#include "Limits.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace propmodel::set {

// The SET descriptions and the common setter are the engine's.
using prop::AfterStoreFn;
using prop::ApplyFn;
using prop::BeforeChangeFn;
using prop::ExtraLimitFn;
using prop::kDeviceOnly;
using prop::kMaxValueSize;
using prop::kNoAnswer;
using prop::kOwnAccess;
using prop::LinkFn;
using prop::PrepareFn;
using prop::ReadFn;
using prop::StoreMode;
using prop::Work;
using TypeDesc = prop::SetType;

// Model F as the setter sees it: description, field limits, access levels and
// the settings-change mark.
extern const prop::SetModel kSetModel;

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

// The index of the model's link table, built once.
const prop::LinkIndex &linkIndex();

// The LIMITS_RANGE_SIGNED record bound to a VOLUME address, or -1.
int32_t volumeRangeIndex(prop_address_t volumeAddress);
// The VOLUME address bound to a LIMITS_RANGE_SIGNED record, or 0 when none.
prop_address_t volumeOfRange(uint32_t rangeIndex);

} // namespace propmodel::set
