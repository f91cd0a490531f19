// "Paging" and "Prio": the passes that tests step one by one, and the thin
// loops that run them under the thread wrapper.
#include "app/callbacks.hpp"
#include "app/paging.hpp"
#include "app/settings_state.hpp"
#include "properties/Accessors.hpp"
#include "properties/Model.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/ThreadUtils.hpp"

#include <log/Log.hpp>

#include <chrono>
#include <thread>

namespace {

// The model's contact inputs (model F: the 24 GPIO channels; model U: the
// 12 GPIs) and the group of its contact outputs.
constexpr uint8_t kGroupGpi = PROP_MODEL_GPI_GROUP, kGroupGpo = PROP_MODEL_GPO_GROUP;
constexpr unsigned kGpiChannels = properties_modelChannels(PROP_MODEL_GPI_GROUP);
// prio_threadPass indexes its remembered input states by channel, so a model with more inputs than
// PRIO_MAX_GPIS must not build.
static_assert(kGpiChannels <= PRIO_MAX_GPIS);
constexpr unsigned kSlots = sharc::zone::kSlots;

// Member 0 gives the form in which a priority's trigger names an input, and the GPI member gives
// the address of its value.
prop_address_t gpiAddress(uint8_t member, unsigned channel) {
    return uint32_t(kGroupGpi) << 24 | uint32_t(member) << 16 | channel;
}

// The slot sits in bits 8-15 and the zone in the low byte, so slot 1 of zone 3 ends in 0x0103.
// Null means there is no such property.
const prop_priority_t *priority(unsigned zone, unsigned slot) {
    void *p = nullptr;
    const prop_address_t a =
        uint32_t(eCmd_channelType_ZONE) << 24 | uint32_t(eCmd_memberType_ARRAY) << 16 | uint32_t(slot) << 8 | zone;
    if (properties_getStructByCode(eCmd_code_PRIORITY, a, &properties_settingsStore, &p) != 0)
        return nullptr;
    return static_cast<const prop_priority_t *>(p);
}

// An input that cannot be read counts as 0, the same as an inactive one.
uint8_t gpiState(unsigned channel) {
    void *p = nullptr;
    if (properties_getStructByCode(eCmd_code_GPI_VALUE, gpiAddress(eCmd_memberType_GPI, channel),
                                   &properties_settingsStore, &p) != 0)
        return 0;
    return static_cast<const prop_gpiValue_t *>(p)->state;
}

} // namespace

// ---- "Paging" ----

void paging_tick() {
    // Held over both loops, since they change the zone records and publish through the settings
    // store.
    SettingsLock lock;
    for (unsigned zone = 0; zone < PAGING_ZONES; ++zone) {
        paging_zone_t &z = paging_zones[zone];
        // A counter of 0 means no deadline is running. Otherwise the zone expires on the tick that
        // brings it to 0: a value of 3 lasts two ticks and expires on the third.
        if (z.keepAliveTicks == 0 || --z.keepAliveTicks != 0)
            continue;
        log_error("Timeout paging keep alive zone %d", int(zone));
        z.ownerAddress = 0;
        // The release needs the source and gain to switch the DSP off, so it gets a copy of the
        // record it is about to clear.
        const prop_paging_t own = z.paging;
        (void)paging_releaseZone(0, &own, zone);
    }
    for (unsigned zone = 0; zone < PAGING_ZONES; ++zone) {
        paging_zone_t &z = paging_zones[zone];
        if (z.paging.mode != ePaging_requested) {
            // A request that was started or stopped in the meantime loses its timeout here.
            z.requestTicks = 0;
            continue;
        }
        if (z.requestTicks == 0 || --z.requestTicks != 0)
            continue;
        log_error("Timeout paging req zone %d", int(zone));
        // A requested zone has no sound to switch off, so the record is made idle directly,
        // without the DSP.
        z.paging.mode = ePaging_stopped;
        z.paging.priority = PAGING_IDLE_PRIORITY;
        z.paging.source = 0;
        z.paging.ownerType = 0;
        z.paging.gain = 0;
        z.paging.ownerIndex = 1;
        z.ownerAddress = 0;
        (void)paging_setZoneStatus(zone, &z.paging);
    }
}

