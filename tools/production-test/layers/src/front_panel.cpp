// The production front panel over the device's drivers: start-up, backlight
// and the dial counts.
#include "prodlayers/front.hpp"

namespace prod {
namespace {

// Passes dial events from the GUI context to polling callers and drives the backlight. onDial
// updates two atomics, which the rotary_get_ calls read and clear; gui_init must run first to
// install it.
constexpr uint8_t kGuiReady = 3;
constexpr uint8_t kBacklightStep = 5;

std::atomic<int8_t> g_position{0};
std::atomic<uint8_t> g_button{0};
GuiState g_gui{};

// Runs on the dial thread for each dial event.
void onDial(GuiContext *context) {
    switch (context->rotary->event) {
    case GUI_DIAL_LEFT:
        g_position.fetch_sub(1);
        break;
    case GUI_DIAL_RIGHT:
        g_position.fetch_add(1);
        break;
    case GUI_DIAL_RELEASED:
        g_button = 1;
        break;
    case GUI_DIAL_PRESSED:
        g_button = 2;
        break;
    default:
        // Other events leave the idle count running.
        return;
    }
    g_gui.idle = 0;
}

} // namespace

int front_init() {
    ::front_init();
    return 0;
}

void front_lcdSetBacklight(uint8_t percent) {
    // Rounds down to steps of 5 percent: 47 gives step 9, stored as 45 and written as 9 * 408 / 32
    // = 114. Step 20 gives 255, the byte's maximum.
    const unsigned step = (percent > 100 ? 100 : percent) / kBacklightStep;
    front_lcd()->backlight = static_cast<uint8_t>(step * kBacklightStep);
    pca9957_wrByte(front_leds(), PCA9957_PWM_BACKLIGHT, static_cast<uint8_t>(step * 408 / 32));
}

GuiState &gui() {
    return g_gui;
}

int gui_init() {
    g_gui.state = kGuiReady;
    g_gui.rotary = front_rotary();
    g_gui.lcd = front_lcd();
    g_gui.idle = 0;
    GUI_context().handleDial = onDial;
    return kGuiReady;
}

} // namespace prod

int8_t rotary_get_position() {
    return prod::g_position.exchange(0);
}

uint8_t rotary_get_btn() {
    return prod::g_button.exchange(0);
}
