// Delay (block 10), anti-phase (block 25) and noise gate (block 27) of a
// channel, and the DELAY, ANTI_PHASE and TRIGGER_LEVEL writers on them.
#include "taudio_save.hpp"

#include <algorithm>
#include <cstdint>

namespace {

// The block numbers sit in the DSP's own numbering and go out as the type argument of writeBlock
// and modifyBlock.
constexpr uint32_t kDelayBlock = 10;
constexpr uint32_t kAntiPhaseBlock = 25;
constexpr uint32_t kNoiseGateBlock = 27;
constexpr uint32_t kAgcBlock = 16;
// Channel 181 is the base of groups 0x4D and 0xCD in the channel table. The block 27 and block 16
// routines answer 0 for it without writing, so a writer above them still stores the value.
constexpr uint32_t kGeneratorChannel = 181;
constexpr uint32_t kMinDelay = 50;

// The groups a DELAY serves: the inputs and outputs that carry audio.
bool delayGroup(prop_address_t address) {
    switch (address >> 24) {
    case 0x44:
    case 0x47:
    case 0x48:
    case 0x4A:
    case 0x64:
    case 0x67:
    case 0x68:
    case 0x6A:
        return true;
    default:
        return false;
    }
}

} // namespace

// Stage 1 is refused with 2. Word 1 takes f1 and word 2 the delay, raised to at least 50: an f2 of
// 20 goes to the DSP as 50, while taudio_applyDelay still stores the 20 it was given.
uint32_t audio_setDelay(uint32_t base, uint32_t index, uint32_t stage, const tcmd_u8U32_t &record) {
    if (stage != 0 && stage != 2)
        return 2;
    tsharc::Block block{};
    sharc::setBlockWord(block.data(), 4, record.f1);
    sharc::setBlockWord(block.data(), 8, std::max(record.f2, kMinDelay));
    return taudio::writeBlock(base + index, stage, kDelayBlock, block);
}

// Changes word 1 alone, so the other words of block 25 go back as they were read. Only stage 2 is
// accepted.
uint32_t audio_setAntiPhase(uint32_t base, uint32_t index, uint32_t stage, uint8_t on) {
    if (stage != 2)
        return 2;
    return taudio::modifyBlock(base + index, stage, kAntiPhaseBlock,
                               [on](tsharc::Block &b) { sharc::setBlockWord(b.data(), 4, on); });
}

uint32_t audio_setNg(uint32_t base, uint32_t index, uint32_t stage, const uint32_t words[3]) {
    if (stage != 0)
        return 2;
    if (base + index == kGeneratorChannel)
        return 0;
    // The whole block is written without a read first; words past the third go out as zero.
    tsharc::Block block{};
    for (std::size_t w = 0; w < 3; ++w)
        sharc::setBlockWord(block.data(), 4 * (w + 1), words[w]);
    return taudio::writeBlock(base + index, stage, kNoiseGateBlock, block);
}

uint32_t audio_setAgcNg(uint32_t base, uint32_t index, uint32_t stage, const uint32_t record[13]) {
    if (stage != 0)
        return 2;
    const uint32_t channel = base + index;
    if (channel == kGeneratorChannel)
        return 0;
    const bool analogStage = channel == 93 || channel == 101 || channel == 49 || channel == 53;
    tsharc::Block block{};
    sharc::setBlockWord(block.data(), 4, record[0]);
    sharc::setBlockWord(block.data(), 8, record[1]);
    // Word 3 is decided here from the channel number, so whatever a caller puts in record[2] is
    // ignored.
    sharc::setBlockWord(block.data(), 12, analogStage ? 1 : 0);
    // From word 4 on the record is shifted by one: record[3] lands in word 4 and record[12] in
    // word 13.
    for (std::size_t w = 4; w <= 13; ++w)
        sharc::setBlockWord(block.data(), 4 * w, record[w - 1]);
    return taudio::writeBlock(channel, stage, kAgcBlock, block);
}

// The delay is passed as it is: scaling it by 100 and back, as a 32-bit
// product, would wrap for delays above 42949672.
uint32_t taudio_applyDelay(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    // The eight groups all map to stage 0 or 2, the two stages audio_setDelay takes. Group 0x4D
    // also maps to stage 0 but is turned away here.
    if (!delayGroup(address))
        return 2;
    return taudio::applyToChannel<tcmd_u8U32_t>(address, stored, value,
                                                [](uint32_t channel, uint32_t stage, const tcmd_u8U32_t &record) {
                                                    // The channel already includes the object index, so
                                                    // it is passed as the base with index 0; the block
                                                    // routines only use the sum.
                                                    return audio_setDelay(channel, 0, stage, record);
                                                });
}

uint32_t taudio_applyAntiPhase(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return taudio::applyToChannel<uint8_t>(address, stored, value, [](uint32_t channel, uint32_t stage, uint8_t on) {
        return audio_setAntiPhase(channel, 0, stage, on);
    });
}

uint32_t taudio_applyTriggerLevel(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return taudio::applyToChannel<int16_t>(address, stored, value, [](uint32_t channel, uint32_t stage, int16_t level) {
        // The level is sign-extended before it becomes a word: -400 goes out as 0xFFFFFE70, not as
        // 0x0000FE70. Words 1 and 2 are fixed at 1.
        const uint32_t words[3] = {1, 1, static_cast<uint32_t>(static_cast<int32_t>(level))};
        return audio_setNg(channel, 0, stage, words);
    });
}
