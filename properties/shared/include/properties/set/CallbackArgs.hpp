#pragma once
// The arguments every property callback is handed: the stored value and the
// new one. A callback checks both pointers before anything else and copies
// the new value over the stored one when it stores it.
#include <log/Assert.hpp>

#include <cstdint>
#include <cstring>

namespace prop {

/// 0 when both pointers are there; else the assertion lines and 1024.
template <typename T> uint32_t checkCallbackPointers(const T *pVal, const T *pNewVal) {
    bool bad = false;
    if (pVal == nullptr) {
        lib_assertFailed("pVal != PNULL", __FILE__, __LINE__);
        bad = true;
    }
    if (pNewVal == nullptr) {
        lib_assertFailed("pNewVal != PNULL", __FILE__, __LINE__);
        bad = true;
    }
    return bad ? 1024u : 0u;
}

/// The new value into the stored one (nothing when they are the same object).
template <typename T> void copyCallbackValue(T *pVal, const T *pNewVal) {
    if (pVal != pNewVal)
        std::memmove(pVal, pNewVal, sizeof(T));
}

} // namespace prop
