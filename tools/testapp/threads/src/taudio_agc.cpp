// "Agc": carries the gain the DSP's automatic gain control computes for each
// analog input over to the input's volume chip.
#include "testapp/tthreads.hpp"

#include "audioports/aumain.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "testapp/tsharc_window.hpp"
#include "tthreads_loop.hpp"

#include <cmath>

namespace {

namespace tf = sharc::testfw;

constexpr uint32_t kActEveryMs = 10;
constexpr uint32_t kMinWakeUs = 500;
constexpr float kMinStepDb = 0.5f;
constexpr float kChipOffsetDb = 10.0f;

const AUMAIN_PortTable_t &portTable() {
    const AUMAIN_PortTable_t *table = AUMAIN_boardTable(tapp_context().ioBoardType);
    return table != nullptr ? *table : AUMAIN_chan_to_dev_F;
}

// The volume chip of an analog input to dB: 0; 3 for a chip that is not
// fitted; 7 for a bad chip number, a chip handle the board's start-up has not
// numbered (AUMAIN_SelectTable), or a failed write.
int setPortVolume(const AUMAIN_VolEntry_t &entry, const AUMAIN_PortTable_t &table, float dB) {
    if (entry.chip > 3)
        return 7;
    if (table.volPresent[entry.chip] == 0)
        return 3;
    AUVOL_Handler_t &chip = AUMAIN_Handler.vol[entry.chip];
    if (chip.device != entry.chip)
        return 7;
    return AUVOL_SetVolume_dB(&chip, entry.chan, dB) == 0 ? 0 : 7;
}

} // namespace

unsigned taudio_agcPass(taudio_agcState_t &state) {
    const sharc::Window *window = tsharc_window();
    if (window == nullptr)
        return 0;
    const uint32_t now = tthreads::nowMs();
    if (state.acted && now - state.lastActMs < kActEveryMs)
        return 0;
    state.acted = true;
    state.lastActMs = now;

    const AUMAIN_PortTable_t &table = portTable();
    unsigned writes = 0;
    for (unsigned input = 0; input < tf::agc::kInputs; ++input) {
        const std::size_t record = tf::agcOffset(input);
        if (window->load(record + tf::agc::kActive1) == 0 || window->load(record + tf::agc::kActive2) == 0)
            continue;
        const AUMAIN_VolEntry_t &entry = table.vol[input];
        if (entry.chip > 3 || entry.chan > 3 || table.adcPresent[entry.chip] == 0)
            continue;
        const float gain = window->loadFloat(record + tf::agc::kGain);
        if (!std::isfinite(gain))
            continue;
        float &last = state.lastGain[entry.chip][entry.chan];
        if (std::fabs(gain - last) < kMinStepDb)
            continue;
        // Remembered even when the write failed: a chip that does not answer
        // is tried again when the gain moves, not every 10 ms (each failed
        // write logs twice).
        last = gain;
        if (setPortVolume(entry, table, gain - kChipOffsetDb) == 0)
            ++writes;
    }
    return writes;
}

uint32_t taudio_agcSleepUs(const taudio_agcState_t &state) {
    if (tsharc_window() == nullptr)
        return kActEveryMs * 1000; // nothing to act on: no reason to wake often
    if (!state.acted)
        return kMinWakeUs;
    const uint32_t elapsed = tthreads::nowMs() - state.lastActMs;
    if (elapsed >= kActEveryMs)
        return kMinWakeUs;
    const uint32_t us = (kActEveryMs - elapsed) * 1000;
    return us > kMinWakeUs ? us : kMinWakeUs;
}

void *taudio_agcThread(Thread *thread) {
    taudio_agcState_t state;
    return tthreads::runBody(thread, thrd_cleanupUnlock, [&] {
        (void)taudio_agcPass(state);
        return taudio_agcSleepUs(state);
    });
}
