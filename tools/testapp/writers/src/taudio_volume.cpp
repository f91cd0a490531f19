// The volume block (type 12: word 1 on, word 2 gain in 0.01 dB, word 3 50)
// and the VOLUME and MUTE writers on it.
#include "testapp/taudio_writers.hpp"
#include "taudio_save.hpp"
#include "testapp/tsharc_window.hpp"

#include <cstring>

namespace {

constexpr uint32_t kVolumeBlock = 12;
constexpr unsigned kStepMs = 50;
constexpr uint32_t kFailed = 1024;

// Read, change, write back block 12 of the channel on the zone or input stage.
template <class Change>
uint32_t changeVolumeBlock(uint32_t channel, uint32_t stage, Change &&change) {
    if (stage > 1)
        return 2;
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return kFailed;
    return boxes->modify(channel, stage, kVolumeBlock, kStepMs, change) == tsharc::kOk ? 0 : kFailed;
}

template <class T, class Write>
uint32_t applyToChannel(prop_address_t address, void *stored, const void *value, Write &&write) {
    uint32_t channel = 0, stage = 0;
    if (taudio_dspChannel(address, &channel, &stage) != 0)
        return 2;
    T v;
    std::memcpy(&v, value, sizeof v);
    if (const uint32_t r = write(channel, stage, v); r != 0)
        return r;
    std::memcpy(stored, &v, sizeof v);
    taudio_scheduleSave();
    return 0;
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
    return applyToChannel<int16_t>(address, stored, value, [](uint32_t channel, uint32_t stage, int16_t gain) {
        return audio_setVolume(channel, 0, stage, gain);
    });
}

uint32_t taudio_applyMute(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return applyToChannel<uint8_t>(address, stored, value, [](uint32_t channel, uint32_t stage, uint8_t mute) {
        return audio_setVolMute(channel, 0, stage, mute);
    });
}
