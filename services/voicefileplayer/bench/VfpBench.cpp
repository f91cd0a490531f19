// The save of the whole settings file (105 records) and one SET of a full
// VOICE_FILE_EVENT (50-character name, 255-character path).
#include "utilities/testing/BenchMain.hpp"
#include "voicefileplayer/Properties.hpp"
#include "voicefileplayer/Requests.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// Times two operations on the shared vfp::state().store; each benchmark calls setDefaults first,
// so neither starts from values the other left behind.
void BM_SaveSettings(benchmark::State &st) {
    char dir[] = "/tmp/vfp-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        st.SkipWithError("no temporary folder");
        return;
    }
    setenv("ORVEX_ROOT", dir, 1);
    vfp::setDefaults(vfp::state().store);
    for (auto _ : st) {
        if (vfp_saveSettings() != 0) {
            st.SkipWithError("save failed");
            break;
        }
    }
    // Reached after a failed save too, since that only breaks out of the loop.
    std::filesystem::remove_all(dir);
    unsetenv("ORVEX_ROOT");
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

void BM_SetFullEvent(benchmark::State &st) {
    vfp::setDefaults(vfp::state().store);
    vfp::VoiceFileEvent e = vfp::defaultEvent(7);
    // Each memset stops one byte short of its array (51 and 256 bytes), leaving the last byte as
    // defaultEvent set it.
    std::memset(e.eventName, 'n', 50);
    std::memset(e.filePath, 'p', 255);
    auto rec = std::make_unique<cmd_record_t>();
    prop::writeAnswer(*vfp::findProperty(eCmd_code_VOICE_FILE_EVENT)->type, rec.get(), vfp::kVoiceFileBase + 7, &e);
    // Wraps from 255 to 0, yet neighbouring priorities still differ: 99 is followed by 0, and 55
    // (from 255) by 0.
    uint8_t flip = 0;
    // Gathers the results of all passes by OR, so one refusal stays visible after the loop.
    uint32_t failed = 0;
    for (auto _ : st) {
        // A changed priority each time, so the value is stored and published.
        rec->paramList[5 + 55 + 260 + 5 + 4] = ++flip % 100;
        cmd_sendData_t sd;
        vfp::beginOwnChange(sd, true);
        failed |= properties_handleSetRequest(rec.get(), false, 10, &sd);
        vfp::requests().endUpdate(&sd);
    }
    if (failed != 0)
        st.SkipWithError("the SET was refused");
}
BENCHMARK(BM_SetFullEvent);

} // namespace

ORVEX_BENCHMARK_MAIN();
