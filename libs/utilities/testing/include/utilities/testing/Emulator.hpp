#pragma once
// Test support: a build for another platform (make test TARGET=armhf) runs
// its tests on this machine under a user-mode emulator, and CTest names it in
// ORVEX_EMULATOR. The few cases whose subject the emulator does not reproduce
// (a kernel feature it leaves out, a system call it does its own way) skip
// there, and only there, naming the emulator and why.
#include <gtest/gtest.h>

#include <cstdlib>

namespace orvex::testing {

// The emulator the tests run under, or nullptr when they run natively.
inline const char *emulator() {
    const char *name = std::getenv("ORVEX_EMULATOR");
    return name != nullptr && *name != '\0' ? name : nullptr;
}

} // namespace orvex::testing

// Skips the running case under an emulator, with `reason` (text the emulator
// does not reproduce); a statement at the top of the case.
#define ORVEX_SKIP_UNDER_EMULATOR(reason)                                                                              \
    do {                                                                                                               \
        if (const char *orvex_emulator_name = ::orvex::testing::emulator())                                            \
            GTEST_SKIP() << "under " << orvex_emulator_name << ": " << (reason);                                       \
    } while (false)
