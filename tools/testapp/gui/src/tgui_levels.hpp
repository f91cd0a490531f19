#pragma once
// What the status pages read: level words of the DSP window, their classes,
// the input labels and the flex direction rule.
#include <cstdint>

namespace tgui {

// Byte offsets of the level words in the DSP window.
// Line inputs 1-8 (i 0..7); on model U inputs 9-12 (i 8..11) follow at 444.
constexpr uint32_t lineInputLevel(int i) {
    return i < 8 ? 252 + 24 * uint32_t(i) : 444 + 24 * uint32_t(i - 8);
}
constexpr uint32_t flexInputLevel(int i) {
    return 444 + 24 * uint32_t(i);
}
constexpr uint32_t outputLevel(int i) {
    return 2368 + 4 * uint32_t(i);
}
constexpr uint32_t flexOutputLevel(int i) {
    return 2400 + 4 * uint32_t(i);
}

// The level word (0.01 dB) at a byte offset; the floor -8500 without a window.
int32_t readLevel(uint32_t offset);
// 3 clip (>= 10 dB), 2 (0 to 10 dB), 1 (-60 to 0 dB), 0 no signal; the level
// raised to at least -85 dB first.
int levelClass(int32_t level);

// The label of input object k (model F: 0-7 line, 8-15 flex; model U: 0-11
// line): " P " with phantom
// power, " M " from 34 dB gain on, " L " otherwise.
const char *inputLabel(int k);

// The flex channel is an output (flex input disabled, flex output enabled);
// a failed lookup or a type-2 board keeps last.
bool flexIsOutput(int channel, bool last);

} // namespace tgui
