// "Usrmain": the LED tick every 10 ms, the status LEDs and the MCU interrupt
// every 100 ms, the converter check and the loads once a second.
#include "testapp/tmon_usrmain.hpp"

#include "hal/gpio.hpp"
#include "log/Log.hpp"
#include "mcu/mod_leds.hpp"
#include "mcu/vorn_mcu.hpp"
#include "testapp/tmon_leds.hpp"
#include "testapp/tmon_loads.hpp"
#include "tmon_noCancel.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kTicksPerPass = 10; // 100 ms
constexpr uint32_t kPassesPerSecond = 10;

void serveMcu(tapp_context_t *context, const tmon_io_t &io) {
    if (io.mcuHooks == nullptr)
        return;
    // -1 when chip 1 is not there: nothing to serve.
    if (gpio_getPin(VORNMCU_IRQ_CHIP, VORNMCU_IRQ_LINE) == 0)
        VORNMONMCU_Progress(&context->mcu, *io.mcuHooks);
}

} // namespace

void tmon_tick(tapp_context_t *context, tmon_state_t *state) {
    MODLEDS_tick();
    if (++state->ticks < kTicksPerPass)
        return;
    state->ticks = 0;

    const tmon_io_t &io = tmon_io();
    tled_showStatus(context);
    serveMcu(context, io);
    if (++state->passes < kPassesPerSecond)
        return;
    state->passes = 0;
    if (io.checkConverters != nullptr)
        (void)io.checkConverters(io.checkArg);
    tmon_statistics(context);
    (void)tmon_publishLoads();
}

void *tmon_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    auto *context = static_cast<tapp_context_t *>(thread->arg);
    // A start-up that did not install these loses features without a sound.
    if (tmon_io().mcuHooks == nullptr)
        log_warning("Usrmain: no MCU hooks, the MCU's interrupts are not served");
    if (tmon_io().out == nullptr)
        log_warning("Usrmain: no message link, the loads are not sent");
    // The LED module starts dark and idle unless the start-up set it up.
    if (MODLEDS_state().enabled == 0)
        MODLEDS_init();
    tmon_state_t state;
    uint64_t next = thrd_getMonotonicMs();
    while (thread->stopRequest == 0) {
        thread->running = 1;
        const uint64_t now = thrd_getMonotonicMs();
        if (thrd_reached(now, next)) {
            thrd_lockRobustMutex(&thread->mutex);
            pthread_cleanup_push(thrd_cleanupUsrmain, thread);
            {
                const tmon_NoCancel noCancel;
                tmon_tick(context, &state);
            }
            pthread_cleanup_pop(1);
            next += TMON_TICK_MS;
            // Far behind (a stalled clock or a busy machine): go on from now
            // rather than run the missed ticks in a burst.
            if (thrd_reached(now, next + 10 * TMON_TICK_MS))
                next = now + TMON_TICK_MS;
        }
        const uint64_t later = thrd_getMonotonicMs();
        const uint64_t wait = thrd_reached(later, next) ? 0 : next - later;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<uint64_t>(wait, 1, TMON_TICK_MS)));
    }
    thread->running = 0;
    return nullptr;
}
