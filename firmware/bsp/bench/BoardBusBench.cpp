// Round trips of the board buses through the device-I/O layer to vorn-sim:
// what one register read of the board MCU, one board SPI transfer and one
// GPIO write cost on a PC (wall time and the caller's CPU time).
#include "bsp/bsp_i2c.hpp"
#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <linux/gpio.h>

#include <memory>

namespace {

simtest::SimProcess &sim() {
    static simtest::SimProcess process({"--without", "converters"}); // a bare bus for the test frames
    return process;
}

void McuRegisterRead(benchmark::State &state) {
    if (!sim().ready() || BSPI2C_Init() != 1) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    uint8_t value[4];
    for (auto _ : state) {
        if (BSPI2C_Receive(1, 0x62, 10, 0, value, sizeof value) != 1)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(McuRegisterRead)->MeasureProcessCPUTime()->UseRealTime();

void BoardSpiTransfer(benchmark::State &state) {
    if (!sim().ready() || BSPSPI_Init() != 1) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const uint8_t prologue[] = {0x40, 0x12};
    const uint8_t data[] = {0xAB, 0xCD};
    spi_transceiver_t x{prologue, 2, data, 2, nullptr, 0};
    for (auto _ : state) {
        if (BSPSPI_Transfer(6, 0, 1000000, &x, 1) != 1)
            state.SkipWithError("transfer failed");
    }
}
BENCHMARK(BoardSpiTransfer)->MeasureProcessCPUTime()->UseRealTime();

void GpioWrite(benchmark::State &state) {
    if (!sim().ready() || gpio_initPin(5, 5, GPIOHANDLE_REQUEST_OUTPUT) != 0) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    int value = 0;
    int failed = 0;
    for (auto _ : state)
        failed |= gpio_setPin(5, 5, value ^= 1);
    if (failed != 0)
        state.SkipWithError("write failed");
}
BENCHMARK(GpioWrite)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

ORVEX_BENCHMARK_MAIN();
