#pragma once
// Where the hardware test firmware of the SHARC cores leaves its level words
// (32-bit words of the shared-memory window, 0.01 dB). Not the device
// firmware's layout: the test firmware keeps its own.
#include <cstdint>

namespace sharc::hwtest {

/// Input k (0-7 line, 8-15 flex, 16-79 Dante, 80-81 OS): every sixth word from 63.
constexpr uint32_t inputLevelWord(uint32_t k) {
    return 63 + 6 * k;
}
inline constexpr uint32_t kInputLevels = 82;

/// The test generator.
inline constexpr uint32_t kGeneratorLevelWord = 591;

/// Output k (0-7 line, 8-15 flex, 16-79 Dante, 80-81 OS): consecutive words from 592.
constexpr uint32_t outputLevelWord(uint32_t k) {
    return 592 + k;
}
inline constexpr uint32_t kOutputLevels = 82;

/// Zone z (0-31): every fifteenth word from 1326.
constexpr uint32_t zoneLevelWord(uint32_t z) {
    return 1326 + 15 * z;
}
inline constexpr uint32_t kZoneLevels = 32;

} // namespace sharc::hwtest
