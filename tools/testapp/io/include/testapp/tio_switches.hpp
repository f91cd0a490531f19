#pragma once
// The analog input switches (+40 dB microphone gain, -6 dB pad), the slot
// DACs' switch pins and the ADC channel enables, on the device's port
// routines and the test application's audio handle.
//
// Inputs are named by DSP channel base and index: line inputs 0..7 from base
// 93, Flex inputs 8..15 from base 101.
#include "audioports/aumain.hpp"

#include <cstdint>

/// Configures one DAC GPIO pin (2, 4, 8 or 16) of a slot as a
/// register-driven output, low: 0, 8 when a register access failed, 21 for
/// another pin.
int tio_setSlotChannelMode(uint8_t slot, uint8_t pin);

/// The +40 dB switch of an input: 0; 2 for another base; 16 for an input
/// above 15, an input without the switch or a failed write.
uint32_t tio_setMicGainSwitch(uint32_t base, uint32_t index, uint32_t on);

/// The -6 dB pad of an input on its switch-bank expander (written inverted on
/// hardware version 1, not written on version 0): 0; 2 for another base; 16
/// for an input above 15, hardware version 0 or a failed write.
uint32_t tio_setPadSwitch(uint32_t base, uint32_t index, uint32_t on);

/// The pad of an input (0..15) on the expanders of the given handle: 0, or 1.
int tio_setPadBit(AUMAIN_Handler_t *expanders, uint8_t input, int on);

/// Enables the ADC channel of an input (the channel bit is set whatever `on`
/// is) and records the input as on or off: 0; 3 when the input has no ADC;
/// 1 when the ADC's enable register could not be read or written (the
/// record is then left as it was).
int tio_setAdcChannel(uint8_t input, int on);