void paging_threadPass(paging_threadState_t *state) {
    // The loop below sleeps 10 ms between passes, so a tick lasts about PAGING_PASSES_PER_TICK
    // times 10 ms. Contacts are looked at on every pass.
    if (++state->pass >= PAGING_PASSES_PER_TICK) {
        state->pass = 0;
        paging_tick();
    }
    const sharc::Window &w = MCDATA_window();
    // Timeouts have already been handled above, so they keep running even while there is no valid
    // DSP window.
    if (!w.valid())
        return;
    for (unsigned zone = 0; zone < PAGING_ZONES; ++zone) {
        const uint8_t active = w.load(sharc::zoneFieldOffset(zone, sharc::zone::kPagingActive)) != 0 ? 1 : 0;
        // Only a change switches the contact. The word is reduced to 0 or 1 first, so a move from
        // one non-zero value to another is no change.
        if (active == state->pagingActive[zone])
            continue;
        (void)paging_setZoneContact(zone, active, 1);
        state->pagingActive[zone] = active;
    }
}

void *paging_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    paging_threadState_t state;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        // Push and pop are macros that must stand in the same block. The handler runs if the
        // thread is cancelled during the pass, and pop(1) runs it after a normal pass too; the
        // loop has no unlock of its own.
        pthread_cleanup_push(thrd_cleanupPaging, thread);
        paging_threadPass(&state);
        pthread_cleanup_pop(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread->running = 0;
    return nullptr;
}

// ---- "Prio" ----

void prio_threadPass(prio_threadState_t *state) {
    const sharc::Window &w = MCDATA_window();
    if (!w.valid())
        return;
    SettingsLock lock;
    for (unsigned zone = 0; zone < PAGING_ZONES; ++zone) {
        for (unsigned slot = 0; slot < kSlots; ++slot) {
            // The slots' words lie 4 bytes apart, so slot 2 is read 8 bytes after slot 0.
            const uint32_t flag = w.load(sharc::zoneFieldOffset(zone, sharc::zone::kSlotActive + 4 * slot));
            const uint8_t low = uint8_t(flag);
            // The shared table is refreshed on every pass, while the contact below follows changes
            // of the low byte.
            prio_zoneSlotActive[zone][slot] = flag != 0 ? 1 : 0;
            if (low == state->slotActive[zone][slot])
                continue;
            const prop_priority_t *p = priority(zone, slot);
            if (p != nullptr && (p->output >> 24) == kGroupGpo)
                (void)cmd_notifyGpoEnable(p->output, low);
            // Remembered even when no contact is assigned, so an output configured later first
            // moves at the slot's next change.
            state->slotActive[zone][slot] = low;
        }
    }
    for (unsigned channel = 0; channel < kGpiChannels; ++channel) {
        const uint8_t now = gpiState(channel);
        if (now == state->gpiState[channel])
            continue;
        const prop_address_t trigger = gpiAddress(0, channel);
        // One input may trigger several slots in several zones, so the search does not stop at the
        // first match.
        for (unsigned zone = 0; zone < PAGING_ZONES; ++zone) {
            for (unsigned slot = 0; slot < kSlots; ++slot) {
                const prop_priority_t *p = priority(zone, slot);
                if (p == nullptr || p->trigger != trigger)
                    continue;
                // A disabled priority gets 0 even while its input is active. The word is written
                // when the input changes, not on every pass.
                w.store(sharc::zoneFieldOffset(zone, sharc::zone::kSlotTrigger + 4 * slot),
                        now != 0 && p->enabled != 0 ? 1u : 0u);
            }
        }
        state->gpiState[channel] = now;
    }
}

// The same loop as paging_thread with a longer pause, so inputs and slot states are sampled about
// every 100 ms.
void *prop_prioThread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    prio_threadState_t state;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        pthread_cleanup_push(thrd_cleanupPrio, thread);
        prio_threadPass(&state);
        pthread_cleanup_pop(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    thread->running = 0;
    return nullptr;
}

namespace {
Thread g_paging;
Thread g_prio;
} // namespace

int paging_startThreads() {
    // The name is set before the start because the thread logs it as its first action.
    thrd_setName(&g_paging, "Paging");
    if (Thread::start(g_paging, paging_thread, nullptr) != 0) {
        log_critical("Can not init paging");
        return -1;
    }
    thrd_setName(&g_prio, "Prio");
    if (Thread::start(g_prio, prop_prioThread, nullptr) != 0) {
        log_critical("Can not init prio");
        return -1;
    }
    return 0;
}

void paging_stopThreads() {
    // Stopped in the reverse order of their start.
    Thread::stop(g_prio);
    Thread::stop(g_paging);
}
