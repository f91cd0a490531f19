// The lock state, the digit-entry rules and the "Handle pin" thread.
#include "gui/pincode.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <unistd.h>

// Keeps an unlocked flag and its countdown behind one mutex, and turns dial events into a digit
// entry. Unlocking sets the flag and fills the countdown, the thread runs pincode_tick about ten
// times a second until it expires, and locking clears both. pincode_init has to succeed first:
// until then changes are dropped and the check reports locked. The entry functions take no lock
// and work only on the entry passed to them.
pincode_state_t pincode_state;

namespace {

Thread g_thread;

// Runs fn under the pincode mutex; without a ready lock nothing runs.
template <typename Fn> bool underLock(Fn fn) {
    // ready turns true only after the mutex is initialised, so an early caller never locks a raw
    // one. The mutex is not recursive: fn must not call a function that comes through here again.
    if (!pincode_state.ready.load())
        return false;
    pthread_mutex_lock(&pincode_state.mutex);
    fn();
    pthread_mutex_unlock(&pincode_state.mutex);
    return true;
}

} // namespace

int pincode_init() {
    if (pincode_state.ready.load())
        return 0;
    pincode_state.valid = 0;
    pincode_state.ticks = 0;
    if (pthread_mutex_init(&pincode_state.mutex, nullptr) != 0) {
        log_error("init mutex pincode lock failure");
        return -1;
    }
    pincode_state.ready = true;
    return 0;
}

uint32_t pincode_checkValid() {
    uint8_t valid = 0;
    // valid stays 0 when nothing runs, so a lock that is not ready reads as locked (1024).
    underLock([&] { valid = pincode_state.valid; });
    return valid != 0 ? 0u : 1024u;
}

void pincode_unlock() {
    underLock([] {
        pincode_state.valid = 1;
        pincode_state.ticks = PINCODE_VALID_TICKS;
    });
}

void pincode_lock() {
    underLock([] {
        pincode_state.valid = 0;
        pincode_state.ticks = 0;
    });
}

void pincode_lockOnMainScreen() {
    underLock([] {
        if (pincode_state.valid != 0)
            log_info("pincode set to invalid");
        pincode_state.valid = 0;
        pincode_state.ticks = 0;
    });
}

void pincode_tick() {
    underLock([] {
        // Expiry comes one tick after the count reaches zero: from 2, two ticks count down to 0
        // and the third clears valid.
        if (pincode_state.ticks > 0) {
            --pincode_state.ticks;
        } else if (pincode_state.valid != 0) {
            log_info("Timeout pincode valid");
            pincode_state.valid = 0;
        }
    });
}

void *pincode_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        ::usleep(100 * 1000);
        pincode_tick();
    }
    thread->running = 0;
    return nullptr;
}

int pincode_startThread() {
    // Named before the start, because the thread body logs the name first.
    thrd_setName(&g_thread, "Handle pin");
    if (Thread::start(g_thread, pincode_thread, &pincode_state) != 0) {
        log_error("thrdHandlePin creation failure");
        return -1;
    }
    return 0;
}

void pincode_stopThread() {
    Thread::stop(g_thread);
}

// ---- digit entry ----

pincode_entry_t pincode_newEntry(uint16_t count) {
    pincode_entry_t entry;
    entry.count = static_cast<uint8_t>(std::min<uint16_t>(count, PINCODE_MAX_DIGITS));
    return entry;
}

pincode_outcome_e pincode_entryEvent(pincode_entry_t &e, uint32_t event) {
    e.count = std::min<uint8_t>(e.count, PINCODE_MAX_DIGITS);
    e.position = std::min(e.position, e.count);
    switch (e.step) {
    case 0:
        // The first event, whatever it is, only arms the entry.
        e.step = 1;
        return ePin_swallowed;
    case 1:
        switch (event) {
        case PIN_EVT_RIGHT:
            // Positions 0 to count - 1 are digits and count itself is the cancel mark, so with
            // count 0 a release cancels at once.
            if (e.position >= e.count)
                return ePin_ignored;
            ++e.position;
            return ePin_redraw;
        case PIN_EVT_LEFT:
            if (e.position == 0)
                return ePin_ignored;
            --e.position;
            return ePin_redraw;
        case PIN_EVT_RELEASED:
            if (e.position == e.count)
                return ePin_cancel;
            e.step = 2;
            return ePin_redraw;
        default:
            return ePin_ignored;
        }
    default: {
        uint8_t &digit = e.digits[e.position];
        switch (event) {
        case PIN_EVT_RIGHT:
            digit = digit >= 9 ? 0 : digit + 1;
            e.changed[e.position] = 1;
            break;
        case PIN_EVT_LEFT:
            digit = digit == 0 || digit > 9 ? 9 : digit - 1;
            e.changed[e.position] = 1;
            break;
        case PIN_EVT_RELEASED:
            e.step = 1;
            e.entered[e.position] = 1;
            break;
        default:
            return ePin_ignored;
        }
        // A release marks its digit as entered even if it was not turned; with four digits, the
        // release on the last unmarked one completes the entry.
        const bool all = e.count > 0 && std::all_of(e.entered, e.entered + e.count, [](uint8_t m) { return m != 0; });
        return all ? ePin_complete : ePin_redraw;
    }
    }
}

bool pincode_matches(const pincode_entry_t &entry, const uint8_t *digits, uint16_t count) {
    // A count of 0 never matches, so a missing code cannot unlock.
    if (digits == nullptr || count == 0 || count > PINCODE_MAX_DIGITS || entry.count != count)
        return false;
    return std::equal(entry.digits, entry.digits + count, digits);
}
