// Speed of the test application's settings file and defaults beside the
// device's (app_settings_bench: BM_SettingsImage, mutex_held_ms of
// BM_SettingsSaveWithBackup; properties_vorn_f_replay_bench: BM_ReplaySettings,
// BM_SetAllDefault): the image, the save with its syncs and the time it holds
// the image mutex, the restore walk without hardware, the defaults pass, and
// one linked VOLUME with the link index against the table's linear scan.
//
// Built once per board: properties_hwtest_replay_bench (model F) and
// properties_hwtest_replay_bench_u (model U). With --per-record a build only
// prints its save, restore walk and defaults pass per record (median of
// several runs); the model-U build runs the model-F one that way after its
// own benchmarks and prints both figures with the goal beside them (model U
// within 1.1 times model F per record). With --per-record-sim the same
// operations run with the build's writers installed against vorn-sim (its own
// board: model U a model-U main board with a type-2 I/O board), the cores
// running the test firmware, and the whole restore (walk and apply-all) beside
// them; the model-U build prints those figures beside model F's as well.
#include <testapp/taudio_writers.hpp>
#include <testapp/tio_gpio.hpp>
#include <testapp/tprop_links.hpp>
#include <testapp/tprop_model.hpp>
#include <testapp/tprop_setAt.hpp>
#include <testapp/tset_defaults.hpp>
#include <testapp/tset_file.hpp>
#include <testapp/tsharc_window.hpp>

#include <audioports/aumain.hpp>
#include <bsp/bsp_spi.hpp>
#include <sharc/SharcCore.hpp>
#include <simtest/SimProcess.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/testing/BenchMain.hpp>
#include <utilities/testing/BenchPass.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
    uint32_t failed = 0;
    for (auto _ : state) {
        std::lock_guard lock(tprop_settings.mutex);
        failed |= tset_replay(reinterpret_cast<const uint8_t *>(image.data()), image.size());
    }
    if (failed != 0)
        state.SkipWithError("replay failed");
    state.counters["records"] = tprop_propertyCount();
}
BENCHMARK(BM_HwtestReplaySettings)->Unit(benchmark::kMillisecond);

void BM_HwtestSetAllDefaults(benchmark::State &state) {
    Root root;
    uint32_t failed = 0;
    for (auto _ : state)
        failed |= tprop_setAllDefaults(&tprop_settings.store, 50, 0, nullptr);
    if (failed != 0)
        state.SkipWithError("a default was refused");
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
    uint32_t failed = 0;
    for (auto _ : state) {
        v = int16_t(v == -9000 ? -100 : v - 100);
        failed |= tprop_setVolumeAt(address, &v, &store, 50, 0, nullptr);
    }
    if (failed != 0)
        state.SkipWithError("a VOLUME was refused");
    else if (store.zone[31].volume != v)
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

// ---- Per record, for the comparison of the two builds ----

struct PerRecord {
    double save = 0;
    double replay = 0;
    double defaults = 0;
    double restore = 0; // against the simulator only: the walk and the apply-all
};

// The median of runs of one operation, in nanoseconds per record.
double medianPerRecordNs(int runs, const std::function<void()> &operation) {
    if (runs <= 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        operation();
        ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()));
    }
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2] / double(tprop_propertyCount());
}

PerRecord measurePerRecord() {
    Root root;
    PerRecord p;
    // The save's records (the image it writes); its syncs cost the same for
    // any number of records and are in BM_HwtestSettingsSave.
    const int runs = orvex::bench::pick(25, 1);
    p.save = medianPerRecordNs(runs, [] { benchmark::DoNotOptimize(tset_image()); });
    const std::string image = tset_image();
    uint32_t failed = 0;
    p.replay = medianPerRecordNs(runs, [&] {
        std::lock_guard lock(tprop_settings.mutex);
        failed |= tset_replay(reinterpret_cast<const uint8_t *>(image.data()), image.size());
    });
    p.defaults =
        medianPerRecordNs(runs, [&] { failed |= tprop_setAllDefaults(&tprop_settings.store, 50, 0, nullptr); });
    // A run that failed has no figures.
    return failed == 0 ? p : PerRecord{};
}

// The board this build runs on, simulated: vorn-sim with its main board and
// I/O board, the cores started with the test firmware and the window mapped,
// the board's audio ports and the build's writers installed (no save
// scheduled). ok() once everything answered.
class SimulatedBoard {
public:
    SimulatedBoard()
        : sim_(TPROP_MODEL_IS_U ? std::vector<std::string>{"--board-type", "U", "--io-board-type", "2"}
                                : std::vector<std::string>{}) {
        const char *binDir = std::getenv("ORVEX_BIN_DIR");
        if (!sim_.ready() || binDir == nullptr || BSPSPI_Init() != 1 || tsharc_mapWindow() != 0)
            return;
        for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
            auto core = sharc_createCore(i, sharc::kCoreCount, binDir);
            if (sharc_startCore(&core) != 0)
                return;
        }
        for (int i = 0; i < 300 && sim_.control("sharc-layout") != "ok test"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (sim_.control("sharc-layout") != "ok test")
            return;
        AUMAIN_Handler = AUMAIN_Handler_t{};
        AUMAIN_Handler.daiBrd.hwBrdVersion = {TPROP_IO_BOARD_TYPE, 1};
        AUMAIN_SelectTable(&AUMAIN_Handler, TPROP_IO_BOARD_TYPE);
        if (AUINPGPIO_Init(&AUMAIN_Handler) != 0)
            return;
        tio_setBoardType(TPROP_IO_BOARD_TYPE);
        tprop_fillDefaults(&tprop_settings.store);
        taudio_installWriters(nullptr);
        ok_ = true;
    }
    ~SimulatedBoard() {
        tprop_installHardware(nullptr);
        tsharc_detach();
        BSPSPI_DeInit();
    }
    SimulatedBoard(const SimulatedBoard &) = delete;
    SimulatedBoard &operator=(const SimulatedBoard &) = delete;
    bool ok() const { return ok_; }
    const std::string &root() const { return sim_.root(); }

private:
    simtest::SimProcess sim_;
    bool ok_ = false;
};

