#pragma once
// Pointer and range checks of the drivers: the condition is reported through
// the assertion report with the text the device's logs have always carried,
// and the caller goes on with its own failure path.
#include "log/Assert.hpp"

#define HAL_CHECK(cond, text) (static_cast<bool>(cond) ? true : (lib_assertFailed((text), __FILE__, __LINE__), false))
