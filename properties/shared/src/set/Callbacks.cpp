/*
 * Defines the shared callback table, zero-initialised, and the hardware-apply switch, initially
 * on.
 */
#include "properties/set/Callbacks.hpp"

prop_callbacks_t prop_callbacks{};
bool prop_hwApply = true;
