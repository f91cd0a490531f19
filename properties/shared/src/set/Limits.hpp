#pragma once
// Field limits of the value types of a model (each model has its own tables).

#include "properties/FieldWalk.hpp"

#include <command/cmd_limit.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace propmodel::set {

using prop::FieldLimit;
using prop::kNoFallback;
using prop::LimitKind;
using prop::Limits;

// The fallback of a filter type that is no option: the type of the property's
// default filter band (nearest option where it has none).
bool defaultFilterType(prop_address_t address, int64_t *fallback);

// The limits of a code's value at an address (some depend on group, member or
// channel); an empty list for codes without field limits.
Limits limitsOf(uint16_t code, prop_address_t address);

// The limits of a LINK value: its one partner, per linkable block; an empty
// list outside the linkable blocks.
Limits linkLimitsOf(prop_address_t address);

// The 25 time-zone names a TIMESERVER value may carry.
extern const char *const kTimeZones[25];

} // namespace propmodel::set
