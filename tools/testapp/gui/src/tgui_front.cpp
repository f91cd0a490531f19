#include "testgui/tgui_front.hpp"

#include "front/fonts.hpp"
#include "front/front.hpp"
#include "front/lcd.hpp"
#include "testapp/tprop_build.hpp"
#include "testgui/tgui.hpp"

namespace {

// Step 1 of the test application's start-up: IOCON 0x18 on both banks, port A
// all inputs with pull-ups, port B outputs low; encoder A and the switch
// interrupt on change.
constexpr FrontRegisterWrite kExpander[] = {
    {MCP23S17_IOCONA, 0x18},  {MCP23S17_IOCONB, 0x18},   {MCP23S17_IODIRA, 0xFF},   {MCP23S17_IODIRB, 0x00},
    {MCP23S17_GPPUA, 0xFF},   {MCP23S17_GPIOB, 0x00},    {MCP23S17_GPINTENA, 0x28}, {MCP23S17_INTCONA, 0x00},
    {MCP23S17_DEFVALA, 0x00}, {MCP23S17_GPINTENA, 0x28}, {MCP23S17_GPINTENB, 0x00},
};

} // namespace

namespace tgui {

int front_init() {
    // The dispatcher is in place before the dial thread can deliver anything.
    GUI_context().handleDial.store(tgui_handleDial);
    front_initWith(kExpander, sizeof kExpander / sizeof kExpander[0]);
    // The model-U build leaves the display with "ARIAL 16" (model F: the
    // display's own "ARIAL 12").
    if (TPROP_MODEL_IS_U && front_lcd() != nullptr)
        front_lcd()->pFont = &TFTLCD_FontArial16;
    return 0;
}

} // namespace tgui
