#pragma once
// Field limits of the value types of model F.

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

// The limits of a code's value at an address (some depend on group, member or
// channel); an empty list for codes without field limits.
Limits limitsOf(uint16_t code, prop_address_t address);

// The limits of a LINK value: its one partner, per linkable block; an empty
// list outside the linkable blocks.
Limits linkLimitsOf(prop_address_t address);

// The 25 time-zone names a TIMESERVER value may carry.
extern const char *const kTimeZones[25];

} // namespace vornf::set
