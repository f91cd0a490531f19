// The event timer (one round every 100 ms on the "event_timer" thread) and the
// contact triggers (the input-request state machine of the main thread and
// the evaluation of input reports).
//
// The timer follows the local wall clock: a jump of more than 2 s that the
// monotonic clock did not see pass recomputes the trigger table from the new
// local time, so after a daylight-saving change a time in the skipped hour
// does not fire that day and one in the repeated hour fires again. An event
// fires once its trigger time lies before the reference time, the second
// processed last.
//
// Every trigger time before m_handledBefore has fired (or was passed over by
// a clock change), and the table holds the times at or after it. The other
// recomputes (after a save, at the day mark) start there rather than at the
// reference time: the round that notices a save fires nothing, and a time
// that fell due around it would otherwise be skipped, not merely late.

#include "eventhandler/Service.hpp"

#include <command/cmdstr.hpp>
#include <log/Log.hpp>
#include <utilities/ThreadUtils.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace evt {
namespace {

struct tm localOf(time_t t) {
    struct tm out {};
    localtime_r(&t, &out);
    return out;
}

int64_t localSecondsOf(struct tm t) {
    return int64_t(timegm(&t));
}

} // namespace

int64_t EventHandler::localSeconds() {
    return localSecondsOf(localOf(m_clock.now()));
}

InputEntry EventHandler::input(uint16_t i) {
    std::lock_guard lock(m_store.mutex());
    return i < kInputs ? m_inputs[i] : InputEntry{};
}

void EventHandler::timerStart() {
    m_prev = localOf(m_clock.now());
    m_prevMono = thrd_getMonotonicMs();
    m_reference = localSecondsOf(m_prev);
    m_handledBefore = m_reference;
    m_nextDay = m_reference + cal::kDay;
    logDate(6, "modtime_enter_callBack called", m_reference);
    m_triggerState = 0;
}

void EventHandler::printTable() {
    log_info("*** START PRINT ALL ACTIVE EVENT TIME STAMPS ***");
    logDate(6, "now", m_reference);
    for (uint16_t e = 0; e < kEvents; ++e) {
        if (m_table[e].time == 0) {
            continue;
        }
        const cal::Date d = cal::toDate(m_table[e].time);
        log_info("Event: [%d]:[%d] %02d-%02d-%d %02d:%02d:%02d", int(e), int(m_table[e].ruleset), d.day, d.month,
                 d.year, d.hour, d.minute, d.second);
    }
    log_info("*** END PRINT EVENT TIME STAMPS ***");
}

void EventHandler::recomputeTable() {
    for (TableEntry &t : m_table) {
        t = {};
    }
    for (uint16_t a = 0; a < kEvents; ++a) {
        if (!m_store.eventDefined(a)) {
            continue;
        }
        for (uint16_t b = a + 1; b < kEvents; ++b) {
            if (m_store.eventDefined(b) &&
                m_store.events[a]->definition->eventId == m_store.events[b]->definition->eventId) {
                log_error("double event number for evt %d and evt %d", int(a + 1), int(b + 1));
            }
        }
    }
    for (uint16_t e = 0; e < kEvents; ++e) {
        if (m_store.eventDefined(e)) {
            m_store.timetrig_create_single_time_trigger(e, m_handledBefore, &m_table[e].time, &m_table[e].ruleset);
        }
    }
    printTable();
}

void EventHandler::fireDue() {
    const int64_t reference = m_reference.load();
    for (uint16_t e = 0; e < kEvents; ++e) {
        // Each due time of the event once: the next one is searched from the
        // second after the one that fired, so two times of one event that
        // fall due in the same round both fire.
        while (m_table[e].time != 0 && int64_t(m_table[e].time) < reference && m_store.eventDefined(e)) {
            const int64_t fired = m_table[e].time;
            logDate(6, "TIME ACTION FIRED", fired);
            if (m_timeValid.load() && m_runner.action_execute_actions(e) != 0) {
                log_error("action_execute_actions failed");
            }
            m_store.timetrig_create_single_time_trigger(e, fired + 1, &m_table[e].time, &m_table[e].ruleset);
            printTable();
        }
    }
    m_handledBefore = std::max(m_handledBefore, reference);
}

