#pragma once
// The description of the test application's settings image for the property
// engine, and the image accessors over it. An accessor gives 0 and a
// pointer to the addressed value, or 1 (the address names no such value) and
// leaves the out pointer alone; it reads no value and takes no lock.

#include "testapp/tprop_store.hpp"

#include <properties/PropertyModel.hpp>

#include <cstdint>

/// Groups, record layouts with their homes, value types and walk order of the
/// settings image; prop::forEachProperty over it visits every stored property
/// in the order of the settings file. A build holds one of the two
/// descriptions; `tprop_model` is the build's own, which the shared code walks.
#if TPROP_MODEL_IS_U
extern const prop::ModelDescription tprop_modelU;
inline constexpr const prop::ModelDescription &tprop_model = tprop_modelU;
#else
extern const prop::ModelDescription tprop_modelF;
inline constexpr const prop::ModelDescription &tprop_model = tprop_modelF;
#endif

/// The number of (code, address) pairs the walk visits.
uint32_t tprop_propertyCount();

/// (code, address) in an image: 0 with *pOut set, or 1.
inline uint32_t tprop_locate(uint16_t code, uint32_t address, tprop_store_t *pStore, void **pOut) {
    return prop::locate(tprop_model, code, address, pStore, pOut);
}

/// The accessor family: X(accessor name, code, value type).
#define TPROP_ACCESSOR_TABLE(X)                                                                                        \
    X(tprop_namePtr, NAME, tcmd_name_t)                                                                                \
    X(tprop_enablePtr, ENABLE, uint8_t)                                                                                \
    X(tprop_mixerPtr, MIXER, tcmd_mixer_t)                                                                             \
    X(tprop_sourcemapPtr, SOURCEMAP, tcmd_sourcemap_t)                                                                 \
    X(tprop_gainPtr, GAIN, int16_t)                                                                                    \
    X(tprop_volumePtr, VOLUME, int16_t)                                                                                \
    X(tprop_mutePtr, MUTE, uint8_t)                                                                                    \
    X(tprop_agcNgPtr, AGC_NG, tcmd_agcNg_t)                                                                            \
    X(tprop_filterPtr, FILTER, tcmd_filter_t)                                                                          \
    X(tprop_antiFeedbackPtr, ANTI_FEEDBACK, uint8_t)                                                                   \
    X(tprop_antiFeedbackPropertiesPtr, ANTI_FEEDBACK_PROPERTIES, tcmd_antiFeedbackProperties_t)                        \
    X(tprop_delayPtr, DELAY, tcmd_u8U32_t)                                                                             \
    X(tprop_antiPhasePtr, ANTI_PHASE, uint8_t)                                                                         \
    X(tprop_triggerLevelPtr, TRIGGER_LEVEL, int16_t)                                                                   \
    X(tprop_phantomPtr, PHANTOM, uint8_t)                                                                              \
    X(tprop_vuValuePtr, VU_VALUE, int8_t)                                                                              \
    X(tprop_linkRecordPtr, LINK, tprop_link_t)

#define TPROP_X(fn, code, T)                                                                                           \
    inline uint32_t fn(uint32_t address, tprop_store_t *pStore, T **pOut) {                                            \
        void *p = nullptr;                                                                                             \
        const uint32_t r = tprop_locate(eCmd_code_##code, address, pStore, &p);                                        \
        if (r == 0)                                                                                                    \
            *pOut = static_cast<T *>(p);                                                                               \
        return r;                                                                                                      \
    }
TPROP_ACCESSOR_TABLE(TPROP_X)
#undef TPROP_X
