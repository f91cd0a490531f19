// The audio hardware against vorn-sim: one paced I/O-board command, the
// ADAU1466 download of both chips, and the default set-up of the 24 ports
// (wall time, the caller's CPU time, SPI messages).
#include "adau/adau1466.hpp"
#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "daibrd/RecordingIoBoard.hpp"
#include "daibrd/flexgpio.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Times three paths against one simulator process, which the benchmarks share through a static
// local: a single output command, the download of both DSP chips and the default port set-up.
// Where SPI messages are reported, the simulator's running counter is read before and after the
// work and the difference is averaged over the iterations. A simulator that is not ready skips the
// benchmark with an error.
simtest::SimProcess &sim() {
    static simtest::SimProcess process;
    return process;
}

uint64_t boardMessages() {
    const std::string stats = sim().value("spi stats");
    // Parses the number after the first space. Without a space, npos + 1 wraps to 0 and the whole
    // reply is parsed; an empty reply counts as 0.
    return stats.empty() ? 0 : std::stoull(stats.substr(stats.find(' ') + 1));
}

uint64_t adauMessages(int chip) {
    const std::string stats = sim().value("adau " + std::to_string(chip) + " stats");
    return stats.empty() ? 0 : std::stoull(stats.substr(stats.find(' ') + 1));
}

void PacedIoBoardCommand(benchmark::State &state) {
    if (!sim().ready() || BSPSPI_Init() != 1) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    daibrd::RecordingInputSink inputs;
    daibrd::FlexGpio gpio(daibrd::ioBoardLayout(eDAIBRD_Board_F), inputs);
    if (gpio.setDirection(5, true) != 0) {
        state.SkipWithError("direction command failed");
        return;
    }
    int on = 0;
    for (auto _ : state) {
        // The level flips on each pass, starting with 1, so no command repeats the level before
        // it.
        if (gpio.setOutput(5, on ^= 1) != 0)
            state.SkipWithError("output command failed");
    }
}
BENCHMARK(PacedIoBoardCommand)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void AdauDownloadBothChips(benchmark::State &state) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    if (!sim().ready() || bin == nullptr) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    uint64_t messages = 0;
    for (auto _ : state) {
        const uint64_t before = adauMessages(0) + adauMessages(1);
        if (adaudsp_setup(bin) != 0)
            state.SkipWithError("download failed");
        messages += adauMessages(0) + adauMessages(1) - before;
    }
    // Divided by the iterations and by 2, since the count covers both chips.
    state.counters["spi_messages_per_chip"] = double(messages) / double(state.iterations()) / 2.0;
    adaudsp_close();
}
BENCHMARK(AdauDownloadBothChips)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvex::bench::iterations(3));

void DefaultAudioSetup24Ports(benchmark::State &state) {
    if (!sim().ready() || BSPSPI_Init() != 1) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    // Static, so the handler keeps its state if the library calls this function again while it
    // settles the iteration count.
    static AUMAIN_Handler_t h{};
    h.daiBrd.hwBrdVersion = {eDAIBRD_Board_F, eDAIBRD_V1_0_0};
    AUMAIN_SelectTable(&h, eDAIBRD_Board_F);
    if (AUINPGPIO_Init(&h) != 0) {
        state.SkipWithError("expanders failed");
        return;
    }
    // Read after the expander set-up, which keeps those messages out of the count.
    const uint64_t before = boardMessages();
    for (auto _ : state) {
        if (AUMAIN_DefaultAudioSetup(&h, AUMAIN_audio_setup_default_F) != 0)
            state.SkipWithError("set-up failed");
    }
    state.counters["spi_messages"] = double(boardMessages() - before) / double(state.iterations());
}
BENCHMARK(DefaultAudioSetup24Ports)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
