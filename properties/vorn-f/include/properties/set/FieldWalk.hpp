#pragma once
// The field walk: a value type's fields read from a record's parameters,
// checked or clamped against their field limits, and written as an answer.
// Value types and limits are data (PropertyModel.hpp, the FieldLimit
// tables); the walk knows no model and no code.

#include "properties/PropertyModel.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace vornf::set {

// Secret: a number whose refusal must not show the value (PIN digits).
enum class LimitKind : uint8_t { None, Bool, Number, Text, Secret };

// A clamp of a selection that does not pick the nearest option: values that are
// no option become `fallback`; kDefaultFilterType takes the type of the
// property's default filter band.
inline constexpr int32_t kNoFallback = INT32_MIN;
inline constexpr int32_t kDefaultFilterType = INT32_MIN + 1;

// The limit of one field of a value type (same position as the model's field).
// For arrays `number` limits every element and `count` the element count.
struct FieldLimit {
    LimitKind kind;
    const cmd_limitNumber_t *number;
    const cmd_limitString_t *text;
    cmd_limitArray_t count;
    int32_t fallback;
};

struct Limits {
    const FieldLimit *data;
    std::size_t size;
};

// Field limits: checks every field (results ORed) or clamps every field.
uint32_t checkFields(const prop::ValueType &vt, const Limits &limits, const void *value);
void clampFields(const prop::ValueType &vt, const Limits &limits, prop_address_t address, void *value);
// Reads the request's parameters into the working value (the not-found bit
// cleared, the low 24 bits kept).
uint32_t readFields(const prop::ValueType &vt, const cmd_record_t *record, void *value);
// Re-initialises the record to (address, code) and writes the value field by field.
uint32_t writeAnswer(const prop::ValueType &vt, cmd_record_t *record, prop_address_t address, const void *value);

} // namespace vornf::set
