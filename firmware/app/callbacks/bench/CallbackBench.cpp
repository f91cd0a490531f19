// Property callbacks against the real vorn-sim: one VOLUME SET through the
// SET path to the simulated DSP, one MIXER SET with its route echo, and the
// settings refresh of a default store with its mailbox exchanges and
// I/O-board commands.
#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/settings_state.hpp"
#include "audioports/aumain.hpp"
#include "boardtest/SimBoard.hpp"
#include "bsp/bsp_spi.hpp"
#include "devio/DeviceIo.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/Model.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <command/cmd_helpers.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// One simulated board serves all benchmarks of the run: the first bringUp makes it, and g_sim
// points into it, so it must stay alive as long as g_sim is used.
std::unique_ptr<boardtest::SimBoard> g_board;
simtest::SimProcess *g_sim = nullptr;
DAIBRD_Handler_t g_ioBoard{};

// Later calls stop at the first test and only report whether the board is ready, so a failed first
// start is not tried again and each benchmark skips itself with an error.
bool bringUp() {
    if (g_board)
        return g_board->ready();
#ifdef BENCH_MODEL_U
    g_board = std::make_unique<boardtest::SimBoard>(boardtest::simBoardU());
    constexpr uint8_t kIoBoard = 2;
#else
    g_board = std::make_unique<boardtest::SimBoard>();
    constexpr uint8_t kIoBoard = 1;
#endif
    g_sim = &g_board->sim();
    if (!g_board->ready())
        return false;
    // The same board type goes to the handler, the simulator and App_Hdlr before the channels are
    // made, because app_makeIoBoard picks the layout from the handler's type.
    g_ioBoard.hwBrdVersion.boardType = kIoBoard;
    g_sim->control("io set type " + std::to_string(kIoBoard));
    App_Hdlr.ioBoardType = kIoBoard;
    daibrd::IoBoard &io = app_makeIoBoard(g_ioBoard);
    if (io.layout().fixedDirection)
        io.initPins();
    settings_stateInit();
    properties_fillDefaults(&properties_settingsStore);
    prop_installCallbacks();
    // Comes last: while this is false a callback only copies its value, so the benchmarks would
    // measure no hardware work.
    prop_hwApply = true;
    return true;
}

// Runs one value through the SET path as a request would: the value is written into a command
// record by its model type, the send data is opened on the store, and the request handler does the
// rest. Returns the handler's result, 0 when the value was accepted.
template <typename T> uint32_t setValue(uint16_t code, prop_address_t a, const T &value) {
    cmd_record_t record{};
    cmd_recordInit(&record, a, cmd_code_e(code));
    properties_writeValue(&record, *prop::findValueType(properties_model(), code), &value);
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    sd.updData.cfg.reserve = 4;
    cmd_msgBegin(&sd, &properties_settingsStore);
    // The request head repeats the record big-endian: address in bytes 0 to 3, code in 4 and 5,
    // parameter length in 6 and 7.
    cmd_putBe32(sd.updData.requestHead, record.address);
    cmd_putBe16(sd.updData.requestHead + 4, record.code);
    cmd_putBe16(sd.updData.requestHead + 6, record.paramListLen);
    const uint32_t r = properties_handleSetRequest(&record, &properties_settingsStore, 0, 49, &sd);
    // Closes what cmd_msgBegin opened, also after a failed request, which is why the result is
    // held in r first.
    properties_sendDataEnd(&sd);
    return r;
}

// Mailbox exchanges the simulated cores answered so far (sets + gets).
long long exchanges() {
    std::istringstream in(g_sim->value("sharc-stats"));
    std::string word;
    // The reply is read as word, number, word, number; a count that cannot be read stays 0.
    long long sets = 0, gets = 0;
    in >> word >> sets >> word >> gets;
    return sets + gets;
}

// Counts the entries of the simulator's log by their separators: "a; b; c" holds two, which gives
// 3. An empty log needs its own test, as it would otherwise count as 1.
long long ioCommands() {
    const std::string log = g_sim->value("io log");
    if (log.empty())
        return 0;
    long long n = 1;
    for (size_t at = log.find("; "); at != std::string::npos; at = log.find("; ", at + 2))
        ++n;
    return n;
}

// Packs the four address bytes, group highest: addr(0x20, 12, 0, 0) is 0x200C0000.
prop_address_t addr(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t index) {
    return uint32_t(group) << 24 | uint32_t(member) << 16 | uint32_t(memberIndex) << 8 | index;
}

void BM_VolumeSet(benchmark::State &state) {
    if (!bringUp()) {
        state.SkipWithError("no simulated board");
        return;
    }
    settings_state = eSettings_valid;
    const prop_address_t zone0 = addr(0x20, 12, 0, 0);
    int16_t v = -1000;
    for (auto _ : state) {
        // Alternates between -1100 and -1000, beginning with -1100, so that no SET repeats the
        // value of the one before.
        v = v == -1000 ? -1100 : -1000;
        if (setValue<int16_t>(6001, zone0, v) != 0) {
            state.SkipWithError("VOLUME SET failed");
            return;
        }
    }
}
BENCHMARK(BM_VolumeSet)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MixerSetWithRouteEcho(benchmark::State &state) {
    if (!bringUp()) {
        state.SkipWithError("no simulated board");
        return;
    }
    settings_state = eSettings_valid;
    const prop_address_t mixer = addr(0x20, 32, 0, 1);
    int source = 0;
    for (auto _ : state) {
        prop_mixer_t m{};
        for (auto &g : m.gains)
            g = -9000;
        // One source at 0 among fifteen at -9000, moving on by one each round and wrapping after
        // 15, so each SET names a different source than the last.
        m.gains[source] = 0;
        m.count = 16;
        source = (source + 1) % 16;
        if (setValue(5000, mixer, m) != 0) {
            state.SkipWithError("MIXER SET failed");
            return;
        }
    }
}
BENCHMARK(BM_MixerSetWithRouteEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RefreshDefaultStore(benchmark::State &state) {
    if (!bringUp()) {
        state.SkipWithError("no simulated board");
        return;
    }
    long long mailbox = 0, io = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The defaults, the state and the log are reset with the timer stopped, so each round
        // refreshes the same store and only settings_refresh is timed.
        properties_fillDefaults(&properties_settingsStore);
        settings_state = eSettings_refreshing;
        g_sim->control("io log clear");
        // The mailbox counts keep running across rounds, so the difference is taken; the I/O log
        // was just cleared and is counted whole.
        const long long before = exchanges();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const uint32_t r = settings_refresh();
        // The loop keeps its own sum of seconds because ms_per_exchange is worked out from it
        // below.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        mailbox += exchanges() - before;
        io += ioCommands();
        // Timing runs again before the error: the library allows no resume after one.
        state.ResumeTiming();
        if (r != 0) {
            state.SkipWithError("refresh failed");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["mailbox_exchanges"] = double(mailbox) / n;
    // With 500 ms, 20 I/O commands and 130 exchanges per round this gives (500 - 240) / 130 = 2
    // ms.
    state.counters["io_commands"] = double(io) / n;
    // Time left after the I/O board's own 12 ms pacing, per mailbox exchange.
    state.counters["ms_per_exchange"] = (seconds / n * 1000.0 - 12.0 * double(io) / n) / (double(mailbox) / n);
}
BENCHMARK(BM_RefreshDefaultStore)
    ->Iterations(orvex::bench::iterations(2))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
