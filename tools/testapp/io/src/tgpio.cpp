#include "testapp/tgpio.hpp"

#include "hal/gpio.hpp"

#include <mutex>

namespace {

constexpr bsp_boardLine_t kLines[] = {
    {1, eLine_out, 1, 6, 0},
    {2, eLine_out, 6, 0, 0},
    {3, eLine_out, 6, 1, 0},
    // 4: I/O-board controller reset, pulsed and released
    {4, eLine_out, 3, 15, 0},
    {4, eLine_set, 3, 15, 0},
    {4, eLine_set, 3, 15, 1},
    // 5: I/O-board controller boot mode off
    {5, eLine_out, 4, 5, 0},
    {5, eLine_set, 4, 5, 0},
    {6, eLine_in, 1, 15, 0}, // I/O-board interrupt
    {7, eLine_in, 1, 4, 0},  // main-board controller interrupt
    {8, eLine_outActiveLow, 3, 14, 0},
    {8, eLine_set, 3, 14, 0},
    {9, eLine_in, 1, 13, 0}, // Dante module data ready
    {10, eLine_in, 3, 0, 0}, // Dante module present (low = fitted)
    {11, eLine_in, 3, 2, 0},
    {12, eLine_event, 1, 10, 3},
    {13, eLine_out, 3, 9, 0},   // LCD command/data select
    {14, eLine_event, 1, 8, 2}, // front-panel expander interrupt
    // 15: I/O-board power off
    {15, eLine_out, 4, 4, 0},
    {15, eLine_set, 4, 4, 0},
    // 16: SPI chip-select multiplexer, all four select lines low
    {16, eLine_out, 2, 7, 0},
    {16, eLine_out, 3, 1, 0},
    {16, eLine_out, 2, 0, 0},
    {16, eLine_out, 4, 1, 0},
    {16, eLine_set, 2, 7, 0},
    {16, eLine_set, 3, 1, 0},
    {16, eLine_set, 2, 0, 0},
    {16, eLine_set, 4, 1, 0},
    // 17: ADAU1466 reset released
    {17, eLine_out, 3, 11, 0},
    {17, eLine_set, 3, 11, 1},
};

} // namespace

std::span<const bsp_boardLine_t> tgpio_boardLines() {
    return kLines;
}

int tgpio_init() {
    static std::once_flag cleaned;
    std::call_once(cleaned, [] { gpio_closeAll(); });
    return bsp_runBoardLines(kLines) ? 1 : 0;
}

int spi_transmit(spi *bus, const spi_transceiver_t *description) {
    if (bus == nullptr || description == nullptr || description->pPrologue == nullptr || bus->fd < 0)
        return -1;
    return spi_transceive(bus, description);
}
