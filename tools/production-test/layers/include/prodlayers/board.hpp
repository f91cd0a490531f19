#pragma once
// The board bus layer of the production build: the board's GPIO lines and
// pin sequences, the GPIO calls the production program uses beyond the
// device's, and the production policy of the shared SPI bus.
//
// Policy: every board-bus transfer runs at PROD_BUS_SPEED (each component's
// speed setting is set by prod_applyBusPolicy, which every bus open of this
// build calls); I/O-board commands go out without pacing; no logger is
// installed, so the shared drivers print nothing. One thread uses the buses.
#include "bsp/board_lines.hpp"
#include <cstdint>
#include <span>

constexpr uint32_t PROD_BUS_SPEED = 200000;

// A firmware version as the production menus show it: "V" and three bytes as
// two upper-case hexadecimal digits each, "." between ("V01.02.1A"); out holds 10 bytes.
void prod_versionString(char out[10], uint8_t major, uint8_t minor, uint8_t patch);

// Sets the bus speed of every component on the shared SPI bus to PROD_BUS_SPEED.
void prod_applyBusPolicy();

// ---- GPIO beyond the device's driver ----
// Waits up to timeoutMs for an edge on an event line: 0 on time-out, 1 rising,
// 2 falling, -1 on error or another record; the kernel's time stamp (ns) goes
// to timestamp when given.
int gpio_pollPinEvent(int chip, int line, int timeoutMs, uint64_t *timestamp);
// Closes the line's handle and event descriptors.
void gpio_cleanup(int chip, int line);
// Once per process: checks that /dev/mem opens (else "Cannot open /dev/mem\n"
// on standard error and exit status 1) and maps the GPIO register window
// ("Memory map failed. error " on failure, then goes on).
void gpio_directInit();

// ---- board lines ----
// The production program's line table, in request order.
std::span<const bsp_boardLine_t> BSPgpio_lines();
// First call: releases every line of chips 0-6. Then requests and presets the
// table and maps the register window. 1 when every entry succeeded, else 0.
int BSPgpio_init();

int BSPGPIO_IsBrookLyn_Present();      // 1 when chip 3 line 0 reads 0
int BSPGPIO_get_mcu_interrupt_state(); // chip 1 line 4: 1 = high, nothing pending
int BSPGPIO_get_io_interrupt_state();  // chip 1 line 15: 1 = high, nothing pending
void BSPGPIO_IO_power_enable();
void BSPGPIO_IO_power_disable();
void BSPGPIO_IO_mcu_reset();
void BSPGPIO_IO_mcu_boot_mode();
void BSPGPIO_MAIN_mcu_reset();
void BSPGPIO_MAIN_mcu_boot_mode();
void BSPGPIO_MAIN_adau_reset();
// 1: transmit (line high, then 10 us); 0: receive (10 us, then line low); others: nothing.
void BSPGPIO_MAIN_set_rxtx_rs485(int direction);

// ---- shared SPI bus ----
// One per chip family; each applies the production policy and opens the bus
// once: 1 when it is open.
int BSPSPI_MCP23SXX_Init();
int BSPSPI_TLV320ADCX140_Init();
int BSPSPI_PCM512X_Init();
int BSPSPI_NJW1195_Init();
int BSPSPI_DAIBRD_Init();
// The I/O-board frames with the bus layer's device number (not used).
int BSPSPI_DAIBRD_Transmit(uint8_t id, uint8_t command, uint8_t second, const void *data, uint32_t length);
int BSPSPI_DAIBRD_Receive(uint8_t id, uint8_t command, uint8_t second, void *rx, uint32_t length);