void EventHandler::timerTick() {
    const struct tm now = localOf(m_clock.now());
    const int64_t local = localSecondsOf(now);
    const uint64_t mono = thrd_getMonotonicMs();
    // The seconds between the two local calendar times as they are: a month
    // counted as 31 days would make the midnight after a shorter month look
    // like a change of the clock and pass over the month's last second.
    const int64_t delta = local - localSecondsOf(m_prev);
    const int64_t jump = std::llabs(delta);
    // A step forward that the monotonic clock saw pass as well is this
    // thread held up (a slow save, a loaded machine), not a change of the
    // clock: its seconds are processed late instead of passed over.
    const bool heldUp = delta > 0 && delta * 1000 - int64_t(mono - m_prevMono) <= 2000;
    if (now.tm_year + 1900 <= 2022) {
        if (!m_timeIncorrect) {
            m_timeIncorrect = true;
            log_error("modtime_error_time_callBack: local time incorrect");
            logDate(3, "local time out of range", local);
        }
    } else {
        m_timeIncorrect = false;
    }
    // From the new time on, not from the second processed before the change.
    bool fromNow = false;
    if (jump > 2 && !heldUp) {
        log_debug("Time was %d sec changed", int(jump));
        log_warning("the local time was changed");
        logDate(6, "modtime_changed_time_callBack called", local);
        m_triggerState = 0;
        m_nextDay = local + cal::kDay;
        fromNow = true;
    }
    if (local > m_nextDay) {
        m_nextDay += cal::kDay;
        logDate(6, "modtime_progress_update_callBack called", local);
        m_triggerState = 0;
    }
    if (jump != 0 && !m_store.eventListBusy.load()) {
        {
            std::lock_guard lock(m_store.mutex());
            if (fromNow) {
                m_reference = local;
                m_handledBefore = local;
            }
            switch (m_triggerState) {
            case 0:
                recomputeTable();
                m_triggerState = 1;
                m_store.changed = 0;
                break;
            case 1:
                if (m_store.changed) {
                    m_triggerState = 0;
                    break;
                }
                fireDue();
                break;
            default:
                log_error("timetrig_progress: Unknown state");
                m_triggerState = 0;
                break;
            }
        }
        countDown();
        m_prev = now;
        m_prevMono = mono;
        m_reference = local;
    }
    std::lock_guard lock(m_store.mutex());
    m_pending.tick(100, [](const PendingEntry &e) {
        log_warning("ipcsend_resp_error_callback - refId: %d - cmd: %s - device [%d]", int(e.reference),
                    cmdstr_commandName(e.code), int(e.device));
    });
}

void EventHandler::countDown() {
    bool due = false;
    {
        std::lock_guard lock(m_store.mutex());
        if (m_store.dirty) {
            m_store.dirty = 0;
            m_saveCounter = 1;
        } else if (m_saveCounter <= 10) {
            due = m_saveCounter == 10;
            ++m_saveCounter;
        }
    }
    if (due) {
        save();
    }
}

bool EventHandler::unsaved() {
    std::lock_guard lock(m_store.mutex());
    return m_store.dirty != 0 || m_saveCounter <= 10;
}

// ---- contacts ----------------------------------------------------------------------

void EventHandler::sendInputRequest(uint16_t i, bool retry) {
    const InputEntry &in = m_inputs[i];
    const TriggerContact *c = m_store.events[in.event] ? m_store.events[in.event]->contacts[in.contact].get() : nullptr;
    if (c == nullptr) {
        return;
    }
    Destination dest{};
    if (m_runner.action_get_external_product_id(c->externalDevice, &dest) != 0) {
        return;
    }
    uint8_t device = 0;
    if (retry) {
        device = uint8_t(c->externalDevice);
    } else if (c->externalDevice != 0 && c->externalDevice <= kExternalDevices &&
               m_store.devices[c->externalDevice - 1]) {
        device = uint8_t(m_store.devices[c->externalDevice - 1]->deviceIndex);
    }
    m_runner.ipcsend_send_cmd(dest, in.address, eCmd_code_GPI_VALUE, device, eCmd_msgKind_GET_REQ, nullptr, 0, 0,
                              retry);
    if (!retry) {
        log_info("gpio send to get initial_state [evt %d - cont %d - port %d : refId %d]", int(in.event),
                 int(in.contact), int(i), int(in.address));
    }
}

void EventHandler::contactStep() {
    std::lock_guard lock(m_store.mutex());
    switch (m_gpioState) {
    case 0:
        for (InputEntry &in : m_inputs) {
            in = {};
        }
        m_gpioBase = thrd_getMonotonicMs();
        m_retries = 0;
        m_gpioState = 1;
        break;
    case 1: {
        const EventHandlerValue &root = m_store.rootValue;
        for (uint16_t k = 0; k < root.eventDefinitionsCount && k < kEvents; ++k) {
            const uint32_t e = addressEvent(root.eventDefinitions[k].address);
            if (root.eventDefinitions[k].address == kNewAddress || !m_store.eventDefined(uint16_t(e))) {
                continue;
            }
            const EventDefinition &ev = *m_store.events[e]->definition;
            if (!ev.enabled) {
                continue;
            }
            log_debug(">> trigger cont length %d", int(ev.contactTriggersCount));
            for (uint16_t j = 0; j < ev.contactTriggersCount && j < kContactsPerEvent; ++j) {
                const TriggerContact *c = m_store.events[e]->contacts[j].get();
                if (c == nullptr) {
                    continue;
                }
                if (c->gpio == 0) {
                    log_warning("Trigger contact = 0 [%d - %d]", int(e), int(j));
                    continue;
                }
                if (root.externalDevicesCount == 0) {
                    log_error("gpio_send_to_get_initial_state: externalDevices issue");
                    continue;
                }
                if (c->externalDevice == 0) {
                    log_error("gpio_send_to_get_initial_state: externalDevices is 0");
                } else if (c->externalDevice > kExternalDevices || !m_store.devices[c->externalDevice - 1]) {
                    log_error("gpio_send_to_get_initial_state: externalDevices pointer is 0");
                }
                const uint32_t n = c->gpio & 0xFFu;
                if (n >= kInputs) {
                    log_error("gpio_check_for_used_gpio: index outside range");
                    continue;
                }
                if (m_inputs[n].state != 0) {
                    continue;
                }
                m_inputs[n] = InputEntry{c->gpio, 0, uint16_t(e), j, 1};
                sendInputRequest(uint16_t(n), false);
            }
        }
        m_gpioState = 2;
        m_store.saved = 0;
        break;
    }
    case 2: {
        bool waiting = false;
        for (const InputEntry &in : m_inputs) {
            waiting = waiting || in.state == 1;
        }
        if (!waiting) {
            m_gpioState = 3;
            break;
        }
        const uint64_t now = thrd_getMonotonicMs();
        if (now - m_gpioBase < 3000) {
            break;
        }
        m_gpioBase = now;
        if (m_retries > 20) {
            log_error("VORN-APP cannot receive the GPIO init states");
            m_gpioState = 3;
            break;
        }
        ++m_retries;
        for (uint16_t i = 0; i < kInputs; ++i) {
            if (m_inputs[i].state == 1) {
                sendInputRequest(i, true);
            }
        }
        break;
    }
    case 3:
        if (m_store.saved) {
            m_gpioState = 0;
        }
        break;
    default:
        log_error("gpiotrig_progress: Unknown state");
        m_gpioState = 0;
        break;
    }
}

