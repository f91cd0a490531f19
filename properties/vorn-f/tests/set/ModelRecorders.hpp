// The recording callbacks of the callbacks only model F has (echo
// cancellation, GPIO direction); included by the shared Recorders.hpp.
#pragma once

inline void installModelRecorders(prop_callbacks_t &c) {
    c.prop_setAdauDspEnable = recA<6801, uint8_t>;
    c.prop_setAecInput = recA<6800, prop_aec_t>;
    c.prop_setGpioDirection = recAS<3000, uint8_t>;
}
