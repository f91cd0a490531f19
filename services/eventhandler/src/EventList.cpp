/*
 * Lists the coming trigger times of one event. eventListRequest reads the ID, start and count from
 * a command, has eventList collect the triggers, and packs times and rulesets into the answer.
 * eventList finds the event by ID, then calls nextTrigger repeatedly, each search starting after
 * the last hit. It holds the store's mutex for the whole search and keeps eventListBusy set from
 * before the lock until after its release.
 */
#include "eventhandler/EventList.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <algorithm>

namespace evt {

EventList eventList(Store &store, uint32_t id, int64_t start, uint16_t count, cal::Time now) {
    EventList out;
    store.eventListBusy = true;
    {
        std::lock_guard<std::mutex> lock(store.mutex());
        log_info("--- START EVENT LIST ---");
        // A count of 0 or above kEventListMax means the maximum.
        const uint16_t n = (count == 0 || count > kEventListMax) ? kEventListMax : count;
        if (start == -1) {
            log_error("Incorrect start time, time is -1");
        }
        // A start below 1, -1 included, means from now on; the error above is just logged.
        cal::Time h = start < 1 ? now : start;
        int found = -1;
        const uint16_t defined = std::min<uint16_t>(store.rootValue.eventDefinitionsCount, kEvents);
        // The first match in list order wins if two definitions share an ID.
        for (uint16_t i = 0; i < defined && found < 0; ++i) {
            const uint32_t e = addressEvent(store.rootValue.eventDefinitions[i].address);
            if (store.eventDefined(uint16_t(e)) && store.events[e]->definition->eventId == id) {
                found = int(e);
            }
        }
        if (found < 0) {
            log_error("Incorrect Event ID number received or not fount in the list : %d", int(id));
        } else {
            const EventDefinition &ev = *store.events[found]->definition;
            log_info("Ask Time Trigger List, ID: 0x%08X, Time: %d - EventNbr: %d - maxEvt: %d", id, int(h), found,
                     int(n));
            logDate(6, "Start Time", h);
            log_info("For event nbr:[%d] id: %d", found, int(id));
            const EventRules rules = store.rulesOf(uint16_t(found));
            for (uint16_t k = 0; k < n; ++k) {
                h = std::max<cal::Time>(h, ev.startTime);
                const Trigger t = nextTrigger(rules, h);
                // Time 0 means no further trigger, so the list may be shorter than n.
                if (t.time == 0) {
                    break;
                }
                out.times[out.count] = t.time;
                out.rulesets[out.count] = uint8_t(t.ruleset);
                ++out.count;
                const cal::Date d = cal::toDate(t.time);
                log_info("Trig evt %2d [0x%08X]:[%d] at %02d-%02d-%d %02d:%02d:%02d", k, id, int(t.ruleset), d.day,
                         d.month, d.year, d.hour, d.minute, d.second);
                // Moves past this hit, or the next search could find it again.
                h = cal::Time(t.time) + 1;
            }
            if (out.count == 0) {
                log_info("No time trigger found for ID: 0x%08X, Start Time: %d - search at: %d - Evt: %d", id,
                         int(start), int(h), found);
            }
        }
        log_info("--- END EVENT LIST ---");
    }
    store.eventListBusy = false;
    return out;
}

uint32_t eventListRequest(Store &store, const cmd_record_t &request, cmd_record_t *answer, cal::Time now) {
    uint32_t id = 0;
    uint32_t start = 0;
    uint16_t count = 0;
    uint16_t present = 1;
    const uint8_t *list = request.paramList;
    const uint16_t len = request.paramListLen;
    uint32_t r = cmd_listGetU32(list, len, 1, &id, &present);
    // A missing parameter is accepted; another error skips the remaining reads and ends in
    // eErr_flag_length.
    if (r == 0 || r == eErr_flag_notFound) {
        r = cmd_listGetU32(list, len, 2, &start, &present);
    }
    if (r == 0 || r == eErr_flag_notFound) {
        r = cmd_listGetU16(list, len, 3, &count, &present);
    }
    if (r != 0 && r != eErr_flag_notFound) {
        return eErr_flag_length;
    }
    // The cast turns 0xFFFFFFFF into -1, which eventList takes as now.
    const EventList found = eventList(store, id, int32_t(start), count, now);
    answer->address = request.address;
    answer->code = request.code;
    // The arrays are appended from length 0. Entry i under tag 2 is the ruleset of time i under
    // tag 1.
    answer->paramListLen = 0;
    r = cmd_listAddArray(answer->paramList, &answer->paramListLen, 1, found.times, 4, found.count);
    if (r == 0) {
        r = cmd_listAddArray(answer->paramList, &answer->paramListLen, 2, found.rulesets, 1, found.count);
    }
    return r;
}

} // namespace evt
