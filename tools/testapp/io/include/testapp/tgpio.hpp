#pragma once
// The board lines of the hardware test application and its form of the
// two-transfer SPI message.
//
// The test application requests its own set of lines (no register window,
// no front-panel lines of the device's step 6), walked by the device's
// line walker in table order.
#include "bsp/board_lines.hpp"
#include "hal/spi.hpp"

#include <span>

/// The lines, in request order (steps 1 to 17).
std::span<const bsp_boardLine_t> tgpio_boardLines();

/// Requests and presets every line of tgpio_boardLines(), going on after a
/// failed entry. The first call of the process first releases every line
/// handle the process holds; later calls do not. 1 when every request and
/// every write succeeded, else 0 (the caller reports it).
int tgpio_init();

/// One SPI message of two transfers on an open SPI object: the prologue
/// (transmit only), then the data part (the larger of the transmit and
/// receive counts), the chip select changed after the second. -1 when the
/// object or the prologue is missing or the device is closed, else the
/// transfer's result (negative on failure). Takes no lock: a caller on the
/// board bus holds the bus mutex around it.
int spi_transmit(spi *bus, const spi_transceiver_t *description);
