// What the model's own start-up lookups of the enables take from the shared
// default tables.
#pragma once

#include <cstdint>

namespace propmodel::defaults {

/// Whether every enable of the group is off by default (the model's
/// kEnableOffGroups).
bool allEnablesOff(uint8_t group);

} // namespace propmodel::defaults
