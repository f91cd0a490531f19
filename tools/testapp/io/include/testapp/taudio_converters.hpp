#pragma once
// The analog gain of an input and the periodic health check of the slot
// converters, on the test application's audio handle.
#include "audioports/aumain.hpp"

#include <cstdint>

/// Sets the volume-chip gain of input port 0..15 in dB: 0 (the level kept in
/// the handle); 3 for another port or a volume chip the board does not fit;
/// 7 for a bad device or a failed transfer (the kept level unchanged).
int taudio_setPortVolume(AUMAIN_Handler_t *audio, uint8_t port, float dB);

/// Checks every fitted converter: 0 all pass, 14 an ADC failed (and no DAC),
/// 15 a DAC failed. A DAC whose status block shows it stopped is restarted.
int taudio_checkConverters(AUMAIN_Handler_t *audio);
