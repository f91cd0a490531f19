// "Usrmain": status LEDs every 10 ms; every eleventh pass the LED patterns,
// the cores' states and interrupt counters and the board MCU's interrupt;
// every tenth of those the statistics.
#include "audio/audio_threads.hpp"

#include "audio/aumain.hpp"
#include "hal/gpio.hpp"
#include "log/Log.hpp"
#include "mcu/mod_leds.hpp"
#include "mcu/vorn_mcu.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/ThreadUtils.hpp"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using sharc::kCoreFields;

// Eleven passes of 10 ms make one check about every 110 ms; ten of those make the statistics due
// after 110 passes, or about 1.1 s.
constexpr uint32_t kCheckPasses = 11;
constexpr uint32_t kStatisticsTicks = 10;
constexpr uint32_t kCoreHalted = 7;

// The drop counters of the last collection. Until primed is set there is nothing to compare with,
// so the first collection only records them.
struct Statistics {
    bool primed = false;
    uint32_t dropped[2] = {0, 0};
};
Statistics g_statistics;

void checkCores(usrmain_state_t *state, const sharc::Window &w) {
    static const char *const kStateText[2] = {"SHARC0 status changed to %u", "SHARC1 status changed to %u"};
    static const char *const kIrqText[2] = {"SHARC1 interrupts not running", "SHARC2 interrupts not running"};
    // States are refreshed for both cores before the interrupt test below, which relies on the
    // current state.
    for (unsigned core = 0; core < 2; ++core) {
        const uint32_t s = w.load(kCoreFields[core].state);
        if (s != state->coreState[core]) {
            log_info(kStateText[core], s);
            state->coreState[core] = s;
        }
    }
    for (unsigned core = 0; core < 2; ++core) {
        const uint32_t irq = w.load(kCoreFields[core].interrupts);
        // An interrupt count that has not moved since the last check means the core has stalled,
        // unless it is halted. The first round has no earlier count and so reports nothing.
        if (state->primed && state->coreState[core] != kCoreHalted && irq == state->coreIrq[core])
            log_error("%s", kIrqText[core]);
        state->coreIrq[core] = irq;
    }
    state->primed = true;
}

} // namespace

uint32_t MCDATA_loadFigure(float accumulator) {
    // accumulator x 1000 / 500, in double so the cap itself is exact.
    const double load = static_cast<double>(accumulator) * 1000.0 / 500.0;
    // NaN, zero and negative input give 0. The two limits must come before the cast, as converting
    // a value out of range is undefined. An accumulator of 250 gives 500.
    if (std::isnan(load) || load <= 0.0)
        return 0;
    if (load >= static_cast<double>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(load);
}

void MCDATA_resetStatistics() {
    g_statistics = Statistics{};
}

void MCDATA_collectStatistics(audio_load_t *load, AudioHost &host) {
    if (load == nullptr || !MCDATA_attached())
        return;
    const sharc::Window &w = MCDATA_window();
    static const char *const kDroppedText[2] = {"CORE1: dropped %d audio frame(s) in the last second",
                                                "CORE2: dropped %d audio frame(s) in the last second"};
    for (unsigned core = 0; core < 2; ++core) {
        const uint32_t dropped = w.load(kCoreFields[core].dropped);
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 3 makes 5
        // frames.
        if (g_statistics.primed && dropped != g_statistics.dropped[core])
            log_warning(kDroppedText[core], static_cast<int>(dropped - g_statistics.dropped[core]));
        g_statistics.dropped[core] = dropped;
    }
    g_statistics.primed = true;
    load->core1 = MCDATA_loadFigure(w.loadFloat(kCoreFields[0].load));
    load->core2 = MCDATA_loadFigure(w.loadFloat(kCoreFields[1].load));
    // Cleared after the read, so the next figure covers just the time since this one. A second
    // reader of these accumulators would upset both.
    w.storeFloat(kCoreFields[0].load, 0.0f);
    w.storeFloat(kCoreFields[1].load, 0.0f);
    sys_getCpuLoad(&load->arm);
    // Sent last, when all three figures have been refreshed.
    host.notifyLoad(*load);
}

void usrmain_threadPass(usrmain_state_t *state, usrmain_links_t &links) {
    const MODLEDS_t &leds = MODLEDS_state();
    // The LED step runs on every pass, ahead of the early return below, unless the LEDs are off or
    // busy.
    if (leds.enabled && !leds.busy)
        MODLEDS_tick();
    if (++state->pass < kCheckPasses)
        return;
    state->pass = 0;
    AUMAIN_updateLeds();
    if (MCDATA_attached())
        checkCores(state, MCDATA_window());
    // Polls the active-low line, so an interrupt may wait up to eleven passes. A null pMcu means
    // there is no board MCU to serve.
    if (links.pMcu != nullptr && gpio_getPin(VORNMCU_IRQ_CHIP, VORNMCU_IRQ_LINE) == 0)
        VORNMONMCU_Progress(links.pMcu, links.mcuHooks);
    if (++state->tick >= kStatisticsTicks) {
        state->tick = 0;
        MCDATA_collectStatistics(&state->load, links.host);
    }
}

void *usrmain_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    usrmain_links_t &links = *static_cast<usrmain_links_t *>(thread->arg);
    usrmain_state_t state;
    // A pass every 10 ms of a fixed schedule: the LED steps and the
    // once-a-second figures keep their time when a pass comes late. After a
    // stall of over a second the schedule starts afresh.
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(10);
    auto next = Clock::now();
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        pthread_cleanup_push(thrd_cleanupUsrmain, thread);
        usrmain_threadPass(&state, links);
        pthread_cleanup_pop(1);
        next += kPeriod;
        const auto now = Clock::now();
        // A pass that took 4 ms sleeps the other 6. One that ends 30 ms late does not sleep, and
        // the next passes follow at once until the schedule is met. Without this reset, a long
        // stall would set off hundreds of passes in a row.
        if (now - next > std::chrono::seconds(1))
            next = now;
        std::this_thread::sleep_until(next);
    }
    thread->running = 0;
    return nullptr;
}

// The thread works on links itself, so the object must stay alive until the thread has stopped.
int usrmain_startThread(Thread &thread, usrmain_links_t &links) {
    thrd_setName(&thread, "Usrmain");
    return Thread::start(thread, usrmain_thread, &links);
}
