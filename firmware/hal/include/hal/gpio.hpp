#pragma once
// GPIO line driver over the GPIO character devices /dev/gpiochip<n>.
//
// One table per process: a descriptor per chip (opened once) and per line
// (16 lines per chip), plus the descriptors of lines requested as edge-event
// lines. Chip and line numbers are not range-checked beyond the table size:
// callers stay within chips 0 to 6 and lines 0 to 15. No lock: each line is
// used by one thread, or under the lock of the bus it belongs to.
#include <cstdint>

constexpr int GPIO_MAX_CHIPS = 7;
constexpr int GPIO_LINES_PER_CHIP = 16;

// Requests one line with the kernel's handle flags (1 input, 2 output,
// 4 active low); an earlier request of the line is released first, so a line
// can switch between input and output. Output lines start at 0. 0 or -1.
int gpio_initPin(int chip, int line, uint32_t flags);

// Requests a line as an edge-event input (1 rising, 2 falling, 3 both edges).
// Returns the pollable event descriptor or -1.
int gpio_initPinEvent(int chip, int line, uint32_t eventFlags);

// The application's form: a line of GPIO chip 1 as an edge-event input.
int gpio_initPinEvent(int line, uint32_t eventFlags);

// Drives a requested line: 0 or -1.
int gpio_setPin(int chip, int line, int value);
int gpio_setPinLow(int chip, int line);
int gpio_setPinHigh(int chip, int line);

// Reads a requested line: 0, 1 or -1.
int gpio_getPin(int chip, int line);

// The event descriptor of an edge-event line, -1 when there is none.
int gpio_eventFd(int chip, int line);

// True when the line has been requested by this process.
bool gpio_isRequested(int chip, int line);

// Releases every line and chip descriptor of the process (start-up, tests).
void gpio_closeAll();
// Releases one line (its handle and event descriptor); the chip stays open.
void gpio_releasePin(int chip, int line);

// Start-up of the module, once per process: forgets every line (closing its
// descriptor) and maps the 8 KiB GPIO register window at physical address
// 0x31004000. 0, or -1 when the window cannot be mapped.
int gpio_init();
// Maps the register window once per process without touching the lines:
// 0, or -1 when it cannot be mapped (tried again on the next call).
int gpio_mapRegisters();

// The mapped register window, nullptr before gpio_init.
volatile uint8_t *gpio_registers();
