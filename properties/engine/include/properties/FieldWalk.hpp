// The field walk: reading, limiting and writing one value record field by
// field, following its value type (prop::ValueType, fields in tag order) and a
// parallel list of field limits. It knows no model and no store: any record a
// value type describes (a stored property, a value a module keeps, an object of
// another service) is read from a request, checked or clamped and answered the
// same way.
#pragma once

#include "properties/PropertyModel.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_result.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace prop {

/// How one field is limited. Secret: a number whose refusal must not show the
/// value (PIN digits).
enum class LimitKind : uint8_t { None, Bool, Number, Text, Secret };

/// A clamp of a selection that does not pick the nearest option: values that
/// are no option become the limit's fallback (kNoFallback: nearest option).
inline constexpr int32_t kNoFallback = INT32_MIN;

/// A fallback that depends on the property: the clamp asks the limit's
/// fallbackAt for the value at the address; false there clamps to the nearest option.
using FallbackFn = bool (*)(prop_address_t address, int64_t *fallback);

/// The limit of one field of a value type (same position as the type's field).
/// For arrays `number` limits every element (a reference: its code) and `count`
/// the element count; an array without `number` has only its count limited.
struct FieldLimit {
    LimitKind kind;
    const cmd_limitNumber_t *number;
    const cmd_limitString_t *text;
    cmd_limitArray_t count;
    int32_t fallback;
    FallbackFn fallbackAt = nullptr; ///< used instead of fallback when set
};

/// The limits of one value type: one entry per field; a shorter list leaves
/// the remaining fields unlimited.
struct Limits {
    const FieldLimit *data;
    std::size_t size;
};

/// A parameter reader's result as the SET path reports it: a missing parameter
/// is no error, and only the low 24 bits count.
constexpr uint32_t readResult(uint32_t r) {
    return (r & ~uint32_t(eErr_flag_notFound)) & 0x00FFFFFFu;
}

/// Checks every limited field (results ORed). A text is checked up to its
/// buffer; an array's count is checked and then each element it covers, never
/// more than the array holds.
uint32_t checkFields(const ValueType &vt, const Limits &limits, const void *value);

/// Brings every limited field into its limit (counts capped at the array's capacity).
void clampFields(const ValueType &vt, const Limits &limits, prop_address_t address, void *value);

/// Reads the request's parameters into the value, field by field by tag; a
/// missing parameter leaves its field as it is. 0 or the reader's error (low
/// 24 bits). An array whose parameter holds more elements than the field keeps
/// the first ones.
uint32_t readFields(const ValueType &vt, const cmd_record_t *record, void *value);

/// Writes the value into the record's list (replacing it), fields in tag
/// order: a text as its characters up to its buffer and one NUL, an array as
/// its counted elements (a damaged count never reads past the array).
uint32_t writeValue(cmd_record_t *record, const ValueType &vt, const void *value);

/// Writes one text as parameter `tag`: its characters up to the buffer's
/// capacity (at most 512), then one NUL.
uint32_t writeText(cmd_record_t *record, uint8_t tag, const char *text, uint16_t capacity);

/// Re-initialises the record to (address, code of the type) and writes the value.
uint32_t writeAnswer(const ValueType &vt, cmd_record_t *record, prop_address_t address, const void *value);

} // namespace prop

/// Prepares a record for a builder: address and code set, list length at the
/// capacity (the builder writes the list and sets the real length). Returns 0.
uint32_t cmd_recordInit(cmd_record_t *record, prop_address_t address, cmd_code_e code);

/// Writes a value of the given type into the record's list (replacing it),
/// fields in tag order. 0 or the list writers' error.
uint32_t properties_writeValue(cmd_record_t *record, const prop::ValueType &type, const void *value);
