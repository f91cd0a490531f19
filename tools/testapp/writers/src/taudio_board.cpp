// The input stage on the I/O board's converters and switches, through the
// board's audio ports (AUMAIN_Handler, filled by the board start-up): the
// volume chip of a line or Flex input, its +40 dB (microphone) and pad
// switches and its phantom power.
#include "taudio_board.hpp"

#include "audioports/aumain.hpp"
#include "testapp/taudio_converters.hpp"

namespace taudio {

int analogPort(uint32_t base, uint32_t index) {
    if (base == kLineInputBase && index < kLineInputs)
        return static_cast<int>(index);
    if (base == kFlexInputBase && index < kFlexInputs)
        return static_cast<int>(index + 8);
    return -1;
}

uint32_t setPortVolume(uint8_t port, int32_t dB) {
    return taudio_setPortVolume(&AUMAIN_Handler, port, static_cast<float>(dB)) == 0 ? 0 : 16;
}

uint32_t setMicGain(uint8_t port, bool on) {
    return AUMAIN_SetMicroGain(&AUMAIN_Handler, port, on ? 1 : 0) == 0 ? 0 : 16;
}

uint32_t setPad(uint8_t port, bool on) {
    return AUINPGPIO_SetInput6dB(&AUMAIN_Handler, port, on ? 1 : 0) == 0 ? 0 : 16;
}

uint32_t setPhantom(uint8_t port, bool on) {
    return AUMAIN_SetPhantom(&AUMAIN_Handler, port, on ? 1 : 0) == 0 ? 0 : 16;
}

} // namespace taudio
