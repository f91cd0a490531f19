// "Prio": couples the DSP's per-zone priority states with the outputs the
// zones' PRIORITY records name, and the GPIO contacts with the zones'
// priority triggers in the window.
#include "testapp/tthreads.hpp"

#include "sharc/TestWindowLayout.hpp"
#include "testapp/tio_contacts.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tsharc_window.hpp"
#include "tthreads_loop.hpp"

#include <mutex>

namespace {

namespace tf = sharc::testfw;

constexpr uint32_t kPeriodUs = 100000;
constexpr uint32_t kOutputEnableMember = 0x97;

// Step 1: a priority word the DSP changed switches the output its record names.
void followPriorityStates(const sharc::Window &window, tprio_state_t &state) {
    for (unsigned z = 0; z < tf::zone::kZones; ++z) {
        for (unsigned k = 0; k < tf::zone::kTriggers; ++k) {
            const uint32_t word = window.load(tf::zoneOffset(z) + tf::zone::kPriorityState + 4 * k);
            if (word == state.priority[z][k])
                continue;
            // Remembered in every case: a failed set waits for the next change.
            state.priority[z][k] = word;
            std::lock_guard image(tprop_settings.mutex);
            const uint32_t output = tprop_settings.store.zone[z].priority[k].f7;
            if (output == 0)
                continue;
            const uint32_t address = (output & 0xFF00FFFFu) | kOutputEnableMember << 16;
            const uint8_t value = static_cast<uint8_t>(word);
            const int announce = tprop_settings.ready.load() != 0 ? 1 : 0;
            (void)tprop_setEnableAt(address, &value, &tprop_settings.store, eCmd_accessLevel_internal, announce,
                                    nullptr);
        }
    }
}

// Step 2: a contact that changed sets the trigger word of every record naming it.
void followContacts(const sharc::Window &window, tprio_state_t &state) {
    std::lock_guard image(tprop_settings.mutex);
    const tprop_store_t &store = tprop_settings.store;
    for (uint32_t i = 0; i < TIO_CONTACT_INPUTS; ++i) {
        const tcmd_u8U32_t *value = tio_inputValue(i);
        const uint8_t contact = value != nullptr ? value->f1 : 0;
        if (contact == state.contact[i])
            continue;
        for (unsigned z = 0; z < tf::zone::kZones; ++z) {
            for (unsigned k = 0; k < tf::zone::kTriggers; ++k) {
                const tcmd_priority_t &record = store.zone[z].priority[k];
                if (record.f2 != tio_contactInputAddress(i))
                    continue;
                const uint32_t trigger = contact != 0 && record.f1 != 0 ? 1 : 0;
                window.store(tf::zoneOffset(z) + tf::zone::kTrigger + 4 * k, trigger);
            }
        }
        state.contact[i] = contact;
    }
}

} // namespace

void tprio_pass(tprio_state_t &state) {
    const sharc::Window *window = tsharc_window();
    if (window == nullptr)
        return;
    followPriorityStates(*window, state);
    followContacts(*window, state);
}

void *tprio_thread(Thread *thread) {
    tprio_state_t state;
    return tthreads::runBody(thread, thrd_cleanupPrio, [&] {
        tprio_pass(state);
        return kPeriodUs;
    });
}
