// Read-modify-write routines of one or two words of a channel's block.
#include "taudio_save.hpp"

namespace {

// Changes one or two words of a channel's block through taudio::modifyBlock, so the other words
// keep what was read. Word n lies at byte 4 * n. The public routines add index to base to get the
// channel, and those that take a stage answer 2 for one they don't accept, before the DSP is
// touched.
uint32_t setWord(uint32_t channel, uint32_t stage, uint32_t type, std::size_t word, uint32_t value) {
    return taudio::modifyBlock(channel, stage, type,
                               [word, value](tsharc::Block &b) { sharc::setBlockWord(b.data(), 4 * word, value); });
}

} // namespace

// Setting the gain also puts 1 in word 1. A negative gain travels as its two's complement bits:
// -600 becomes FFFFFDA8 hex.
uint32_t audio_setOutputGain(uint32_t base, uint32_t index, int32_t value) {
    return taudio::modifyBlock(base + index, 2, 13, [value](tsharc::Block &b) {
        sharc::setBlockWord(b.data(), 4, 1);
        sharc::setBlockWord(b.data(), 8, static_cast<uint32_t>(value));
    });
}

uint32_t audio_setLpHpFilterEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t value) {
    if (stage != 0 && stage != 2)
        return 2;
    return setWord(base + index, stage, 3, 1, value);
}

uint32_t audio_setWaveTuneGain(uint32_t base, uint32_t index, uint32_t stage, int32_t value) {
    if (stage > 1)
        return 2;
    return setWord(base + index, stage, 1, 2, static_cast<uint32_t>(value));
}

uint32_t audio_setWaveTuneEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t value) {
    return audio_setWaveTuneGain(base, index, stage, static_cast<int32_t>(value));
}

uint32_t audio_setWavePresetGain(uint32_t base, uint32_t index, uint32_t stage, int32_t value) {
    if (stage != 2)
        return 2;
    return setWord(base + index, stage, 2, 2, static_cast<uint32_t>(value));
}

uint32_t audio_setWavePresetEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t value) {
    return audio_setWavePresetGain(base, index, stage, static_cast<int32_t>(value));
}

// Works on the zone stage only. Word 2 is set to 181, the channel that taudio_setGenerator
// configures, along with word 1 on each call.
uint32_t audio_setZoneGenerator(uint32_t base, uint32_t index, uint32_t value) {
    return taudio::modifyBlock(base + index, 1, 24, [value](tsharc::Block &b) {
        sharc::setBlockWord(b.data(), 4, value);
        sharc::setBlockWord(b.data(), 8, 181);
    });
}
