// Speed of the test application's settings file and defaults beside the
// device's (app_settings_bench: BM_SettingsImage, mutex_held_ms of
// BM_SettingsSaveWithBackup; properties_vorn_f_replay_bench: BM_ReplaySettings,
// BM_SetAllDefault): the image, the save with its syncs and the time it holds
// the image mutex, the restore walk without hardware, the defaults pass, and
// one linked VOLUME with the link index against the table's linear scan.
#include <testapp/tprop_links.hpp>
#include <testapp/tprop_model.hpp>
#include <testapp/tprop_setAt.hpp>
#include <testapp/tset_defaults.hpp>
#include <testapp/tset_file.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// A private root on the disk (/var/tmp: not a memory file system), so the
// syncs of the save reach a real device.
struct Root {
    Root() {
        const char *base = std::filesystem::is_directory("/var/tmp") ? "/var/tmp" : "/tmp";
        std::string tmpl = std::string(base) + "/hwtest-settings-bench-XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        ::setenv("ORVEX_ROOT", dir.c_str(), 1);
        std::filesystem::create_directories(dir + "/mnt/settings");
        tprop_fillDefaults(&tprop_settings.store);
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        ::unsetenv("ORVEX_ROOT");
    }
    std::string dir;
};

void BM_HwtestSettingsImage(benchmark::State &state) {
    Root root;
    for (auto _ : state)
        benchmark::DoNotOptimize(tset_image());
}
BENCHMARK(BM_HwtestSettingsImage)->Unit(benchmark::kMillisecond);

void BM_HwtestSettingsSave(benchmark::State &state) {
    Root root;
    double heldUs = 0;
    double worstUs = 0;
    for (auto _ : state) {
        if (tset_save() != 0) {
            state.SkipWithError("save failed");
            return;
        }
        heldUs += tset_lastSaveHeldUs();
        worstUs = std::max(worstUs, double(tset_lastSaveHeldUs()));
    }
    state.counters["mutex_held_ms"] = heldUs / 1000.0 / double(state.iterations());
    state.counters["mutex_held_worst_ms"] = worstUs / 1000.0;
}
BENCHMARK(BM_HwtestSettingsSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The restore's walk over the default image, no hardware-apply table.
void BM_HwtestReplaySettings(benchmark::State &state) {
    Root root;
    const std::string image = tset_image();
    for (auto _ : state) {
        std::lock_guard lock(tprop_settings.mutex);
        benchmark::DoNotOptimize(tset_replay(reinterpret_cast<const uint8_t *>(image.data()), image.size()));
    }
    state.counters["records"] = 8397;
}
BENCHMARK(BM_HwtestReplaySettings)->Unit(benchmark::kMillisecond);

void BM_HwtestSetAllDefaults(benchmark::State &state) {
    Root root;
    for (auto _ : state)
        benchmark::DoNotOptimize(tprop_setAllDefaults(&tprop_settings.store, 50, 0, nullptr));
}
BENCHMARK(BM_HwtestSetAllDefaults)->Unit(benchmark::kMillisecond);

// One VOLUME of the last linked zone pair, set strictly and copied to its partner.
void BM_HwtestLinkedVolume(benchmark::State &state) {
    Root root;
    tprop_store_t &store = tprop_settings.store;
    store.zone[30].volumeLink = {1, {prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 31)}, 1};
    store.zone[31].volumeLink = {1, {prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 30)}, 1};
    const uint32_t address = prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 30);
    int16_t v = -100;
    for (auto _ : state) {
        v = int16_t(v == -9000 ? -100 : v - 100);
        benchmark::DoNotOptimize(tprop_setVolumeAt(address, &v, &store, 50, 0, nullptr));
    }
    if (store.zone[31].volume != v)
        state.SkipWithError("the partner did not follow");
}
BENCHMARK(BM_HwtestLinkedVolume);

// The two lookups of that copy (the source's slot, the partner's row) by the
// index and by scanning the table as a linear search does.
void BM_HwtestLinkLookupIndex(benchmark::State &state) {
    const uint32_t address = prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 30);
    const uint32_t partner = prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 31);
    for (auto _ : state) {
        prop_linkPos_t pos{};
        benchmark::DoNotOptimize(tprop_linkIndex().findEntry(address, eCmd_code_VOLUME, &pos));
        benchmark::DoNotOptimize(tprop_linkIndex().findOwner(partner));
    }
}
BENCHMARK(BM_HwtestLinkLookupIndex);

void BM_HwtestLinkLookupScan(benchmark::State &state) {
    const uint32_t address = prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 30);
    const uint32_t partner = prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 31);
    for (auto _ : state) {
        prop_linkPos_t pos{};
        benchmark::DoNotOptimize(tprop_findLinkScan(address, eCmd_code_VOLUME, &pos));
        const auto row = std::find_if(tprop_linkTable.begin(), tprop_linkTable.end(),
                                      [&](const tprop_linkRow_t &r) { return r.owner == partner; });
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_HwtestLinkLookupScan);

} // namespace

BENCHMARK_MAIN();
