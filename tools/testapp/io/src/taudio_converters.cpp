// The analog gain of an input and the converter check of the monitoring thread.
#include "testapp/taudio_converters.hpp"

namespace {

// These codes share one result range with 0 for success; when several converters fail,
// taudio_checkConverters returns only one of them.
constexpr int kBadPort = 3;
constexpr int kVolumeFailed = 7;
constexpr int kAdcFailed = 14;
constexpr int kDacFailed = 15;

// ADC registers (page 0).
constexpr uint8_t kAdcClockStatus = 0x15;
constexpr uint8_t kAdcLatched = 0x36;
constexpr uint8_t kAdcDeviceStatus = 0x77;
constexpr uint8_t kAdcClockFine = 0x48;
constexpr uint8_t kAdcPoweredUp = 0xE0;

// DAC registers (page 0).
constexpr uint16_t kDacStatus = 0x5A;
constexpr uint16_t kDacPower = 0x76;

// Without a selected table the handle is read through AUMAIN_chan_to_dev_F, so the callers need no
// null check of their own.
const AUMAIN_PortTable_t &tableOf(const AUMAIN_Handler_t *audio) {
    return audio->table != nullptr ? *audio->table : AUMAIN_chan_to_dev_F;
}

bool adcRead(uint8_t device, uint8_t reg, uint8_t &value) {
    return BSPSPI_TLV320ADCX140_Transmit(device, false, 0, reg, nullptr, 0, &value, 1) == 1;
}

bool adcPasses(uint8_t device) {
    if (device > 3)
        return false;
    uint8_t status = 0, latched = 0, clock = 0;
    if (!adcRead(device, kAdcDeviceStatus, status) || !adcRead(device, kAdcLatched, latched))
        return false;
    // The clock register is read also when the latched faults already fail it.
    const bool read = adcRead(device, kAdcClockStatus, clock);
    // The two top bits of the latched register must be clear and its other bits are ignored, while
    // clock and device status must match exactly.
    return read && (latched & 0xC0) == 0 && clock == kAdcClockFine && status == kAdcPoweredUp;
}

bool dacPasses(uint8_t slot) {
    uint8_t power = 0;
    if (BSPSPI_PCM512X_Transmit(slot, false, kDacPower, nullptr, 0, &power, 1) != 1)
        return false;
    // The nibble still contains bit 3, so 0x85 passes with state 5 while 0x0C fails both tests. A
    // bad state does not return yet, because the status bytes below decide whether the DAC is
    // restarted.
    const uint8_t state = power & 0x0F;
    bool bad = (power & 0x08) != 0 || (state != 4 && state != 5 && state != 7);
    uint8_t s[6];
    if (BSPSPI_PCM512X_Transmit(slot, false, kDacStatus, nullptr, 0, s, sizeof s) != 1)
        return false;
    bad = bad || s[0] != 0 || s[1] != 0x36;
    // Only this pattern can pass, and only when nothing above was bad.
    if (s[2] == 1 && s[3] == 0 && s[4] == 0x20 && s[5] == 0)
        return !bad;
    if (s[5] != 0)
        ORVEX_RestartDac(slot); // the DAC stopped: started again, reported this once
    return false;
}

} // namespace

int taudio_setPortVolume(AUMAIN_Handler_t *audio, uint8_t port, float dB) {
    if (audio == nullptr || port >= AUMAIN_INPUT_PORTS)
        return kBadPort;
    const AUMAIN_PortTable_t &t = tableOf(audio);
    const AUMAIN_VolEntry_t &v = t.vol[port];
    // The chip number is range-checked first, as it then indexes volPresent and the handle's vol
    // array.
    if (v.chip > 3 || !t.volPresent[v.chip])
        return kBadPort;
    return AUVOL_SetVolume_dB(&audio->vol[v.chip], v.chan, dB) == 0 ? 0 : kVolumeFailed;
}

int taudio_checkConverters(AUMAIN_Handler_t *audio) {
    if (audio == nullptr)
        return kDacFailed;
    const AUMAIN_PortTable_t &t = tableOf(audio);
    // A failure does not end the loops: each fitted converter is checked, and dacPasses may
    // restart a stopped DAC on the way. The DAC loop runs last, so 15 replaces 14 when both kinds
    // fail.
    int result = 0;
    for (uint8_t position = 0; position < 4; ++position)
        if (t.adcPresent[position] == 1 && !adcPasses(audio->adc[position].device))
            result = kAdcFailed;
    for (uint8_t position = 0; position < 8; ++position)
        if (t.dacSlot[position].present == 1 && !dacPasses(audio->dac[position].device))
            result = kDacFailed;
    return result;
}
