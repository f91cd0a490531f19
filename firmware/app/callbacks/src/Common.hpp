/*
 * Gives the property callbacks one fixed order of work. APPCB_PROLOGUE leaves early on a bad
 * pointer or when prop_hwApply is false; after it the callback drives its hardware, and
 * storeAndMark ends it. A return between the two skips the copy, which is how the store keeps its
 * old value on an error. The remaining helpers take property addresses apart, put them together
 * and access DSP blocks by word number.
 */
#pragma once
// What every callback shares: the pointer checks, the store-only path and
// the store-and-mark step after the hardware took a value.
#include "app/callbacks.hpp"
#include "app/settings_state.hpp"
#include "properties/set/CallbackArgs.hpp"
#include "properties/set/Callbacks.hpp"
#include "sharc/AudioDsp.hpp"

#include <log/Assert.hpp>
#include <log/Log.hpp>

#include <cstring>

namespace appcb {

// The names the callbacks use for the shared argument steps.
template <typename T> uint32_t checkPointers(const T *pVal, const T *pNewVal) {
    return prop::checkCallbackPointers(pVal, pNewVal);
}
template <typename T> void copyValue(T *pVal, const T *pNewVal) {
    prop::copyCallbackValue(pVal, pNewVal);
}

// Stores and arms the save.
template <typename T> uint32_t storeAndMark(T *pVal, const T *pNewVal) {
    // The copy comes before the mark, so that a save armed by it finds the new value.
    copyValue(pVal, pNewVal);
    prop_markChanged();
    return 0;
}

inline bool settingsValid() {
    // Tests the one bit, so other state bits may be set beside it.
    return (settings_state.load() & eSettings_valid) != 0;
}

// The casts cut off the higher bytes: 0x200C0105 has group 0x20, member 12, member index 1 and
// index 5.
inline uint8_t groupOf(prop_address_t a) {
    return uint8_t(a >> 24);
}
inline uint8_t memberOf(prop_address_t a) {
    return uint8_t(a >> 16);
}
inline uint8_t memberIndexOf(prop_address_t a) {
    return uint8_t(a >> 8);
}
inline prop_address_t makeAddress(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t index) {
    return (uint32_t(group) << 24) | (uint32_t(member) << 16) | (uint32_t(memberIndex) << 8) | index;
}

inline void putWord(sharc::AudioDsp::Block &b, unsigned word, int64_t value) {
    // Word 3 starts at byte 12. The value is cut to its low 32 bits, so -1 is stored as 0xFFFFFFFF
    // and wordAt reads it back as -1.
    sharc::setBlockWord(b.data(), 4u * word, uint32_t(value));
}
inline int32_t wordAt(const sharc::AudioDsp::Block &b, unsigned word) {
    return int32_t(sharc::blockWord(b.data(), 4u * word));
}

} // namespace appcb

// Checks, then the store-only path of prop_hwApply false.
#define APPCB_PROLOGUE(pVal, pNewVal)                                                                                  \
    do {                                                                                                               \
        if (const uint32_t bad = appcb::checkPointers(pVal, pNewVal))                                                  \
            return bad;                                                                                                \
        if (!prop_hwApply) {                                                                                           \
            appcb::copyValue(pVal, pNewVal);                                                                           \
            return 0;                                                                                                  \
        }                                                                                                              \
    } while (0)