void EventHandler::inputReport(const cmd_record_t &record) {
    uint8_t value = 0;
    uint16_t count = 0;
    if (cmd_listGetU8(record.paramList, record.paramListLen, 1, &value, &count) != 0 || count == 0) {
        return;
    }
    const uint32_t n = record.address & 0xFFu;
    if (n >= kInputs) {
        return;
    }
    const uint8_t v = value != 0 ? 1 : 0;
    {
        std::lock_guard lock(m_store.mutex());
        InputEntry &in = m_inputs[n];
        switch (in.state) {
        case 0:
            break;
        case 1:
            in.value = v;
            in.state = 2;
            break;
        case 2:
            if (v != in.value) {
                evaluateContacts(in.address, in.value, v);
            }
            in.value = v;
            break;
        case 3:
            in.value = v;
            break;
        default:
            log_error("ipccom_gpio_status_changed_callBack: unknown state");
            break;
        }
    }
    log_info("GPIO changed ID: %d, value = %d", int(n), int(v));
}

void EventHandler::evaluateContacts(uint32_t address, uint8_t oldValue, uint8_t newValue) {
    const int64_t now = m_reference.load();
    const EventHandlerValue &root = m_store.rootValue;
    for (uint16_t k = 0; k < root.eventDefinitionsCount && k < kEvents; ++k) {
        const uint32_t e = addressEvent(root.eventDefinitions[k].address);
        if (root.eventDefinitions[k].address == kNewAddress || !m_store.eventDefined(uint16_t(e))) {
            continue;
        }
        const EventDefinition &ev = *m_store.events[e]->definition;
        if (!ev.enabled || ev.contactTriggersCount == 0) {
            continue;
        }
        const bool inPeriod = now >= int64_t(ev.startTime) && now <= int64_t(ev.endTime);
        if (!(ev.ignoreSchedule || (inPeriod && m_timeValid.load()))) {
            continue;
        }
        for (uint16_t j = 0; j < ev.contactTriggersCount && j < kContactsPerEvent; ++j) {
            const TriggerContact *c = m_store.events[e]->contacts[j].get();
            if (c == nullptr) {
                log_error("gpio_execute_action_on_all_gpiotriggers: GPIO not assigned: evt[%d] - cont: [%d]", int(e),
                          int(j));
                continue;
            }
            if (c->gpio != address) {
                continue;
            }
            const char *text = nullptr;
            switch (c->flank) {
            case 0:
                text = oldValue == 0 && newValue != 0 ? "GPIO contact trigger positive flank" : nullptr;
                break;
            case 1:
                text = oldValue == 1 && newValue == 0 ? "GPIO contact trigger flank flank" : nullptr;
                break;
            case 2:
                text = newValue != oldValue ? "GPIO contact trigger negative changed" : nullptr;
                break;
            default:
                log_error("gpio_execute_action_on_all_gpiotriggers: Incorrect contact trigger flank");
                break;
            }
            if (text == nullptr) {
                continue;
            }
            if (!ev.ignoreSchedule) {
                const EventRules rules = m_store.rulesOf(uint16_t(e));
                bool excluded = false;
                for (uint16_t x = 0; x < rules.exclusionCount; ++x) {
                    excluded = excluded ||
                               (now >= int64_t(rules.exclusions[x].start) && now <= int64_t(rules.exclusions[x].end));
                }
                if (excluded) {
                    continue;
                }
            }
            m_runner.action_execute_actions(e);
            log_info("%s", text);
        }
    }
}

} // namespace evt
