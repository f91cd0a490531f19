// The input stage on the I/O board's converters and switches, through the
// board's audio ports (AUMAIN_Handler, filled by the board start-up): the
// volume chip of a line or Flex input, its +40 dB (microphone) and pad
// switches and its phantom power.
#include "taudio_board.hpp"

#include "audioports/aumain.hpp"

namespace taudio {

namespace {

constexpr uint8_t kAnalogInputs = 16;

} // namespace

int analogPort(uint32_t base, uint32_t index) {
    if (base == kLineInputBase && index < 8)
        return static_cast<int>(index);
    if (base == kFlexInputBase && index < 8)
        return static_cast<int>(index + 8);
    return -1;
}

uint32_t setPortVolume(uint8_t port, int32_t dB) {
    const AUMAIN_PortTable_t *table = AUMAIN_Handler.table;
    if (table == nullptr || port >= kAnalogInputs)
        return 16;
    const AUMAIN_VolEntry_t &v = table->vol[port];
    if (v.chip > 3 || table->volPresent[v.chip] == 0)
        return 16;
    return AUVOL_SetVolume_dB(&AUMAIN_Handler.vol[v.chip], v.chan, static_cast<float>(dB)) == 0 ? 0 : 16;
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
