// The input-switch expanders of the production audio set-up: attenuators on
// two MCP23S08, model U's microphone gain and phantom power on an MCP23S17.
#include "prodlayers/audio.hpp"
#include "prodlayers/daibrd.hpp"

namespace prod {
namespace {

// Expander set-up: all pins outputs, outputs low.
bool setUp(MCP23XX_Handler_t *mcp, uint8_t id, uint8_t address, MCP23xx_device_e type, bool haen) {
    bool ok = MCP23XX_Init(mcp, id, address, type, haen) != 0;
    if (type == eMCP23XX_dev_x17)
        ok = MCP23XX_PinMode(mcp, 0xFF00) != 0 && ok;
    ok = MCP23XX_PinMode(mcp, 0x00FF) != 0 && ok;
    return MCP23XX_WriteOutput(mcp, 0) != 0 && ok;
}

template <typename Status> Status withMask(Status status, uint32_t mask, int on) {
    return static_cast<Status>(on ? status | mask : status & ~mask);
}

int setSwitch16(AUINPGPIO_handler_16bit_t *h16, uint16_t mask, int on) {
    if (h16 == nullptr || !h16->present)
        return 1;
    h16->status = withMask(h16->status, mask, on);
    return MCP23XX_WriteOutput(&h16->mcp_hdlr, h16->status) != 0 ? 0 : 1;
}

} // namespace

int AUINPGPIO_init(AUINPGPIO_handler_t *h, bool with16bit) {
    if (h == nullptr)
        return 2;
    bool ok = true;
    for (uint8_t e = 0; e < 2; ++e) {
        AUINPGPIO_handler_8bit_t &x = h->attn6dB_hdlr[e];
        x.present = 1;
        x.status = 0;
        ok = setUp(&x.mcp_hdlr, e, e, eMCP23XX_dev_x08, true) && ok;
    }
    AUINPGPIO_handler_16bit_t &m = h->mic_phantom_hdlr[0];
    m.present = with16bit ? 1 : 0;
    m.status = 0;
    if (with16bit)
        ok = setUp(&m.mcp_hdlr, 2, 4, eMCP23XX_dev_x17, false) && ok;
    return ok ? 0 : 2;
}

int AUINPGPIO_SetInput6dB(AUINPGPIO_handler_8bit_t *expander, uint16_t mask, int on) {
    if (expander == nullptr || mask > 0x80)
        return 1;
    expander->status = withMask(expander->status, mask, on);
    const uint8_t hwVersion = DAIBRD_Get_HW_IO_Version();
    if (hwVersion == eDAIBRD_NotDefined)
        return 1;
    // The first hardware version drives the attenuators inverted.
    const auto latch = static_cast<uint8_t>(hwVersion == eDAIBRD_V1_0_0 ? ~expander->status : expander->status);
    return MCP23XX_WriteOutput(&expander->mcp_hdlr, latch) != 0 ? 0 : 1;
}

int AUINPGPIO_SetMicGain(AUINPGPIO_handler_16bit_t *h16, uint16_t mask, int on) {
    return setSwitch16(h16, mask, on);
}

int AUINPGPIO_SetPhantom(AUINPGPIO_handler_16bit_t *h16, uint16_t mask, int on) {
    return setSwitch16(h16, mask, on);
}

int MCP23XX_ReadPins(MCP23XX_Handler_t *h, uint16_t *pins) {
    if (h == nullptr || pins == nullptr)
        return 0;
    // The component's latch read fetches the port registers into the image
    // first; the pins are taken from there.
    uint16_t latch = 0;
    const int result = ::MCP23XX_ReadOutput(h, &latch);
    if (result != 1)
        return result;
    const bool wide = h->type == eMCP23XX_dev_x17;
    const uint8_t port = wide ? 0x12 : 0x09;
    *pins = static_cast<uint16_t>(h->registers[port] | (wide ? h->registers[port + 1] << 8 : 0));
    return result;
}

} // namespace prod