// The replay and the defaults pass with the writers reaching the simulated
// board, and a whole restore of the default settings file; the save writes
// no hardware and is the null-hardware figure. 0 when the board did not come up.
PerRecord measurePerRecordOnSimulator() {
    PerRecord p;
    SimulatedBoard board;
    if (!board.ok())
        return p;
    const std::string image = tset_image();
    const std::string file = board.root() + "/saved-defaults.bin";
    std::ofstream(file, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    // A restore that does not reach every writer cleanly has no figure.
    if (tset_restore(file.c_str()) != 0)
        return p;
    const int kRuns = orvex::bench::pick(3, 1);
    p.save = medianPerRecordNs(kRuns, [] { benchmark::DoNotOptimize(tset_image()); });
    p.replay = medianPerRecordNs(kRuns, [&] {
        std::lock_guard lock(tprop_settings.mutex);
        (void)tset_replay(reinterpret_cast<const uint8_t *>(image.data()), image.size());
    });
    p.defaults = medianPerRecordNs(kRuns, [] { (void)tprop_setAllDefaults(&tprop_settings.store, 50, 0, nullptr); });
    p.restore = medianPerRecordNs(kRuns, [&] { (void)tset_restore(file.c_str()); });
    return p;
}

void printPerRecord(const PerRecord &p) {
    std::printf("save %.1f\nreplay %.1f\ndefaults %.1f\nrestore %.1f\n", p.save, p.replay, p.defaults, p.restore);
}

// The figures of a build's per-record run (option --per-record or
// --per-record-sim); false when the run failed or gave a figure of 0.
bool perRecordOf(const std::string &program, const char *option, PerRecord &out) {
    const orvex::CommandResult r = orvex::CommandRunner().run({program, option});
    if (r.status != 0)
        return false;
    std::istringstream in(r.output);
    std::string name;
    double value = 0;
    while (in >> name >> value) {
        double *slot = name == "save"       ? &out.save
                       : name == "replay"   ? &out.replay
                       : name == "defaults" ? &out.defaults
                       : name == "restore"  ? &out.restore
                                            : nullptr;
        if (slot != nullptr)
            *slot = value;
    }
    const bool simulated = std::strcmp(option, "--per-record-sim") == 0;
    return out.save > 0 && out.replay > 0 && out.defaults > 0 && (!simulated || out.restore > 0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds of the model-F build then this one, each a process of its own
// taken in turn (a shared machine's load moves between rounds); each figure
// the median of its rounds. Five rounds without hardware, three against the
// simulator (a restore there takes seconds); a short pass makes one. False
// when a round gave no figures.
bool compareWithModelF(const char *self, const char *option) {
    const bool simulated = std::strcmp(option, "--per-record-sim") == 0;
    std::string dir(self);
    dir = dir.find('/') == std::string::npos ? std::string(".") : dir.substr(0, dir.rfind('/'));
    const int kRounds = orvex::bench::pick(simulated ? 3 : 5, 1);
    std::vector<PerRecord> fs(kRounds);
    std::vector<PerRecord> us(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        if (!perRecordOf(dir + "/properties_hwtest_replay_bench", option, fs[round]) ||
            !perRecordOf("/proc/self/exe", option, us[round])) {
            std::printf("model U beside model F%s: the per-record figures could not be taken\n",
                        simulated ? " against the simulator" : "");
            return false;
        }
    }
    const auto med = [](const std::vector<PerRecord> &p, double PerRecord::*field) {
        std::vector<double> v;
        for (const PerRecord &r : p)
            v.push_back(r.*field);
        return median(v);
    };
    std::printf("\n%-14s %10s %8s %6s  goal%s\n", "per record, ns", "model F", "model U", "ratio",
                simulated ? " (writers against the simulator)" : " (no hardware)");
    const struct {
        const char *name;
        double PerRecord::*field;
    } rows[] = {{"save (image)", &PerRecord::save},
                {"restore walk", &PerRecord::replay},
                {"defaults pass", &PerRecord::defaults},
                {"whole restore", &PerRecord::restore}};
    for (const auto &row : rows) {
        if (!simulated && row.field == &PerRecord::restore)
            continue;
        const double f = med(fs, row.field);
        const double u = med(us, row.field);
        const double ratio = u / f;
        std::printf("%-14s %10.1f %8.1f %6.2f  at most 1.10: %s\n", row.name, f, u, ratio,
                    ratio <= 1.1 ? "met" : "NOT met");
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--per-record") == 0) {
        printPerRecord(measurePerRecord());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--per-record-sim") == 0) {
        printPerRecord(measurePerRecordOnSimulator());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = orvex::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (TPROP_MODEL_IS_U) {
        if (!compareWithModelF(argv[0], "--per-record"))
            status = 1;
        if (!compareWithModelF(argv[0], "--per-record-sim"))
            status = 1;
    }
    return status;
}
