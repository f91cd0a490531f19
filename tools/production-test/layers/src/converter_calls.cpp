// The production build's converter register calls over the device's transfers.
#include "prodlayers/converters.hpp"

#include "converters/converters.hpp"
#include "prodlayers/board.hpp"

#include <chrono>
#include <thread>

namespace prod {
namespace {

// Offers register-level calls for the DAC, ADC and volume chip, most of them a single write with
// the caller's bit fields combined. DAC calls go through pcmWrite, which turns the transfer's 1
// into 0 and anything else into 8. ADC calls go through tlvWrite and tlvRead on page 0, where a
// non-zero code stands for a rejected argument, not a transfer result.
constexpr int kPcmFailed = 8, kTlvRefused = 2;
// Slot registers are consecutive, 11 to 14, while the channel blocks lie five apart because each
// takes five bytes.
constexpr uint8_t kSlotRegister = 11, kChannelConfig[4] = {60, 65, 70, 75};

int pcmWrite(uint8_t dev, uint16_t reg, uint8_t value) {
    // The leading :: is essential: the function of the same name in prod calls pcmWrite, so
    // without it the two would call each other endlessly.
    return ::PCM512X_WriteRegister(dev, reg, value) == 1 ? 0 : kPcmFailed;
}

// Page-0 write of the ADC; the result is not looked at.
int tlvWrite(uint8_t dev, uint8_t reg, const uint8_t *data, uint32_t length) {
    BSPSPI_TLV320ADCX140_Transmit(dev, true, 0, reg, data, length, nullptr, 0);
    return 0;
}
int tlvWrite(uint8_t dev, uint8_t reg, uint8_t value) {
    // The address of the by-value parameter is valid only for this call, which is enough for a
    // one-byte transfer.
    return tlvWrite(dev, reg, &value, 1);
}
int tlvRead(uint8_t dev, uint8_t reg, uint8_t *out) {
    if (out == nullptr)
        return 1;
    BSPSPI_TLV320ADCX140_Transmit(dev, false, 0, reg, nullptr, 0, out, 1);
    return 0;
}

void waitMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int PCM512X_Init() {
    return BSPSPI_PCM512X_Init() == 1 ? 0 : kPcmFailed;
}

int PCM512X_ReadRegister(uint8_t dev, uint16_t reg, uint8_t *out) {
    if (out == nullptr)
        return kPcmFailed;
    // Reaches the device's global function; the unqualified name would be this one.
    return ::PCM512X_ReadRegister(dev, reg, out) == 1 ? 0 : kPcmFailed;
}

int PCM512X_WriteRegister(uint8_t dev, uint16_t reg, uint8_t value) {
    return pcmWrite(dev, reg, value);
}

int PCM512X_SoftReset(uint8_t dev) {
    // Standby is requested before the reset. Both writes and the 30 ms wait take place even if the
    // first write fails.
    const int standby = pcmWrite(dev, 2, 0x10);
    const int reset = pcmWrite(dev, 1, 0x11);
    waitMs(30);
    return standby == 0 && reset == 0 ? 0 : kPcmFailed;
}

int PCM512X_ConfigDacData(uint8_t dev, uint8_t a, uint8_t b) {
    // The two fields must not overlap, as they are simply combined: 0x10 and 0x03 give 0x13.
    return pcmWrite(dev, 40, static_cast<uint8_t>(a | b));
}

int PCM512X_ConfigDacBCK_FS(uint8_t dev, uint8_t a, uint8_t b, uint8_t c) {
    return pcmWrite(dev, 9, static_cast<uint8_t>(a | b | c));
}

int PCM512X_ConfigI2S_Shifts(uint8_t dev, uint8_t offset) {
    return pcmWrite(dev, 41, offset);
}

int PCM512X_EnablePLL(uint8_t dev, int on) {
    // Any non-zero argument is written as 1.
    return pcmWrite(dev, 4, on ? 1 : 0);
}

int PCM512X_Config_AutoMute(uint8_t dev, uint8_t value) {
    return pcmWrite(dev, 65, value);
}

int PCM512X_Config_Volume(uint8_t dev, uint8_t channel, uint8_t code) {
    // Only channels 0 and 1 exist, at registers 61 and 62; without the test, any higher number
    // would land on 62.
    if (channel > 1)
        return kPcmFailed;
    return pcmWrite(dev, channel == 0 ? 61 : 62, code);
}

int TLV320ADCX140_Init() {
    BSPSPI_TLV320ADCX140_Init();
    // Gives the ADC 10 ms before the first register call.
    waitMs(10);
    return 0;
}

int TLV320ADCX140_Reset(uint8_t dev) {
    return tlvWrite(dev, 1, 0x01);
}

int TLV320ADCX140_reg_sleep(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 2, v);
}

int TLV320ADCX140_config(uint8_t dev, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) {
    return tlvWrite(dev, 7, static_cast<uint8_t>(a | b | c | d | e | f));
}

int TLV320ADCX140_set_reg_mst_cfg0(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 19, v);
}

