// The periphery's costs: applying a 1,000-record snapshot to the simulated
// board (the "Apply snapshot done. Duration" figure), one main-loop USB
// round with 200 entries in /dev, and rewriting a 200-line chrony.conf.
#include "../tests/SystemTestSupport.hpp"

#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/snapshot.hpp"
#include "app/system_ops.hpp"
#include "app/time.hpp"
#include "app/usb.hpp"
#include "audioports/aumain.hpp"
#include "boardtest/SimBoard.hpp"
#include "bsp/bsp_spi.hpp"
#include "devio/DeviceIo.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <utilities/CommandRunner.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Built by the first bringUp and kept for the rest of the process, so repeated runs of the
// benchmark share one simulated board.
std::unique_ptr<boardtest::SimBoard> g_board;
// Points into g_board and does not own the simulation.
simtest::SimProcess *g_sim = nullptr;
DAIBRD_Handler_t g_ioBoard{};

// Brings the board and the settings up once. A later call only reports whether the board is ready,
// so a board that failed at first is not built again and the steps after the check are not
// repeated.
bool bringUp() {
    if (g_board)
        return g_board->ready();
    g_board = std::make_unique<boardtest::SimBoard>();
    g_sim = &g_board->sim();
    if (!g_board->ready())
        return false;
    // The handler's board type, the simulator's type and App_Hdlr.ioBoardType must agree; all
    // three say type 1, model F.
    g_ioBoard.hwBrdVersion.boardType = 1;
    g_sim->control("io set type 1");
    App_Hdlr.ioBoardType = eApp_ioBoard_F;
    App_Hdlr.pIoBoard = &g_ioBoard;
    app_makeIoBoard(g_ioBoard);
    settings_stateInit();
    properties_fillDefaults(&properties_settingsStore);
    prop_installCallbacks();
    prop_hwApply = true;
    settings_state = eSettings_valid;
    return true;
}

void BM_ApplySnapshot1000Records(benchmark::State &state) {
    if (!bringUp()) {
        state.SkipWithError("no simulated board");
        return;
    }
    // Two images are built so that passes can alternate between them and do not replay identical
    // values over and over.
    std::string records[2];
    for (int variant = 0; variant < 2; ++variant) {
        // The 1000 records go round the 32 zones, and the level moves one step per round. Zone 0
        // in image 0 gets -1000 at i = 0, -1100 at i = 32, down to -1700 at i = 224, then -1000
        // again. Image 1 is one step ahead and starts zone 0 at -1100. Successive records for one
        // zone in an image therefore always differ.
        for (int i = 0; i < 1000; ++i) {
            const uint8_t zone = uint8_t(i % 32);
            const prop_address_t a = systest::findAddress(eCmd_code_VOLUME, eCmd_channelType_ZONE, zone);
            records[variant] +=
                systest::wireRecord(eCmd_code_VOLUME, a, int16_t(-1000 - 100 * ((i / 32 + variant) % 8)));
        }
    }
    const std::string images[2] = {systest::snapshotFile(records[0]), systest::snapshotFile(records[1])};
    systest::StoreHooks hooks;
    int variant = 0;
    for (auto _ : state) {
        const std::string &image = images[variant];
        variant ^= 1;
        // A fresh context for each pass, so no message state carries over; its allocation and
        // clearing are part of the measured time.
        auto sd = std::make_unique<cmd_sendData_t>();
        prop_copySendData(nullptr, sd.get());
        // Held for the whole replay and released at the end of each pass.
        SettingsLock lock;
        const uint32_t r =
            snapshot_applyImage(hooks, reinterpret_cast<const uint8_t *>(image.data()), image.size(), 10, sd.get());
        if (r != 0) {
            state.SkipWithError("snapshot replay failed");
            return;
        }
    }
    state.counters["records"] = 1000;
}
// Wall-clock time is reported, so time spent waiting counts as well as the CPU time of this
// thread.
BENCHMARK(BM_ApplySnapshot1000Records)
    ->Iterations(orvex::bench::iterations(4))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_UsbRoundWith200DevEntries(benchmark::State &state) {
    systest::TempRoot root;
    // The stubs stand in for the process-wide command runner and system operations. They live on
    // this stack frame, so both pointers are set back to null before the function returns.
    orvex::CommandRunnerStub runner;
    app::SystemOpsStub ops;
    orvex::setCommandRunner(&runner);
    app::setSystemOps(&ops);
    usb_reset();
    // 197 tty entries and the three stick entries below make the 200.
    for (int i = 0; i < 197; ++i)
        root.write("/dev/tty" + std::to_string(i), "");
    for (const char *stick : {"sda", "sda1", "sdb"})
        root.write(std::string("/dev/") + stick, "");
    usb_mainLoopRound(); // the sticks are mounted once; the rounds measured only mark them present
    for (auto _ : state)
        usb_mainLoopRound();
    orvex::setCommandRunner(nullptr);
    app::setSystemOps(nullptr);
    usb_reset();
}
BENCHMARK(BM_UsbRoundWith200DevEntries)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Measures one rewrite of the file with a new server address, with commands and system operations
// going to stubs.
void BM_RewriteChronyConf200Lines(benchmark::State &state) {
    systest::TempRoot root;
    orvex::CommandRunnerStub runner;
    app::SystemOpsStub ops;
    orvex::setCommandRunner(&runner);
    app::setSystemOps(&ops);
    std::string conf;
    // Every twentieth line is a server line: i = 0, 20, up to 180 gives 10 of them among 190
    // comment lines.
    for (int i = 0; i < 200; ++i)
        conf += i % 20 == 0 ? "server 10.0.0." + std::to_string(i) + " iburst\n"
                            : "# comment line " + std::to_string(i) + " of the site configuration\n";
    root.write("/var/volatile/.keep", "");
    for (auto _ : state) {
        // The original text is put back before each pass, outside the measured time; otherwise
        // later passes would start from an already rewritten file.
        state.PauseTiming();
        root.write("/etc/chrony.conf", conf);
        state.ResumeTiming();
        // A failure leaves the loop with break, not return, so the stubs are still uninstalled
        // below.
        if (time_writeChronyConf("192.168.1.1") != 0) {
            state.SkipWithError("rewrite failed");
            break;
        }
    }
    orvex::setCommandRunner(nullptr);
    app::setSystemOps(nullptr);
}
BENCHMARK(BM_RewriteChronyConf200Lines)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
