// The publisher and the paging thread at work: one publisher pass with four
// streams, ten IPC subscribers and a multicast subscriber on each (the time
// spent under the settings mutex, and the CPU the thread takes at five
// passes a second), and one paging tick over 32 busy zones.
//
// The sends go to counting stand-ins: the figures are the publisher's own
// work, not the hub's or the network's.
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/live.hpp"
#include "app/meters.hpp"
#include "app/paging.hpp"
#include "app/settings_state.hpp"
#include "ipc/Message.hpp"
#include "properties/Defaults.hpp"
#include "properties/set/Callbacks.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

uint64_t g_ipcSends = 0, g_datagrams = 0;
uint32_t countIpc(const cmd_msg_t *, const ipc_msg_t *) {
    ++g_ipcSends;
    return 0;
}
uint32_t countDatagram(uint32_t, uint16_t, const uint8_t *, size_t) {
    ++g_datagrams;
    return 0;
}

std::vector<uint8_t> g_window(sharc::kWindowSize, 0);

void setUp() {
    static const bool once = [] {
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        prop_installCallbacks();
        prop_installLiveCallbacks();
        prop_hwApply = true;
        MCDATA_attach(g_window.data(), g_window.size());
        return true;
    }();
    (void)once;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_PublisherPass(benchmark::State &state) {
    setUp();
    prop_resetMeterStreams();
    App_Hdlr.app_running = true;
    prop_setMeterIpcSender(countIpc);
    prop_setMeterDatagramSender(countDatagram);
    for (uint32_t s = 0; s < 4; ++s)
        properties_settingsStore.device.subscriptionSettings[s] = {1, prop_meterGroup(s, 0xC0A80119), 0, 60};
    const uint32_t now = 0;
    for (prop_meterStream_t &stream : prop_meterStreams) {
        for (unsigned slot = 0; slot < PROP_METER_SLOTS; ++slot)
            stream.slots[slot] = {now, 1};
        stream.cellsInUse = 64;
    }
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned slot = 0; slot < PROP_METER_IPC_SLOTS; ++slot)
            std::memset(prop_meterReturnPaths[s][slot], int(slot + 1), PROP_METER_RETURN_PATH);
    for (unsigned i = 0; i < sharc::kLevelChannels; ++i) {
        const int32_t level = -int32_t(i) * 37;
        std::memcpy(g_window.data() + sharc::inputLevelOffset(i), &level, 4);
    }
    prop_publishStats_t stats;
    g_ipcSends = g_datagrams = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        // Keep every subscriber alive and every stream due.
        for (prop_meterStream_t &stream : prop_meterStreams)
            for (prop_meterSlot_t &slot : stream.slots)
                slot.lastRefresh = uint32_t(thrd_getMonotonicMs());
        prop_publishWork(&stats);
    }
    const double n = double(state.iterations());
    const double cpuPerPass = (cpuSeconds() - cpu0) / n;
    state.counters["ms_under_mutex"] = double(stats.lockedNs) / n / 1e6;
    state.counters["ipc_sends"] = double(g_ipcSends) / n;
    state.counters["datagrams"] = double(g_datagrams) / n;
    state.counters["vu_sets"] = double(stats.vuSets) / n;
    // The thread works on every second 100 ms pass: five passes a second.
    state.counters["cpu_percent_at_5_per_s"] = cpuPerPass * 5.0 * 100.0;
    prop_setMeterIpcSender(nullptr);
    prop_setMeterDatagramSender(nullptr);
}
BENCHMARK(BM_PublisherPass)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PagingTickOverBusyZones(benchmark::State &state) {
    setUp();
    paging_reset();
    paging_threadState_t thread;
    for (auto _ : state) {
        for (unsigned z = 0; z < PAGING_ZONES; ++z) {
            paging_zones[z].paging.mode = z % 2 ? ePaging_running : ePaging_requested;
            paging_zones[z].keepAliveTicks = z % 2 ? 1000000 : 0;
            paging_zones[z].requestTicks = z % 2 ? 0 : 1000000;
        }
        thread.pass = PAGING_PASSES_PER_TICK - 1; // the next pass ticks
        paging_threadPass(&thread);
    }
}
BENCHMARK(BM_PagingTickOverBusyZones)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
