// Gains and dynamics: the input gain on the volume chip, the GAIN writer of
// every gain stage, the AGC / noise gate (block 16) and the zone compressor
// (block 6).
#include "taudio_board.hpp"
#include "taudio_save.hpp"

#include "testapp/tprop_tables.hpp"

#include <cstring>

namespace {

using taudio::groupOf;
using taudio::memberOf;

constexpr uint32_t kGeneratorChannel = 181;
constexpr uint32_t kCompressorBlock = 6;
constexpr uint32_t kZoneStage = 1;

// The base and object index of an address's DSP channel: 0, or 2.
uint32_t locate(prop_address_t address, uint32_t *base, uint32_t *index, uint32_t *stage) {
    // Splits the channel again by the same index rule taudio_dspChannel uses, so base + index is
    // always the channel. Address 0x47000002 gives channel 103, index 2 and base 101. The outputs
    // are left partly unset when 2 is returned.
    uint32_t channel = 0;
    if (taudio_dspChannel(address, &channel, stage) != 0)
        return 2;
    *index = (address & 0x00FF0000u) != 0 ? address & 0xFFu : address & 0xFFFFu;
    *base = channel - *index;
    return 0;
}

// Keeps the group and the low byte and replaces the rest, so an address of another member leads to
// the same object's GAIN.
prop_address_t gainAddress(prop_address_t address) {
    return prop_addressMake(groupOf(address), eCmd_memberType_GAIN, 0, static_cast<uint8_t>(address));
}

// The object's AGC is on when the first byte of its AGC_NG record is set.
bool agcOn(prop_address_t address) {
    // A failed lookup counts as AGC off, which lets the gain through to the hardware.
    tcmd_agcNg_t *agc = nullptr;
    return tprop_agcNgPtr(gainAddress(address), &tprop_settings.store, &agc) == 0 && agc->f1 != 0;
}

// Passing this check is not enough for a write: audio_setAgcNg takes stage 0 only, so groups at
// stage 1 or 2, such as 0x20 and 0x64, still end in 2.
bool agcGroup(uint8_t group) {
    switch (group) {
    case 0x20:
    case 0x44:
    case 0x47:
    case 0x48:
    case 0x4A:
    case 0x4D:
    case 0x64:
    case 0x67:
    case 0x68:
    case 0x6A:
        return true;
    default:
        return false;
    }
}

// Widens a 16-bit field with its sign: 0xFFCE, which is -50, becomes 0xFFFFFFCE.
uint32_t sx16(uint16_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}

// GAIN member 11 of an analog input: the four sensitivities as the +40 dB
// and pad switches give them. The switches' results do not change the outcome.
uint32_t applySensitivity(uint8_t port, int32_t scaled) {
    // The scaled gain is in hundredths of a dB, so 3400 is 4000 less 600 and needs both switches
    // on. A value outside the four returns 2 before either switch is touched.
    bool mic = false, pad = false;
    switch (scaled) {
    case 0:
        break;
    case 3400:
        mic = pad = true;
        break;
    case 4000:
        mic = true;
        break;
    case -600:
        pad = true;
        break;
    default:
        return 2;
    }
    (void)taudio::setMicGain(port, mic);
    (void)taudio::setPad(port, pad);
    return 0;
}

} // namespace

uint32_t audio_setInputGain(uint32_t base, uint32_t index, uint32_t stage, int32_t gain) {
    if (stage != 0)
        return 2;
    if (base + index == kGeneratorChannel)
        return 0;
    // A negative port means the channel is not an analog input. The writers here check for that
    // before they call, so the zero block is only reached by other callers.
    const int port = taudio::analogPort(base, index);
    if (port < 0) {
        const uint32_t zero[13] = {};
        return audio_setAgcNg(base, index, stage, zero);
    }
    // Hundredths become whole steps with an offset of 10, and the division drops the fraction
    // toward zero: 1250 gives 12 - 10 = 2, and -50 gives 0 - 10 = -10.
    return taudio::setPortVolume(static_cast<uint8_t>(port), gain / 100 - 10);
}

