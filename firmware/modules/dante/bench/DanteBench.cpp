// Speed of the Dante link: framing a full packet both ways, the start-up
// exchange with all 64 Rx and 64 Tx channel queries against vorn-sim (goal:
// under 2 s), and the CPU time of the idle "Dante" thread (goal: under 1 %
// of one core).
#include "dante/testing/FakeNames.hpp"

#include "dante/DanteFrame.hpp"
#include "dante/DanteLink.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

// A transmit buffer holding a 1484-byte packet of random bytes.
dante_txBuffer_t &fullPacket() {
    static dante_txBuffer_t tx = [] {
        dante_txBuffer_t t{};
        std::mt19937 rng(1);
        for (int i = 0; i < DANTE_MAX_PACKET; ++i)
            t.packetArea()[i] = static_cast<uint8_t>(rng());
        return t;
    }();
    return tx;
}

void BM_EncodeFullPacket(benchmark::State &state) {
    uint8_t frame[DANTE_LINK_MAX_FRAME];
    for (auto _ : state) {
        const size_t n = dante_buildLinkFrame(&fullPacket(), DANTE_MAX_PACKET, frame, sizeof frame);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * DANTE_MAX_PACKET);
}
BENCHMARK(BM_EncodeFullPacket);

void BM_DecodeFullPacket(benchmark::State &state) {
    uint8_t frame[DANTE_LINK_MAX_FRAME];
    const size_t n = dante_buildLinkFrame(&fullPacket(), DANTE_MAX_PACKET, frame, sizeof frame);
    auto assembler = std::make_unique<dante_assembler_t>();
    uint8_t raw[DANTE_MAX_RAW];
    for (auto _ : state) {
        dante_asmReset(assembler.get());
        for (size_t i = 0; i < n; i += 4)
            dante_asmFeed(assembler.get(), frame + i, 4);
        dante_packetView_t packet{};
        benchmark::DoNotOptimize(dante_asmDecode(assembler.get(), raw, &packet));
    }
    state.SetBytesProcessed(state.iterations() * DANTE_MAX_PACKET);
}
BENCHMARK(BM_DecodeFullPacket);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The start-up exchange until ready, then one query per Rx and Tx channel.
void BM_StartupWith64Channels(benchmark::State &state) {
    for (auto _ : state) {
        gpio_closeAll();
        simtest::SimProcess sim;
        FakeNames names(64);
        const dante_config_t config{names};
        const auto t0 = std::chrono::steady_clock::now();
        const int result = dante_start(config);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (result != 0)
            state.SkipWithError("the start-up failed");
        dante_stop();
    }
}
BENCHMARK(BM_StartupWith64Channels)
    ->UseManualTime()
    ->Iterations(orvex::bench::iterations(3))
    ->Unit(benchmark::kMillisecond);

// How long the idle figures watch: 10 s, a short pass 1 s.
const std::chrono::seconds kIdleWindow =
    orvex::bench::pick<std::chrono::seconds>(std::chrono::seconds(10), std::chrono::seconds(1));

// CPU time of the process while only the idle "Dante" thread runs, over 10 s.
void BM_IdleThreadCpu(benchmark::State &state) {
    for (auto _ : state) {
        gpio_closeAll();
        simtest::SimProcess sim({"--dante-channels", "8"});
        FakeNames names(8);
        const dante_config_t config{names};
        if (dante_start(config) != 0)
            state.SkipWithError("the start-up failed");
        const double before = cpuSeconds();
        std::this_thread::sleep_for(kIdleWindow);
        const double used = cpuSeconds() - before;
        state.counters["cpu_percent_of_core"] = used / double(kIdleWindow.count()) * 100.0;
        dante_stop();
    }
}
BENCHMARK(BM_IdleThreadCpu)->Iterations(1)->Unit(benchmark::kSecond);

// For comparison: what a bare loop of 1 ms sleeps costs on this machine.
void BM_SleepLoopBaseline(benchmark::State &state) {
    for (auto _ : state) {
        const double before = cpuSeconds();
        const auto end = std::chrono::steady_clock::now() + kIdleWindow;
        while (std::chrono::steady_clock::now() < end) {
            timespec ts{0, 1000000};
            nanosleep(&ts, nullptr);
        }
        state.counters["cpu_percent_of_core"] = (cpuSeconds() - before) / double(kIdleWindow.count()) * 100.0;
    }
}
BENCHMARK(BM_SleepLoopBaseline)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