int TLV320ADCX140_reg_pdm_clock(uint8_t dev, uint8_t v) {
    // Only the bits in 0x74 come from the caller, and 0x88 is forced on. An argument of 0
    // therefore writes 0x88 and 0xFF writes 0xFC.
    return tlvWrite(dev, 31, static_cast<uint8_t>((v & 0x74) | 0x88));
}

int TLV320ADCX140_gpio_config(uint8_t dev, uint8_t a, uint8_t b) {
    return tlvWrite(dev, 33, static_cast<uint8_t>(a | b));
}

int TLV320ADCX140_reg_dsp_cfg0(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 107, v);
}

int TLV320ADCX140_reg_DSP_cfg1(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 108, v);
}

int TLV320ADCX140_get_reg_inp_chan_enable(uint8_t dev, uint8_t *out) {
    return tlvRead(dev, 115, out);
}

int TLV320ADCX140_set_reg_inp_chan_enable(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 115, v);
}

int TLV320ADCX140_get_reg_out_chan_enable(uint8_t dev, uint8_t *out) {
    return tlvRead(dev, 116, out);
}

int TLV320ADCX140_set_reg_out_chan_enable(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 116, v);
}

int TLV320ADCX140_reg_pwr_config(uint8_t dev, uint8_t v) {
    return tlvWrite(dev, 117, v);
}

int TLV320ADCX140_reg_chan_slot(uint8_t dev, uint8_t channel, uint8_t a, uint8_t slot) {
    // Slots run from 0 to 63, which keeps the number within the low six bits and clear of the flag
    // bits in a. Channel 2 with slot 5 and no flags writes 5 to register 13.
    if (channel > 3 || slot >= 64)
        return kTlvRefused;
    return tlvWrite(dev, static_cast<uint8_t>(kSlotRegister + channel), static_cast<uint8_t>(a | slot));
}

int TLV320ADCX140_channel_config(uint8_t dev, uint8_t channel, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                 uint8_t gain, uint8_t volume, uint8_t calibration, uint8_t phase) {
    // These limits keep the shifted values within a byte: gain 42 becomes 168 and calibration 15
    // becomes 240. The channel test guards the register lookup.
    if (gain > 42 || calibration > 15 || channel > 3)
        return kTlvRefused;
    const uint8_t bytes[5] = {static_cast<uint8_t>(a | b | c | d | e), static_cast<uint8_t>(gain << 2), volume,
                              static_cast<uint8_t>(calibration << 4), phase};
    // Sends the block in one transfer starting at the channel's first register, so channel 2
    // begins at 70. The byte order must follow the register order.
    return tlvWrite(dev, kChannelConfig[channel], bytes, sizeof bytes);
}

// Opens the shared bus and addresses no single chip, so the device number has no effect. Failure
// is 2 here, not the DAC calls' 8.
int NJW1195A_Init(uint8_t) {
    return BSPSPI_NJW1195_Init() == 1 ? 0 : 2;
}

} // namespace prod
