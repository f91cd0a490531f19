// The production program's board lines and the pin sequences over them.
#include "prodlayers/board.hpp"

#include "hal/gpio.hpp"

#include <chrono>
#include <thread>

namespace {

// The board's lines as the production program requests them.
constexpr bsp_boardLine_t kLines[] = {
    {1, eLine_out, 0, 15, 0},
    {1, eLine_set, 0, 15, 0}, // USB HS supply switch (1 = off)
    {1, eLine_in, 1, 4, 0},   // main-MCU interrupt
    {1, eLine_out, 1, 6, 0},
    {1, eLine_set, 1, 6, 0},    // spare output
    {1, eLine_event, 1, 8, 2},  // front-panel expander interrupt, falling edge
    {1, eLine_event, 1, 10, 3}, // spare event line, both edges
    {1, eLine_in, 1, 13, 0},    // Dante module data-ready
    {1, eLine_in, 1, 15, 0},    // I/O-board interrupt
    {1, eLine_out, 2, 0, 0},
    {1, eLine_set, 2, 0, 0}, // multiplexer bit 2
    {1, eLine_out, 2, 7, 0},
    {1, eLine_set, 2, 7, 0}, // multiplexer bit 0
    {1, eLine_out, 3, 1, 0},
    {1, eLine_set, 3, 1, 0}, // multiplexer bit 1
    {1, eLine_out, 4, 1, 0},
    {1, eLine_set, 4, 1, 0}, // multiplexer bit 3
    {1, eLine_in, 3, 0, 0},  // Dante module present (low)
    {1, eLine_in, 3, 2, 0},  // spare input
    {1, eLine_in, 3, 3, 0},  // USB OTG switch over-temperature (low)
    {1, eLine_out, 3, 4, 0},
    {1, eLine_set, 3, 4, 0}, // main-MCU boot select
    {1, eLine_in, 3, 5, 0},  // USB OTG switch fault (low)
    {1, eLine_out, 3, 6, 0},
    {1, eLine_set, 3, 6, 0}, // main-MCU reset
    {1, eLine_in, 3, 7, 0},  // USB HS switch over-current (low)
    {1, eLine_out, 3, 9, 0},
    {1, eLine_set, 3, 9, 0}, // LCD command/data select
    {1, eLine_out, 3, 11, 0},
    {1, eLine_set, 3, 11, 1}, // DSP reset (low = reset)
    {1, eLine_outActiveLow, 3, 14, 0},
    {1, eLine_set, 3, 14, 0}, // spare output
    {1, eLine_out, 3, 15, 0},
    {1, eLine_set, 3, 15, 0},
    {1, eLine_set, 3, 15, 1}, // I/O-board MCU reset
    {1, eLine_out, 4, 4, 0},
    {1, eLine_set, 4, 4, 0}, // I/O-board power
    {1, eLine_out, 4, 5, 0},
    {1, eLine_set, 4, 5, 0}, // I/O-board MCU boot select
    {1, eLine_out, 4, 10, 0},
    {1, eLine_set, 4, 10, 0}, // RS-485 direction (1 transmit)
    {1, eLine_out, 6, 0, 0},
    {1, eLine_set, 6, 0, 0}, // spare outputs
    {1, eLine_out, 6, 1, 0},
    {1, eLine_set, 6, 1, 0},
};

struct Line {
    int chip, line;
};
constexpr Line kMainMcuInterrupt{1, 4};
constexpr Line kIoInterrupt{1, 15};
constexpr Line kDantePresent{3, 0};
constexpr Line kMainMcuBoot{3, 4};
constexpr Line kMainMcuReset{3, 6};
constexpr Line kAdauReset{3, 11};
constexpr Line kIoMcuReset{3, 15};
constexpr Line kIoPower{4, 4};
constexpr Line kIoMcuBoot{4, 5};
constexpr Line kRs485Direction{4, 10};

void set(Line l, int value) {
    gpio_setPin(l.chip, l.line, value);
}
int get(Line l) {
    return gpio_getPin(l.chip, l.line);
}
void waitMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

std::span<const bsp_boardLine_t> BSPgpio_lines() {
    return kLines;
}

int BSPgpio_init() {
    static bool released = false;
    if (!released) {
        gpio_closeAll();
        released = true;
    }
    const bool ok = bsp_runBoardLines(kLines);
    gpio_directInit();
    return ok ? 1 : 0;
}

int BSPGPIO_IsBrookLyn_Present() {
    return get(kDantePresent) == 0 ? 1 : 0;
}

int BSPGPIO_get_mcu_interrupt_state() {
    return get(kMainMcuInterrupt) == 1 ? 1 : 0;
}

int BSPGPIO_get_io_interrupt_state() {
    return get(kIoInterrupt) == 1 ? 1 : 0;
}

void BSPGPIO_IO_power_enable() {
    set(kIoMcuBoot, 1);
    set(kIoMcuBoot, 0);
    waitMs(10);
    set(kIoPower, 1);
}

void BSPGPIO_IO_power_disable() {
    set(kIoMcuBoot, 0);
    waitMs(10);
    set(kIoPower, 0);
}

void BSPGPIO_IO_mcu_reset() {
    set(kIoMcuBoot, 0);
    set(kIoMcuReset, 0);
    waitMs(20);
    set(kIoMcuReset, 1);
}

void BSPGPIO_IO_mcu_boot_mode() {
    set(kIoMcuReset, 0);
    set(kIoMcuBoot, 1);
    waitMs(20);
    set(kIoMcuReset, 1);
    waitMs(10);
}

void BSPGPIO_MAIN_mcu_reset() {
    set(kMainMcuBoot, 0);
    set(kMainMcuReset, 1);
    waitMs(20);
    set(kMainMcuReset, 0);
    waitMs(10);
}

void BSPGPIO_MAIN_mcu_boot_mode() {
    set(kMainMcuBoot, 1);
    set(kMainMcuReset, 1);
    waitMs(10);
    set(kMainMcuReset, 0);
    waitMs(10);
}

void BSPGPIO_MAIN_adau_reset() {
    set(kAdauReset, 0);
    waitMs(10);
    set(kAdauReset, 1);
}

void BSPGPIO_MAIN_set_rxtx_rs485(int direction) {
    if (direction == 1) {
        set(kRs485Direction, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    } else if (direction == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        set(kRs485Direction, 0);
    }
}
