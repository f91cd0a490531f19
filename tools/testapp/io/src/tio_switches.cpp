// Input switches and ADC channel enables of the test application.
#include "testapp/tio_switches.hpp"

#include "testapp/tio_board.hpp"

#include <optional>

namespace {

constexpr uint32_t kBadBase = 2;
constexpr uint32_t kSwitchFailed = 16;
constexpr uint8_t kInputs = 16;

// The input of a DSP channel: line inputs from base 93, Flex from base 101.
std::optional<uint32_t> inputOf(uint32_t base, uint32_t index) {
    if (base == 93)
        return index;
    if (base == 101)
        return index + 8;
    return std::nullopt;
}

// The common frame of the two switches: base check, input range, and any
// failure of the device's routine reported as 16.
template <typename Apply> uint32_t onInput(uint32_t base, uint32_t index, Apply apply) {
    const std::optional<uint32_t> input = inputOf(base, index);
    if (!input)
        return kBadBase;
    if (*input >= kInputs)
        return kSwitchFailed;
    return apply(static_cast<uint8_t>(*input)) == 0 ? 0 : kSwitchFailed;
}

} // namespace

int tio_setSlotChannelMode(uint8_t slot, uint8_t pin) {
    return PCM512X_ConfigGPIO(slot, pin);
}

uint32_t tio_setMicGainSwitch(uint32_t base, uint32_t index, uint32_t on) {
    return onInput(base, index,
                   [on](uint8_t input) { return AUMAIN_SetMicroGain(&tio_audio(), input, on != 0 ? 1 : 0); });
}

uint32_t tio_setPadSwitch(uint32_t base, uint32_t index, uint32_t on) {
    return onInput(base, index, [on](uint8_t input) { return tio_setPadBit(&tio_audio(), input, on != 0 ? 1 : 0); });
}

int tio_setPadBit(AUMAIN_Handler_t *expanders, uint8_t input, int on) {
    if (expanders == nullptr || input >= kInputs)
        return 1;
    return AUINPGPIO_SetInput6dB(expanders, input, on) == 0 ? 0 : 1;
}

int tio_setAdcChannel(uint8_t input, int on) {
    if (input >= kInputs)
        return 3;
    return AUADC_Enable(&tio_audio(), input, on);
}
