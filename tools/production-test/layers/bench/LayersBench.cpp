// The production layers' bus traffic against vorn-sim: SPI messages per
// AUMAIN_Init on an F and a U board, per ADAU1466 bring-up and per full-screen
// fill, with the select, mode or speed violations the simulator saw, the
// pixel bytes of the fill and the wall time of each.
#include "../tests/TestBoard.hpp"
#include "front/lcd.hpp"
#include "prodlayers/adau.hpp"
#include "prodlayers/audio.hpp"
#include "prodlayers/front.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<simtest::SimProcess> g_sim;
std::string g_type;

// The simulator for a board type (F or U), started again when the type changes.
simtest::SimProcess *board(const std::string &type) {
    if (g_type != type || !g_sim) {
        g_sim.reset();
        g_sim = prodtest::startBoard({"--board-type", type, "--io-board-type", type == "F" ? "1" : "2"});
        g_type = type;
    }
    return g_sim && g_sim->ready() ? g_sim.get() : nullptr;
}

// "messages <n> violations <m>" -> n, m.
void spiStats(simtest::SimProcess &sim, double &messages, double &violations) {
    const std::string s = sim.value("spi stats");
    messages = std::strtod(s.c_str() + s.find("messages") + 9, nullptr);
    violations = std::strtod(s.c_str() + s.find("violations") + 11, nullptr);
}

// Runs one operation per iteration and reports its SPI messages and violations per run.
template <typename Op> void measureSpi(benchmark::State &state, simtest::SimProcess *sim, Op op) {
    if (sim == nullptr) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    double m0 = 0, v0 = 0, m1 = 0, v1 = 0;
    spiStats(*sim, m0, v0);
    for (auto _ : state)
        if (op() != 0)
            state.SkipWithError("operation failed");
    spiStats(*sim, m1, v1);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["spi_messages"] = (m1 - m0) / runs;
    state.counters["violations"] = v1 - v0;
}

void AumainInitF(benchmark::State &state) {
    auto h = std::make_unique<prod::AUMAIN_Handler_t>();
    measureSpi(state, board("F"), [&] { return prod::AUMAIN_Init(h.get()); });
}
BENCHMARK(AumainInitF)->Iterations(orvex::bench::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

void AumainInitU(benchmark::State &state) {
    auto h = std::make_unique<prod::AUMAIN_Handler_t>();
    measureSpi(state, board("U"), [&] { return prod::AUMAIN_Init(h.get()); });
}
BENCHMARK(AumainInitU)->Iterations(orvex::bench::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

void AdauDspInit(benchmark::State &state) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    struct_adaudsp_t dsp{};
    measureSpi(state, board("F"), [&] { return prod::adaudsp_init(&dsp, bin != nullptr ? bin : "."); });
}
BENCHMARK(AdauDspInit)->Iterations(orvex::bench::iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();

void FullScreenFill(benchmark::State &state) {
    simtest::SimProcess *sim = board("F");
    if (sim != nullptr)
        prod::front_init();
    uint16_t colour = 0;
    if (sim != nullptr)
        sim->control("lcd stats reset");
    measureSpi(state, sim, [&] {
        lcdFillRetangle(front_lcd(), 0, 0, 400, 240, colour += 0x0841);
        return 0;
    });
    if (sim != nullptr) {
        const std::string s = sim->value("lcd stats");
        const size_t at = s.find("pixel-bytes");
        if (at != std::string::npos)
            state.counters["pixel_bytes"] =
                std::strtod(s.c_str() + at + 12, nullptr) / static_cast<double>(state.iterations());
    }
    front_stopDial();
}
BENCHMARK(FullScreenFill)->Iterations(orvex::bench::iterations(10))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

ORVEX_BENCHMARK_MAIN();
