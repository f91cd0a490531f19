// The settings file of a default store: the save with the backup copy (both
// files synced to the disk; goal under 50 ms), the time the save holds the
// settings mutex (goal at most 5 ms: only the image is built under it) and
// the restore of the file.
#include "app/settings.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <properties/Defaults.hpp>
#include <properties/PropertyStore.hpp>
#include <properties/set/Callbacks.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A private root on the disk (/var/tmp: not a memory file system), so the
// syncs of the save reach a real device.
struct Root {
    Root() {
        const char *base = std::filesystem::is_directory("/var/tmp") ? "/var/tmp" : "/tmp";
        std::string tmpl = std::string(base) + "/settings-bench-XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        ::setenv("ORVEX_ROOT", dir.c_str(), 1);
        std::filesystem::create_directories(dir + "/mnt/settings");
        settings_stateInit();
        properties_fillDefaults(&properties_settingsStore);
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        ::unsetenv("ORVEX_ROOT");
    }
    std::string dir;
};

void BM_SettingsSaveWithBackup(benchmark::State &state) {
    Root root;
    double heldUs = 0;
    double worstHeldUs = 0;
    for (auto _ : state) {
        if (settings_save(true) != 0) {
            state.SkipWithError("save failed");
            return;
        }
        const settings_saveStats_t s = settings_lastSaveStats();
        heldUs += s.mutexHeldUs;
        worstHeldUs = std::max(worstHeldUs, double(s.mutexHeldUs));
    }
    const settings_fileCheck_t check = settings_checkFile(settings_savPath());
    state.counters["records"] = double(check.records);
    state.counters["file_bytes"] = double(check.size);
    state.counters["mutex_held_ms"] = heldUs / 1000.0 / double(state.iterations());
    state.counters["mutex_held_worst_ms"] = worstHeldUs / 1000.0;
}
BENCHMARK(BM_SettingsSaveWithBackup)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the save does under the settings mutex: the image of the store.
void BM_SettingsImage(benchmark::State &state) {
    Root root;
    for (auto _ : state) {
        SettingsLock lock;
        benchmark::DoNotOptimize(settings_image());
    }
}
BENCHMARK(BM_SettingsImage)->Unit(benchmark::kMillisecond);

void BM_SettingsRestore(benchmark::State &state) {
    Root root;
    if (settings_save(false) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    const std::string path = settings_savPath();
    prop_hwApply = false;
    for (auto _ : state) {
        if (settings_restore(path.c_str()) != 0) {
            state.SkipWithError("restore failed");
            return;
        }
    }
    prop_hwApply = true;
    state.counters["records"] = double(settings_checkFile(path).records);
}
BENCHMARK(BM_SettingsRestore)->Unit(benchmark::kMillisecond);

} // namespace
ORVEX_BENCHMARK_MAIN();
