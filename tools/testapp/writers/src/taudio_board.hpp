#pragma once
// The analog input stage of the line and Flex inputs (ports 0..15: line
// input n is port n, Flex input n port n + 8) on the board's converters and
// switches. Each gives 0, or 16 when the port has no such part or the write
// failed. Model F has 8 line and 8 Flex inputs, model U 12 line inputs.
#include "testapp/tprop_store.hpp"

#include <cstdint>

namespace taudio {

inline constexpr uint32_t kLineInputBase = 93;
inline constexpr uint32_t kFlexInputBase = 101;
inline constexpr uint32_t kLineInputs = TPROP_INPUT_LINE_COUNT;
#if TPROP_MODEL_IS_U
inline constexpr uint32_t kFlexInputs = 0;
#else
inline constexpr uint32_t kFlexInputs = TPROP_INPUT_FLEX_COUNT;
#endif

/// The port of a DSP channel base and index: the build's line and Flex
/// inputs; -1 for any other channel (and for the AGC lookup of GAIN, which
/// only an analog input with its AGC off passes to the volume chip).
int analogPort(uint32_t base, uint32_t index);

/// The volume chip's gain of the port's input channel, in whole dB.
uint32_t setPortVolume(uint8_t port, int32_t dB);
/// The +40 dB (microphone) switch, the pad and the phantom power.
uint32_t setMicGain(uint8_t port, bool on);
uint32_t setPad(uint8_t port, bool on);
uint32_t setPhantom(uint8_t port, bool on);

} // namespace taudio