uint32_t taudio_applyGain(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    uint32_t base = 0, index = 0, stage = 0;
    const tlim_number_t *limit = nullptr;
    // The limit's unread field is the divisor below, so zero is refused here.
    if (locate(address, &base, &index, &stage) != 0 || tprop_gainLimits(address, &limit) != 0 || limit->unread == 0)
        return 2;
    int16_t v;
    std::memcpy(&v, value, sizeof v);
    // Brings the value to hundredths: 125 with a divisor of 10 gives 1250. The product is formed
    // in 32 bits, where the largest 16-bit value times 100 fits easily.
    const int32_t scaled = int32_t{v} * 100 / static_cast<int32_t>(limit->unread);
    const int port = taudio::analogPort(base, index);
    uint32_t r = 0;
    switch (memberOf(address)) {
    case eCmd_memberType_GAIN:
        // While the AGC is on, the gain of an analog input is only stored. taudio_applyAgcNg sends
        // the stored gain when the AGC goes off.
        if (stage == 0 && port >= 0 && !agcOn(address))
            r = audio_setInputGain(base, index, stage, scaled);
        else if (stage == 2)
            r = audio_setOutputGain(base, index, scaled);
        break;
    case eCmd_memberType_PRE_GAIN:
        if (stage == 0 && port >= 0 && !agcOn(address))
            r = applySensitivity(static_cast<uint8_t>(port), scaled);
        break;
    case eCmd_memberType_WAVE_TUNE:
        r = audio_setWaveTuneGain(base, index, stage, scaled);
        break;
    case eCmd_memberType_WAVE_PRESET:
        r = audio_setWavePresetGain(base, index, stage, scaled);
        break;
    // Other members, like the cases above that match no hardware, keep r at 0 and are stored
    // without a write.
    default:
        break;
    }
    if (r != 0)
        return r;
    // The value is stored as received, not scaled, and only after the hardware step succeeded.
    std::memcpy(stored, &v, sizeof v);
    taudio_scheduleSave();
    return 0;
}

// The input gain follows an AGC switched off only on the analog inputs: the
// routine's other path writes an all-zero block 16, which would undo the
// noise gate just written.
uint32_t taudio_applyAgcNg(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    uint32_t base = 0, index = 0, stage = 0;
    if (!agcGroup(groupOf(address)) || locate(address, &base, &index, &stage) != 0)
        return 2;
    tcmd_agcNg_t a;
    std::memcpy(&a, value, sizeof a);
    // Both flags must be set for the block to be switched on; f1 alone leaves word 1 at 0.
    const bool on = a.f1 != 0 && a.f2 != 0;
    // Entry n ends up in word n + 1 of block 16. record[2] stays zero because audio_setAgcNg fills
    // word 3 itself, and the last three entries are sent as zero.
    uint32_t record[13] = {};
    record[0] = on ? 1 : 0;
    record[1] = taudio::linkPosition(address);
    // The fields do not follow the order of the block: f8 and f7 come first and f3 last. Signed
    // fields go through sx16, f6 is passed as it is.
    record[3] = sx16(a.f8);
    record[4] = sx16(a.f7);
    record[5] = a.f6;
    record[6] = sx16(a.f4);
    record[7] = sx16(a.f5);
    record[8] = sx16(a.f3);
    record[9] = a.f9 != 0 ? 2 : 0;
    if (const uint32_t r = audio_setAgcNg(base, index, stage, record); r != 0)
        return r;
    if (!on && taudio::analogPort(base, index) >= 0) {
        // If the gain cannot be found, the step is skipped without an error and the AGC record is
        // still stored.
        int16_t *gain = nullptr;
        if (tprop_gainPtr(gainAddress(address), &tprop_settings.store, &gain) == 0)
            if (const uint32_t r = audio_setInputGain(base, index, stage, *gain); r != 0)
                return r;
    }
    std::memcpy(stored, &a, sizeof a);
    taudio_scheduleSave();
    return 0;
}

uint32_t taudio_applyCompressor(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return taudio::applyToChannel<tcmd_compressor_t>(
        address, stored, value, [address](uint32_t channel, uint32_t stage, const tcmd_compressor_t &c) {
            // Only the zone groups 0x20 and 0xA0 map to stage 1. The braces make this return a
            // uint32_t like the one from writeBlock, as the lambda's deduced return type must be
            // the same on both paths.
            if (stage != kZoneStage)
                return uint32_t{2};
            tsharc::Block b{};
            taudio::put(b, 1, c.f1);
            taudio::put(b, 2, taudio::linkPosition(address));
            taudio::put(b, 3, sx16(c.f2));
            // f3 and f4 are signed and multiplied by 10, so -20 is sent as -200; f5 and f6 are
            // divided by 100 with the rest dropped, so 2550 is sent as 25.
            taudio::put(b, 4, static_cast<uint32_t>(int32_t{static_cast<int16_t>(c.f3)} * 10));
            taudio::put(b, 5, static_cast<uint32_t>(static_cast<int32_t>(c.f5) / 100));
            taudio::put(b, 6, static_cast<uint32_t>(static_cast<int32_t>(c.f6) / 100));
            taudio::put(b, 7, static_cast<uint32_t>(int32_t{static_cast<int16_t>(c.f4)} * 10));
            return taudio::writeBlock(channel, kZoneStage, kCompressorBlock, b);
        });
}
