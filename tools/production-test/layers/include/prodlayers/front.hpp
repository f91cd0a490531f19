#pragma once
// The front-panel drivers of the production build over the device's: the
// panel start-up, the backlight in 5 % steps, text output with the cursor
// wrapping of the production screens, and the dial counts the tests consume.
#include "front/front.hpp"
#include "front/lcd.hpp"
#include <atomic>
#include <cstdint>

namespace prod {

// The device's panel start-up (expander, LED driver, dial thread, display):
// returns 0.
int front_init();
// Backlight in steps of 5 % (above 100: 100): the display records 5 x step,
// PWM register 19 gets step x 408 / 32.
void front_lcdSetBacklight(uint8_t percent);

// The GUI context of the production program: state 3 after gui_init, the
// dial and display handles, and the idle counter every dial event resets.
struct GuiState {
    uint8_t state;
    Rotary *rotary;
    TFTLCD *lcd;
    std::atomic<uint32_t> idle;
};
GuiState &gui();
// Feeds the dial counts from the dial thread (GUI_context().handleDial); returns 3.
int gui_init();

} // namespace prod

// One character at the display's cursor: a character outside the font draws
// nothing; the cursor wraps to the next line at the right edge and to the top
// at the bottom; a glyph that does not fit is not drawn, the cursor still
// advances by its width and spacing.
void lcdPrintChar(TFTLCD *lcd, uint8_t c);
// Text from (x, y) (0 for a coordinate beyond the window): line feed moves
// one font height down, carriage return back to x, tab 4 x spacing right.
// 1, or 0 for a null text or display.
int lcdPrintStringXY(TFTLCD *lcd, const char *text, uint16_t x, uint16_t y);

// The dial's step count since the last call (left -1, right +1), then 0.
int8_t rotary_get_position();
// The last switch event since the last call (1 released, 2 pressed, 0 none), then 0.
uint8_t rotary_get_btn();
