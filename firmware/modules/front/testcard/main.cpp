// front-testcard: brings up the front panel as the device start-up does
// (against the board or vorn-sim) and draws the test card. See it with
// `vorn-simctl lcd png /tmp/card.png`.
#include "TestCard.hpp"

#include "front/front.hpp"
#include "hal/gpio.hpp"

#include <cstdio>

int main() {
    // The lines the device start-up requests for the panel.
    if (gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2) != 0 || gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2) < 0) {
        std::fprintf(stderr, "front-testcard: cannot request the panel's GPIO lines\n");
        return 1;
    }
    front_init();
    frontTestCard_draw(front_lcd());
    std::printf("front-testcard: card drawn\n");
    // The dial thread reads the panel's lines: it ends before the process
    // tears them down.
    front_stopDial();
    return 0;
}
