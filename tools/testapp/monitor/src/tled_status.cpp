// The status LEDs over the device's LED module: the test firmware's status
// words take the place of the device firmware's.
#include "testapp/tmon_leds.hpp"

#include "mcu/mod_leds.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "testapp/tsharc_window.hpp"

int tled_set(uint32_t led, uint32_t pattern) {
    if (led >= MODLEDSCFG_MAX_LEDS)
        return 1;
    return MODLEDS_setPattern(static_cast<uint8_t>(led), pattern);
}

void tled_showStatus(tapp_context_t *context) {
    namespace tf = sharc::testfw;
    uint32_t core1 = 0;
    uint32_t core2 = 0;
    if (const sharc::Window *w = tsharc_window()) {
        core1 = w->load(tf::kCoreFields[0].status);
        core2 = w->load(tf::kCoreFields[1].status);
    }
    MODLEDS_updateStatus(context->dspState.load(), core1, core2);
}
