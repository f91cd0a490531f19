#pragma once
// The accessors of the settings file code and the defaults: each locates one
// kind of value of an address in the settings image, 0 with the pointer or 1
// (not served, out pointer left alone). They are names over the image's
// description: the same lookup as the request path, a few with the member
// byte set to the member whose value they name (the four GAIN fields).

#include "testapp/tprop_model.hpp"

#include <cstdint>

/// The address with another member byte.
constexpr uint32_t tset_withMember(uint32_t address, uint8_t member) {
    return (address & 0xFF00FFFFu) | (uint32_t(member) << 16);
}

template <typename T> uint32_t tset_locate(uint16_t code, uint32_t address, tprop_store_t *pStore, T **pOut) {
    void *p = nullptr;
    const uint32_t r = tprop_locate(code, address, pStore, &p);
    if (r == 0)
        *pOut = static_cast<T *>(p);
    return r;
}

/// X(name, code, value type) on the image of the process.
#define TSET_ACCESSOR_TABLE(X)                                                                                         \
    X(tset_linkPtr, LINK, tprop_link_t)                                                                                \
    X(tset_vuValuePtr, VU_VALUE, int8_t)                                                                               \
    X(tset_delayPtr, DELAY, tcmd_u8U32_t)                                                                              \
    X(tset_filterPtr, FILTER, tcmd_filter_t)                                                                           \
    X(tset_mutePtr, MUTE, uint8_t)                                                                                     \
    X(tset_volumePtr, VOLUME, int16_t)                                                                                 \
    X(tset_sourceMapPtr, SOURCEMAP, tcmd_sourcemap_t)                                                                  \
    X(tset_enablePtr, ENABLE, uint8_t)                                                                                 \
    X(tset_namePtr, NAME, tcmd_name_t)

#define TSET_X(fn, code, T)                                                                                            \
    inline uint32_t fn(uint32_t address, T **pOut) {                                                                   \
        return tset_locate(eCmd_code_##code, address, &tprop_settings.store, pOut);                                    \
    }
TSET_ACCESSOR_TABLE(TSET_X)
#undef TSET_X

/// The GAIN of an object's WAVE_PRESET block (outputs), or WAVE_TUNE gain of
/// zones and the generator.
inline uint32_t tset_wavePresetGainPtr(uint32_t address, int16_t **pOut) {
    return tset_locate(eCmd_code_GAIN, tset_withMember(address, eCmd_memberType_WAVE_PRESET), &tprop_settings.store,
                       pOut);
}
/// The GAIN of an object's WAVE_TUNE block (inputs, zones, the generator).
inline uint32_t tset_waveTuneGainPtr(uint32_t address, int16_t **pOut) {
    return tset_locate(eCmd_code_GAIN, tset_withMember(address, eCmd_memberType_WAVE_TUNE), &tprop_settings.store,
                       pOut);
}
/// The GAIN (member GAIN) of any object that has one.
inline uint32_t tset_gainPtr(uint32_t address, tprop_store_t *pStore, int16_t **pOut) {
    return tset_locate(eCmd_code_GAIN, tset_withMember(address, eCmd_memberType_GAIN), pStore, pOut);
}
/// The PRE_GAIN of a line or flex input; the GAIN of zones and the generator.
inline uint32_t tset_preGainPtr(uint32_t address, tprop_store_t *pStore, int16_t **pOut) {
    return tset_locate(eCmd_code_GAIN, tset_withMember(address, eCmd_memberType_PRE_GAIN), pStore, pOut);
}
