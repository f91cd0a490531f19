#include "bsp/bsp_gpio.hpp"

#include "hal/Check.hpp"
#include "hal/gpio.hpp"

#include <linux/gpio.h>

namespace {

struct MuxLine {
    int chip;
    int line;
};
// Value bit n drives this line (high when the bit is 1).
constexpr MuxLine kMuxLines[4] = {{2, 7}, {3, 1}, {2, 0}, {4, 1}};

} // namespace

int BSPGPIO_InitMux() {
    for (const auto &l : kMuxLines) {
        if (gpio_isRequested(l.chip, l.line))
            continue;
        if (gpio_initPin(l.chip, l.line, GPIOHANDLE_REQUEST_OUTPUT) != 0)
            return -1;
    }
    BSPGPIO_MuxSelectNone();
    return 0;
}

void BSPGPIO_MuxSelector(uint8_t value) {
    HAL_CHECK(value <= eBSPGPIO_MUX_DAC_Chan05_01, "muxNbr <= eBSPGPIO_MUX_DAC_Chan05_01");
    // No settling delay: the lines are stable long before the next SPI clock.
    for (int bit = 0; bit < 4; ++bit)
        gpio_setPin(kMuxLines[bit].chip, kMuxLines[bit].line, (value >> bit) & 1);
}

void BSPGPIO_MuxSelectNone() {
    BSPGPIO_MuxSelector(eBSPGPIO_MUX_None);
}

void BSPGPIO_MuxSelectDaiBrd() {
    BSPGPIO_MuxSelector(eBSPGPIO_MUX_DaiBrd);
}
