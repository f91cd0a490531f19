#pragma once
// The property engine's field walk as the event handler uses it: value types
// and field limits are data; the walk reads a record's parameters over a
// value, checks or clamps every field and writes the answer.

#include <properties/PropertyModel.hpp>
#include <properties/set/FieldWalk.hpp>

namespace evt::walk {

using vornf::set::FieldLimit;
using vornf::set::kNoFallback;
using vornf::set::LimitKind;
using vornf::set::Limits;

using vornf::set::checkFields;
using vornf::set::clampFields;
using vornf::set::readFields;
using vornf::set::writeAnswer;

} // namespace evt::walk
