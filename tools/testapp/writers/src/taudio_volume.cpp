// The volume block (type 12: word 1 on, word 2 gain in 0.01 dB, word 3 50)
// and the VOLUME and MUTE writers on it.
#include "taudio_save.hpp"

namespace {

constexpr uint32_t kVolumeBlock = 12;

// Block 12 of the channel on the input or zone stage.
template <class Change> uint32_t changeVolumeBlock(uint32_t channel, uint32_t stage, Change &&change) {
    if (stage > 1)
        return 2;
    return taudio::modifyBlock(channel, stage, kVolumeBlock, change);
}

} // namespace

uint32_t audio_setVolume(uint32_t base, uint32_t index, uint32_t stage, int16_t gain) {
    return changeVolumeBlock(base + index, stage, [gain](tsharc::Block &b) {
        sharc::setBlockWord(b.data(), 8, static_cast<uint32_t>(static_cast<int32_t>(gain)));
    });
}

uint32_t audio_setVolMute(uint32_t base, uint32_t index, uint32_t stage, uint8_t mute) {
    return changeVolumeBlock(base + index, stage,
                             [mute](tsharc::Block &b) { sharc::setBlockWord(b.data(), 4, mute != 0 ? 0 : 1); });
}

uint32_t taudio_applyVolume(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return taudio::applyToChannel<int16_t>(address, stored, value, [](uint32_t channel, uint32_t stage, int16_t gain) {
        return audio_setVolume(channel, 0, stage, gain);
    });
}

uint32_t taudio_applyMute(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return taudio::applyToChannel<uint8_t>(address, stored, value, [](uint32_t channel, uint32_t stage, uint8_t mute) {
        return audio_setVolMute(channel, 0, stage, mute);
    });
}
