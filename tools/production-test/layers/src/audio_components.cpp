// The converter, volume and ADC calls of the production audio set-up, over
// the device's chip transfers and register operations.
#include "prodlayers/audio.hpp"
#include "prodlayers/board.hpp"

#include <chrono>
#include <thread>

namespace prod {
namespace {

// Brings up the DAC, ADC and volume chips over SPI and then changes single channels on them. Each
// bring-up stores the device number in its handler first, and the later per-channel calls address
// the chip through that number, so they depend on it having run. The chip transfers report 1 for
// success, while the functions exported here report 0 and use small non-zero codes for failure.
// Sequences for the ADC and volume chips carry on after a failed step and report the failure at
// the end.
constexpr uint16_t reg(uint8_t page, uint8_t r) {
    return static_cast<uint16_t>(page << 8 | r);
}

// The production DAC start-up: as the device's, with auto-mute 3 and no
// register 43; the unmute that ends it is separate.
constexpr ORVEX_RegStep_t kDacInit[] = {
    {ORVEX_RegStep_t::write, reg(0, 2), 0x10, 0}, // standby request
    {ORVEX_RegStep_t::write, reg(0, 1), 0x11, 0}, // reset modules and registers
    {ORVEX_RegStep_t::wait, 0, 30, 0},
    {ORVEX_RegStep_t::write, reg(0, 40), 0x13, 0},    // audio format 16 | word length 3
    {ORVEX_RegStep_t::write, reg(0, 4), 0x00, 0},     // PLL off
    {ORVEX_RegStep_t::write, reg(0, 9), 0x00, 0},     // clock directions
    {ORVEX_RegStep_t::modify, reg(0, 3), 0x11, 0xFF}, // both channels muted
    {ORVEX_RegStep_t::dataOffset, reg(0, 41), 0, 0},
    {ORVEX_RegStep_t::write, reg(0, 14), 0x30, 0},
    {ORVEX_RegStep_t::write, reg(0, 37), 0x01, 0},
    {ORVEX_RegStep_t::gpio, 0, 0x02, 0},
    {ORVEX_RegStep_t::gpio, 0, 0x04, 0},
    {ORVEX_RegStep_t::gpio, 0, 0x08, 0},
    {ORVEX_RegStep_t::gpio, 0, 0x10, 0},
    {ORVEX_RegStep_t::write, reg(0, 65), 0x03, 0},    // auto-mute
    {ORVEX_RegStep_t::write, reg(0, 61), 48, 0},      // 0 dB, left
    {ORVEX_RegStep_t::write, reg(0, 62), 48, 0},      // 0 dB, right
    {ORVEX_RegStep_t::modify, reg(1, 2), 0x10, 0x11}, // analog gain bit, left
    {ORVEX_RegStep_t::modify, reg(1, 2), 0x01, 0x11}, // and right
    {ORVEX_RegStep_t::wait, 0, 30, 0},
};

// The production ADC start-up up to the slot registers (page 0; length 0: wait ms).
constexpr AUADC_InitStep_t kAdcInit[] = {
    {1, 1, {0x01}}, // software reset
    {0, 0, {10}},
    {2, 1, {0x81}}, // sleep and supply
    {0, 0, {10}},
    {7, 1, {0x35}},   // serial format
    {31, 1, {0x88}},  // PDM clock
    {108, 1, {0x00}}, // DSP configuration 1
    {107, 1, {0x01}}, // DSP configuration 0
    {19, 1, {0x01}},  // clock master
    {33, 1, {0x00}},  // GPIO
    {115, 1, {0x00}}, // input channels
    {116, 1, {0x00}}, // output channels
    {60, 5, {0x80, 0x00, 201, 0x80, 0x00}},
    {65, 5, {0x80, 0x00, 201, 0x80, 0x00}},
    {70, 5, {0x80, 0x00, 201, 0x80, 0x00}},
    {75, 5, {0x80, 0x00, 201, 0x80, 0x00}},
};
constexpr uint8_t kAdcSlotRegister = 11, kAdcPower = 117, kAdcInputEnable = 115, kAdcOutputEnable = 116;
// Channel 0 sits in the highest bit, so channel 3 is 0x10; the input and output enable registers
// share this layout.
constexpr uint8_t kAdcChannelBit[4] = {0x80, 0x40, 0x20, 0x10};
constexpr uint8_t kMaxSlot = 63;

// AUVOL_ChanRegTbl: select byte and input number of each volume-chip channel.
constexpr struct { uint8_t select, input; } kVolumeChannel[4] = {{0x00, 1}, {0x10, 1}, {0x20, 2}, {0x30, 2}};
constexpr float kVolumeMute = -95.5f;

void waitMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool adcWrite(uint8_t dev, uint8_t r, const uint8_t *data, uint32_t length) {
    return BSPSPI_TLV320ADCX140_Transmit(dev, true, 0, r, data, length, nullptr, 0) == 1;
}

// Read-modify-write of one bit, which leaves the other channels' bits as the chip holds them. With
// 0x80 read, switching bit 0x40 on writes 0xC0. A failed read returns before the write, since a
// value built on the initial 0 would switch the other channels off.
bool adcModify(uint8_t dev, uint8_t r, uint8_t bit, int on) {
    uint8_t value = 0;
    if (BSPSPI_TLV320ADCX140_Transmit(dev, false, 0, r, nullptr, 0, &value, 1) != 1)
        return false;
    value = static_cast<uint8_t>(on ? value | bit : value & ~bit);
    return adcWrite(dev, r, &value, 1);
}

} // namespace

// The select argument is the byte from kVolumeChannel, such as 0x20 for channel 2, not the channel
// number. Returns 4 for a device out of range and 3 for a failed transfer.
int NJW1195A_Set_Volume_dB(uint8_t dev, uint8_t select, float dB) {
    if (dev >= NJW1195A_MAX_DEVICE)
        return 4;
    return BSPSPI_NJW1195_Transmit(dev, select, AUVOL_StepCode(dB)) == 1 ? 0 : 3;
}

int AUADC_Init(AUADC_Handler_t *h, uint8_t dev, uint8_t slot0, uint8_t slot1, uint8_t slot2, uint8_t slot3) {
    if (h == nullptr || dev >= TLV320ADCX140_MAX_DEVICES)
        return 3;
    h->device = dev;
    if (BSPSPI_TLV320ADCX140_Init() != 1)
        return 3;
    bool ok = true;
    // A step of length 0 carries its wait time in the first byte, and these 10 ms pauses follow
    // the reset and the wake-up writes. The table leaves registers 115 and 116 at 0, so no channel
    // runs until AUADC_Enable sets its bits.
    for (const AUADC_InitStep_t &s : kAdcInit) {
        if (s.length == 0)
            waitMs(s.bytes[0]);
        else
            ok = adcWrite(dev, s.reg, s.bytes, s.length) && ok;
    }
    const uint8_t slots[4] = {slot0, slot1, slot2, slot3};
    // Channels 0 to 3 go to registers 11 to 14. A slot above 63, such as the 0xFF of an unmapped
    // channel, is not written and makes the result 3, but the remaining channels still get theirs.
    for (uint8_t ch = 0; ch < 4; ++ch)
        ok = slots[ch] <= kMaxSlot && adcWrite(dev, kAdcSlotRegister + ch, &slots[ch], 1) && ok;
    // Power-up comes last, once formats, channel settings and slots are in place.
    const uint8_t power = 0x60;
    ok = adcWrite(dev, kAdcPower, &power, 1) && ok;
    return ok ? 0 : 3;
}

int AUADC_Enable(AUADC_Handler_t *h, uint8_t channel, int on) {
    if (h == nullptr || channel > 3)
        return 1;
    // Both results are taken before they are combined, so the output bit is still attempted when
    // the input bit failed.
    const bool in = adcModify(h->device, kAdcInputEnable, kAdcChannelBit[channel], on);
    const bool out = adcModify(h->device, kAdcOutputEnable, kAdcChannelBit[channel], on);
    return in && out ? 0 : 1;
}

int AUADC_MuteChannel(AUADC_Handler_t *, uint8_t, int) {
    return 0;
}

int ORVEX_Init(ORVEX_Handler_t *h, uint8_t dev, uint8_t offset) {
    if (h == nullptr || dev >= ORVEX_MAX_DEVICES)
        return 3;
    h->device = dev;
    h->isInit = 0;
    h->microGain_status = 0;
    if (BSPSPI_PCM512X_Init() != 1)
        return 3;
    // The offset goes in separately because the table's dataOffset step for register 41 holds no
    // value of its own.
    if (!ORVEX_runSequence(dev, offset, kDacInit))
        return 3;
    // Reached only after the whole sequence succeeded; isInit stays 0 if either this call or the
    // sequence fails.
    if (PCM512X_Mute(dev, 0x11, 1) != 0)
        return 1;
    h->isInit = 1;
    return 0;
}

int ORVEX_SetGain(ORVEX_Handler_t *h, uint8_t channel, int on) {
    if (h == nullptr)
        return 8;
    // Channel 0 selects the first gain bit and any other number the second.
    return PCM512X_Config_Gain(h->device, channel == 0 ? 0 : 1, on);
}

int ORVEX_SetPhantom(ORVEX_Handler_t *h, uint8_t mask, int on) {
    if (h == nullptr)
        return 8;
    return PCM512X_Set_GPIO(h->device, mask, on);
}

// Microphone gain and phantom power are both GPIO outputs of the DAC, so only the mask tells them
// apart.
int ORVEX_SetMicroGain(ORVEX_Handler_t *h, uint8_t mask, int on) {
    return ORVEX_SetPhantom(h, mask, on);
}

int AUVOL_Init(AUVOL_Handler_t *h, uint8_t dev) {
    if (h == nullptr)
        return 1;
    h->device = dev;
    if (BSPSPI_NJW1195_Init() != 1)
        return 1;
    bool ok = true;
    for (uint8_t ch = 0; ch < NJW1195A_CHANNELS; ++ch) {
        const bool volume = NJW1195A_Set_Volume_dB(dev, kVolumeChannel[ch].select, kVolumeMute) == 0;
        // Records -95.5 dB only if the chip took the mute, otherwise 0. An out-of-range device
        // shows up here as code 4 from the volume call and ends in result 1.
        h->chan[ch].actGain = volume ? kVolumeMute : 0.0f;
        const bool input = NJW1195A_Set_Input(dev, ch, kVolumeChannel[ch].input) == 0;
        ok = volume && input && ok;
    }
    return ok ? 0 : 1;
}

int AUVOL_SetVolume_dB(AUVOL_Handler_t *h, uint8_t channel, float dB) {
    if (h == nullptr || channel >= NJW1195A_CHANNELS)
        return 1;
    if (NJW1195A_Set_Volume_dB(h->device, kVolumeChannel[channel].select, dB) != 0)
        return 1;
    // Updated after the transfer succeeded, so a failed call keeps the last level the chip
    // accepted.
    h->chan[channel].actGain = dB;
    return 0;
}

} // namespace prod
