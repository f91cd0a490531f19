/*
 * Brings the board's GPIO lines to their start-up state by working through one constant table from
 * top to bottom. Each entry names a chip, a line and an operation, which runLine turns into one
 * call to the GPIO layer. Requesting a line and setting its level are separate entries, so the
 * request has to come first. A failed entry makes the overall result a failure but does not stop
 * the run.
 */
#include "bsp/board_lines.hpp"

#include "hal/gpio.hpp"

#include <cstdio>
#include <mutex>

namespace {

// GPIO handle flags of the kernel.
constexpr uint32_t kInput = 1;
constexpr uint32_t kOutput = 2;
constexpr uint32_t kActiveLow = 4;
constexpr uint32_t kGpioFailed = 128;

constexpr bsp_boardLine_t kLines[] = {
    // 1: board power and reset lines
    {1, eLine_out, 1, 6, 0},
    {1, eLine_out, 6, 0, 0},
    {1, eLine_out, 6, 1, 0},
    {1, eLine_out, 3, 15, 0},
    {1, eLine_set, 3, 15, 0},
    {1, eLine_set, 3, 15, 1},
    {1, eLine_out, 4, 5, 0},
    {1, eLine_set, 4, 5, 0},
    // 2: interrupt inputs of the I/O board and the board MCU
    {2, eLine_in, 1, 15, 0},
    {2, eLine_in, 1, 4, 0},
    // 3
    {3, eLine_outActiveLow, 3, 14, 0},
    {3, eLine_set, 3, 14, 0},
    {3, eLine_in, 1, 13, 0},
    {3, eLine_in, 3, 0, 0},
    {3, eLine_in, 3, 2, 0},
    {3, eLine_event, 1, 10, 3},
    // 4
    {4, eLine_out, 3, 9, 0},
    {4, eLine_event, 1, 8, 2},
    // 5: the SPI chip-select multiplexer, idle low
    {5, eLine_out, 4, 4, 0},
    {5, eLine_set, 4, 4, 0},
    {5, eLine_out, 2, 7, 0},
    {5, eLine_out, 3, 1, 0},
    {5, eLine_out, 2, 0, 0},
    {5, eLine_out, 4, 1, 0},
    {5, eLine_set, 2, 7, 0},
    {5, eLine_set, 3, 1, 0},
    {5, eLine_set, 2, 0, 0},
    {5, eLine_set, 4, 1, 0},
    // 6
    {6, eLine_out, 5, 13, 0},
    {6, eLine_out, 5, 14, 0},
    {6, eLine_out, 5, 15, 0},
    {6, eLine_set, 5, 13, 0},
    {6, eLine_set, 5, 14, 1},
    {6, eLine_set, 5, 15, 0},
    {6, eLine_out, 3, 11, 0},
    {6, eLine_set, 3, 11, 1},
};

bool runLine(const bsp_boardLine_t &e) {
    switch (e.op) {
    case eLine_out:
        return gpio_initPin(e.chip, e.line, kOutput) == 0;
    case eLine_in:
        return gpio_initPin(e.chip, e.line, kInput) == 0;
    case eLine_outActiveLow:
        return gpio_initPin(e.chip, e.line, kOutput | kActiveLow) == 0;
    case eLine_event:
        return gpio_initPinEvent(e.chip, e.line, e.value) >= 0;
    case eLine_set:
        return gpio_setPin(e.chip, e.line, e.value) == 0;
    }
    return false;
}

} // namespace

bool bsp_runBoardLines(std::span<const bsp_boardLine_t> lines) {
    bool ok = true;
    // runLine stands on the left of && so that it still runs once ok is false; swapped, the first
    // failure would skip the remaining entries.
    for (const bsp_boardLine_t &e : lines)
        ok = runLine(e) && ok;
    return ok;
}

std::span<const bsp_boardLine_t> bsp_boardLines() {
    return kLines;
}

uint32_t bsp_initBoardLines() {
    // Once per process; a failed mapping is tried again on the next call.
    static std::mutex mapMutex;
    static bool mapped = false;
    bool ok;
    {
        std::lock_guard lock(mapMutex);
        if (!mapped)
            mapped = gpio_init() == 0;
        ok = mapped;
    }
    // The table runs on every call, even after a failed mapping, and either failure leads to the
    // return value 128.
    ok = bsp_runBoardLines(kLines) && ok;
    if (ok)
        return 0;
    std::printf("Cannot initialize the GPIO ports\n");
    std::fflush(stdout);
    return kGpioFailed;
}
