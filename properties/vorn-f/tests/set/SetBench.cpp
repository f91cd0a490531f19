// Cost of the SET side: a VOLUME with and without an enabled link, a full
// MIXER, and the DEFAULT of every property with recording callbacks.

#include "Recorders.hpp"
#include "SetRequest.hpp"

#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// Measures SET requests and the default walk on a store filled with defaults, with recorders in
// place of hardware. Bench owns the store and installs the callbacks on construction and clears
// them on destruction. Its set serves one record through serveSetRequest, and the benchmark loops
// collect the results and report an error after timing.
struct Bench {
    std::unique_ptr<prop_settings_t> store = std::make_unique<prop_settings_t>();
    Bench() {
        properties_fillDefaults(store.get());
        installRecorders();
    }
    ~Bench() { prop_callbacks = prop_callbacks_t{}; }

    // The list must fit the record's paramList, as it is copied without a check. Clearing the
    // recorded calls keeps them from piling up over the iterations.
    uint32_t set(prop_address_t address, uint16_t code, const uint8_t *list, uint16_t len) {
        cmd_record_t record{};
        record.address = address;
        record.code = code;
        record.paramListLen = len;
        std::memcpy(record.paramList, list, len);
        const uint32_t r = serveSetRequest(&record, store.get(), 0, 40);
        Recorder::calls.clear();
        return r;
    }
};

void volume(benchmark::State &state, bool linked) {
    Bench b;
    const prop_address_t zone0 = prop_addressMake(0x20, 12, 0, 0);
    if (linked) {
        // Two parameters of operation, tag, 16-bit length and data: tag 1 enables the link, tag 2
        // names zone 1, the partner of zone 0.
        const uint8_t link[] = {0, 1, 0, 1, 1, 0, 2, 0, 4, 0x20, 12, 0, 1};
        if (b.set(zone0, 10005, link, sizeof link) != 0) {
            state.SkipWithError("link not enabled");
        }
    }
    uint8_t list[] = {0, 1, 0, 2, 0xFC, 0x18}; // -1000
    int16_t v = -1000;
    uint32_t failed = 0;
    for (auto _ : state) {
        // The value alternates because repeating the stored one would skip the callback and time a
        // shorter path. The first SET sends -2000.
        v = v == -1000 ? -2000 : -1000;
        list[4] = uint8_t(uint16_t(v) >> 8);
        list[5] = uint8_t(v);
        failed |= b.set(zone0, 6001, list, sizeof list);
    }
    if (failed != 0)
        state.SkipWithError("a VOLUME SET was refused");
}

void BM_SetVolume(benchmark::State &state) {
    volume(state, false);
}
void BM_SetVolumeLinked(benchmark::State &state) {
    volume(state, true);
}

void BM_SetFullMixer(benchmark::State &state) {
    Bench b;
    // The header announces 32 bytes, which are 16 gains of two bytes each.
    uint8_t list[4 + 32] = {0, 1, 0, 32};
    int16_t g = 0;
    uint32_t failed = 0;
    for (auto _ : state) {
        g = int16_t(g == 0 ? -100 : 0);
        for (int i = 0; i < 16; ++i) {
            // Gains stay on the step of 100, from 0 down to -1600.
            const int16_t v = int16_t(g - 100 * i);
            list[4 + 2 * i] = uint8_t(uint16_t(v) >> 8);
            list[5 + 2 * i] = uint8_t(v);
        }
        failed |= b.set(prop_addressMake(0x20, 32, 0, 3), 5000, list, sizeof list);
    }
    if (failed != 0)
        state.SkipWithError("a MIXER SET was refused");
}

void BM_SetAllDefault(benchmark::State &state) {
    Bench b;
    size_t calls = 0;
    uint32_t failed = 0;
    for (auto _ : state) {
        cmd_sendData_t sd = requestSendData(1); // every default reaches its callback
        failed |= properties_setAllDefault(b.store.get(), 50, &sd);
        // Read before the clear, so the counter shows the calls of one walk, the last.
        calls = Recorder::calls.size();
        Recorder::calls.clear();
    }
    if (failed != 0)
        state.SkipWithError("a default was refused");
    state.counters["callbacks"] = double(calls);
}

BENCHMARK(BM_SetVolume);
BENCHMARK(BM_SetVolumeLinked);
BENCHMARK(BM_SetFullMixer);
BENCHMARK(BM_SetAllDefault)->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
