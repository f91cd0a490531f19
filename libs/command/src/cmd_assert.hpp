#pragma once
// Assertion reports of the command library. The condition texts are part of
// the library's log output, so each call names its text explicitly instead of
// relying on the spelling of the C++ expression.

#include <log/Assert.hpp>

#define CMD_REQUIRE(cond, text) (static_cast<bool>(cond) ? true : (lib_assertFailed((text), __FILE__, __LINE__), false))

// The same for a check that outside input can break (a text field too long,
// an address that names nothing): reported as often as any repeated log line.
#define CMD_REQUIRE_INPUT(cond, text)                                                                                  \
    (static_cast<bool>(cond) ? true : (lib_assertInputFailed((text), __FILE__, __LINE__), false))
