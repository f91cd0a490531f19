// The ENABLE writer (by member: the object, its filter stages, the zone's
// generator, a GPIO output) and the PHANTOM writer, with the Flex port's
// direction that the enables of a Flex input and output decide.
#include "taudio_board.hpp"
#include "taudio_save.hpp"

#include "audioports/aumain.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_setAt.hpp"

#include <cstring>

namespace {

using taudio::groupOf;
using taudio::memberOf;

constexpr uint8_t kLineInputs = 0x44;
// Flex inputs and outputs share base channel 101 and differ only in stage, 0 and 2, so the same
// object index means the same port in both groups.
constexpr uint8_t kFlexInputs = 0x47;
constexpr uint8_t kFlexOutputs = 0x67;
constexpr uint8_t kGpios = 0x06;
constexpr uint8_t kGpos = 0x09;

// Members an ENABLE only stores.
bool storedOnly(uint32_t member) {
    // These members skip the channel lookup's result, so they are stored even when the address
    // maps to no DSP channel.
    return (member >= 10 && member <= 12) || (member >= 23 && member <= 25) || (member >= 30 && member <= 35) ||
           (member >= 38 && member <= 43) || member == 150 || member == 152;
}

uint32_t setEnableOf(uint8_t group, uint8_t index, uint8_t value) {
    // Goes through the property model, so the stored enable of the other direction changes too,
    // and is announced only once the settings are ready.
    return tprop_setEnableAt(prop_addressMake(group, eCmd_memberType_SETTINGS, 0, index), &value, &tprop_settings.store,
                             50, taudio::announceChanges(), nullptr);
}

// The object enable: a Flex port is an input or an output, never both; a
// disabled analog input loses its phantom power.
uint32_t enableObject(prop_address_t address, uint32_t base, uint32_t index, uint32_t stage, uint8_t on) {
    const uint8_t group = groupOf(address);
    const auto object = static_cast<uint8_t>(index);
    uint32_t r = 0;
    // The opposite side is disabled before the direction is switched, and the port's own enable
    // comes last. The result of disabling the other side is ignored, so it cannot block the new
    // enable.
    if (on != 0 && group == kFlexInputs) {
        (void)setEnableOf(kFlexOutputs, object, 0);
        r = audio_setFlexDirection(taudio::kFlexInputBase, index, 0);
    } else if (on != 0 && group == kFlexOutputs) {
        (void)setEnableOf(kFlexInputs, object, 0);
        // Direction 1 makes the port an output, 0 an input.
        r = audio_setFlexDirection(taudio::kFlexInputBase, index, 1);
    } else if (on == 0 && (group == kLineInputs || group == kFlexInputs)) {
        const uint8_t off = 0;
        (void)tprop_setPhantomAt(prop_addressMakeIndexed(group, 0, object), &off, &tprop_settings.store, 50,
                                 taudio::announceChanges(), nullptr);
    } else if (on == 0 && group == kFlexOutputs) {
        // A disabled Flex output falls back to the input direction.
        r = audio_setFlexDirection(taudio::kFlexInputBase, index, 0);
    }
    // A failed direction change ends here, before the object's enable is written.
    if (r != 0)
        return r;
    return audio_setSettingsEnable(base, index, stage, on);
}

} // namespace

uint32_t taudio_applyEnable(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const uint32_t member = memberOf(address);
    uint8_t on;
    std::memcpy(&on, value, sizeof on);
    uint32_t channel = 0, stage = 0;
    // A failed lookup is only remembered at this point, because GPO triggers and stored-only
    // members need no channel.
    const bool located = taudio_dspChannel(address, &channel, &stage) == 0;
    const uint32_t index = address & 0xFFu;
    // Without a channel this subtraction may wrap, but base is used only behind the located check
    // below.
    const uint32_t base = channel - index;
    uint32_t r = 0;
    if (member == eCmd_memberType_GPO_TRIGGER) {
        // For groups other than 0x06 and 0x09 a GPO trigger enable is stored and nothing is
        // driven.
        const uint8_t group = groupOf(address);
        if (group == kGpios || group == kGpos)
            r = tio_setGpoOutput(static_cast<uint8_t>(index), on);
    } else if (!storedOnly(member)) {
        if (!located)
            return 2;
        switch (member) {
        case eCmd_memberType_SETTINGS:
            r = enableObject(address, base, index, stage, on);
            break;
        case eCmd_memberType_FILTER:
            // The zones at stage 1 have no low/high pass, so the enable is stored without a DSP
            // write, as taudio_applyFilter does with the filter itself.
            if (stage != 1)
                r = audio_setLpHpFilterEnable(base, index, stage, on);
            break;
        case eCmd_memberType_WAVE_TUNE:
            r = audio_setWaveTuneEnable(base, index, stage, on);
            break;
        case eCmd_memberType_WAVE_PRESET:
            r = audio_setWavePresetEnable(base, index, stage, on);
            break;
        case eCmd_memberType_TEST:
            r = audio_setZoneGenerator(base, index, on);
            break;
        default:
            return 2;
        }
    }
    // On failure the stored value stays as it was and no save is scheduled.
    if (r != 0)
        return r;
    std::memcpy(stored, &on, sizeof on);
    taudio_scheduleSave();
    return 0;
}

uint32_t taudio_applyPhantom(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const uint8_t group = groupOf(address);
    const uint32_t index = address & 0xFFFFu;
    if ((group != kLineInputs && group != kFlexInputs) || index > 15)
        return 2;
    uint8_t on;
    std::memcpy(&on, value, sizeof on);
    uint8_t *enable = nullptr;
    const prop_address_t enableAddress =
        prop_addressMake(group, eCmd_memberType_SETTINGS, 0, static_cast<uint8_t>(index));
    // Phantom power cannot be switched on for a disabled input, which is answered with 128.
    // Switching it off skips this test, so enableObject can drop it while disabling the input.
    if (on != 0 && tprop_enablePtr(enableAddress, &tprop_settings.store, &enable) == 0 && *enable == 0)
        return 128;
    // Flex inputs follow the eight line inputs in the port numbering: Flex input 2 is port 10.
    const auto port = static_cast<uint8_t>(group == kFlexInputs ? index + 8 : index);
    // 16 reports that the hardware step failed; the stored value is then left alone.
    if (taudio::setPhantom(port, on != 0) != 0)
        return 16;
    std::memcpy(stored, &on, sizeof on);
    taudio_scheduleSave();
    return 0;
}
