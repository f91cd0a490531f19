// Speed of the event handler's time engine: a full recompute of 200 events
// with a realistic schedule and with an adversarial one, an EVENT_LIST of 50
// entries, and the building of one action's message. Goals on this machine:
// realistic recompute under 5 ms, adversarial under 100 ms; the slowest event
// is reported as a counter.

#include "eventhandler/Actions.hpp"
#include "eventhandler/EventList.hpp"
#include "eventhandler/Store.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace evt;

constexpr uint32_t kStart = 1704067200; // 2024-01-01
// Midnight UTC, 14 months after kStart, so the schedules are already running when the recompute
// asks for the next trigger.
constexpr cal::Time kNow = 1740787200;  // 2025-03-01

// Replaces a list and its count instead of appending to the defaults. Values are narrowed to the
// element type and no bound is checked, so the caller must pass at most N values that fit T.
template <typename T, size_t N> void put(T (&arr)[N], uint16_t &count, std::initializer_list<uint32_t> values) {
    count = 0;
    for (uint32_t v : values) {
        arr[count++] = T(v);
    }
}

// Event e with its rulesets and exclusions, written into the store directly.
EventSlot &makeEvent(Store &s, uint16_t e) {
    s.rootValue.eventDefinitions[e] = {eventAddress(e), eCmd_code_EVENT_DEFINITION};
    // The count only grows, to e + 1 at least: making event 0 after event 5 leaves it at 6.
    s.rootValue.eventDefinitionsCount = uint16_t(std::max<int>(s.rootValue.eventDefinitionsCount, e + 1));
    EventSlot &slot = s.slot(e);
    slot.definition = std::make_unique<EventDefinition>(defaultEventDefinition());
    slot.definition->startTime = kStart;
    slot.definition->eventId = eventAddress(e);
    return slot;
}

// The old count becomes the index j of both the reference in the definition and the object in the
// slot; the two must stay at the same index. The caller keeps j below kAddRulesetsPerEvent, as
// nothing checks it here.
void addRuleset(EventSlot &slot, uint16_t e, const AddRuleset &r) {
    EventDefinition &ev = *slot.definition;
    const uint16_t j = ev.addRulesetCount++;
    ev.addRuleset[j] = {subAddress(kAddRulesetBase, j, e), eCmd_code_ADD_RULESET};
    slot.addRulesets[j] = std::make_unique<AddRuleset>(r);
}

// Pairs reference and object by index as addRuleset does; start and end are Unix seconds.
void addExclusion(EventSlot &slot, uint16_t e, uint32_t start, uint32_t end) {
    EventDefinition &ev = *slot.definition;
    const uint16_t j = ev.subRulesetCount++;
    ev.subRuleset[j] = {subAddress(kSubTimestampBase, j, e), eCmd_code_SUB_TIMESTAMP};
    slot.subTimestamps[j] = std::make_unique<SubTimestamp>(SubTimestamp{start, end});
}

// School bells, shop hours, summer weekends: a few rulesets of times of day,
// weekdays and dates, and two exclusions (holidays).
std::unique_ptr<Store> realistic() {
    auto s = std::make_unique<Store>();
    for (uint16_t e = 0; e < kEvents; ++e) {
        EventSlot &slot = makeEvent(*s, e);
        AddRuleset workdays = defaultAddRuleset();
        put(workdays.weekdays, workdays.weekdaysCount, {1, 2, 3, 4, 5});
        // The first time moves one minute per event: event 0 has 08:00 and event 199 has 11:19
        // (28800 + 11940 = 40740). It stays below the fixed 12:00 and 17:00, so the list remains
        // ascending.
        put(workdays.timesOfDay, workdays.timesOfDayCount, {28800u + e * 60, 43200, 61200});
        addRuleset(slot, e, workdays);
        AddRuleset dates = defaultAddRuleset();
        put(dates.daysOfMonth, dates.daysOfMonthCount, {1, 15, 32});
        put(dates.timesOfDay, dates.timesOfDayCount, {36000});
        addRuleset(slot, e, dates);
        AddRuleset summer = defaultAddRuleset();
        put(summer.months, summer.monthsCount, {6, 7, 8});
        put(summer.weekdays, summer.weekdaysCount, {6, 7});
        put(summer.timesOfDay, summer.timesOfDayCount, {32400, 72000});
        addRuleset(slot, e, summer);
        // With kNow at March 1 the exclusions run from March 4 to 11 and from June 29 to July 14.
        // The second one cuts into the months of the summer ruleset.
        addExclusion(slot, e, uint32_t(kNow) + 86400 * 3, uint32_t(kNow) + 86400 * 10);
        addExclusion(slot, e, uint32_t(kNow) + 86400 * 120, uint32_t(kNow) + 86400 * 135);
    }
    return s;
}

// Every dimension active, rarely matching days, overlapping exclusions:
// rules that spend their 50 rounds.
std::unique_ptr<Store> adversarial() {
    auto s = std::make_unique<Store>();
    for (uint16_t e = 0; e < kEvents; ++e) {
        EventSlot &slot = makeEvent(*s, e);
        for (uint16_t j = 0; j < kAddRulesetsPerEvent; ++j) {
            AddRuleset r = defaultAddRuleset();
            // The intervals differ per ruleset, so the rulesets of one event step differently: j =
            // 0 gives 2, 5, 3 and 7, j = 4 gives 3, 9, 7 and 11.
            r.yearInterval = uint8_t(2 + j % 3);
            r.monthInterval = uint8_t(5 + j);
            r.weekInterval = uint8_t(3 + j);
            r.dayInterval = uint16_t(7 + j);
            // None of these years is a leap year, so the February 29 asked for by the next two
            // lists does not exist in them.
            put(r.years, r.yearsCount, {2025, 2029, 2033, 2037});
            put(r.months, r.monthsCount, {2});
            put(r.daysOfMonth, r.daysOfMonthCount, {29});
            put(r.weekdaysOfMonth, r.weekdaysOfMonthCount, {29, 30, 31, 32, 33, 34, 35});
            // Moves on by one weekday per ruleset and event, within 1 to 7: e + j = 6 gives 7, e +
            // j = 7 gives 1 again.
            put(r.weekdays, r.weekdaysCount, {uint32_t(1 + (e + j) % 7)});
            for (uint32_t t = 0; t < 69; ++t) {
                // Appends to the default list, unlike put, which resets the count. The last value
                // is 68 * 1250 = 85000, or 23:36:40, still inside the day.
                r.timesOfDay[r.timesOfDayCount++] = t * 1250;
            }
            addRuleset(slot, e, r);
        }
        for (uint32_t x = 0; x < kSubTimestampsPerEvent; ++x) {
            // Starts are 30 days apart and each exclusion lasts 45 days, so neighbours overlap by
            // 15 days and leave no gap from kNow on.
            const uint32_t from = uint32_t(kNow) + x * 86400 * 30;
            addExclusion(slot, e, from, from + 86400 * 45);
        }
    }
    return s;
}

// The whole recompute per iteration; the slowest event is the one with the
// highest mean time over all iterations.
void recompute(benchmark::State &state, Store &s) {
    std::vector<uint64_t> totalNs(kEvents, 0);
    uint32_t triggers = 0;
    for (auto _ : state) {
        // Taken once per iteration, so the benchmark's time includes one lock for the whole pass
        // and not one per event.
        std::lock_guard<std::mutex> lock(s.mutex());
        for (uint16_t e = 0; e < kEvents; ++e) {
            const auto t0 = std::chrono::steady_clock::now();
            // Reset for every event: a t still 0 after the call counts as no trigger, and a value
            // of the previous event must not leak in.
            uint32_t t = 0;
            uint16_t r = 0;
            s.timetrig_create_single_time_trigger(e, kNow, &t, &r);
            totalNs[e] += uint64_t(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
            triggers += t != 0;
            benchmark::DoNotOptimize(t);
        }
    }
    const auto worst = std::max_element(totalNs.begin(), totalNs.end());
    state.counters["worst_event"] = double(worst - totalNs.begin());
    // Nanoseconds summed over the run become mean microseconds: 6,000,000 ns over 100 iterations
    // is 60 us.
    state.counters["worst_event_us"] = double(*worst) / 1000.0 / double(state.iterations());
    state.counters["events_with_trigger"] = double(triggers) / double(state.iterations());
}

void BM_Recompute200Realistic(benchmark::State &state) {
    // Built before the timed loop, so filling the store does not count.
    auto s = realistic();
    recompute(state, *s);
}
BENCHMARK(BM_Recompute200Realistic)->Unit(benchmark::kMillisecond);

void BM_Recompute200Adversarial(benchmark::State &state) {
    auto s = adversarial();
    recompute(state, *s);
}
BENCHMARK(BM_Recompute200Adversarial)->Unit(benchmark::kMillisecond);

void BM_EventList50(benchmark::State &state) {
    auto s = realistic();
    uint16_t found = 0;
    for (auto _ : state) {
        // Event 7 has weekday times of 08:07, 12:00 and 17:00 besides its other two rulesets, so
        // 50 entries span many days.
        const EventList list = eventList(*s, eventAddress(7), int64_t(kNow), 50, kNow);
        found = list.count;
        benchmark::DoNotOptimize(list.times[0]);
    }
    state.counters["entries"] = found;
}
BENCHMARK(BM_EventList50)->Unit(benchmark::kMicrosecond);

class NullSender : public CommandSenderInterface {
public:
    uint32_t send(const uint8_t *message, uint32_t length) override {
        // Reading the last byte keeps the compiler from dropping the work of building the message.
        // It needs a length of at least 1.
        benchmark::DoNotOptimize(message[length - 1]);
        return 0;
    }
};

void BM_ActionMessage(benchmark::State &state) {
    Store s;
    s.devices[0] = std::make_unique<ExternalDevice>(defaultExternalDevice());
    s.rootValue.externalDevices[0] = {kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE};
    s.rootValue.externalDevicesCount = 1;
    EventSlot &slot = makeEvent(s, 0);
    slot.actions[0].action = std::make_unique<Action>(defaultAction());
    slot.actions[0].action->commands[0] = {kCommandBase, eCmd_code_COMMAND_ORVEX};
    slot.actions[0].action->commandsCount = 1;
    CommandSlot &cs = slot.actions[0].commands[0];
    cs.command = std::make_unique<CommandOrvex>(defaultCommand());
    // Refers to the only device, stored at index 0 above; device numbers start at 1, as 0 means
    // none in deviceValueOf.
    cs.command->externalDevice = 1;
    cs.command->operation = 4;
    cs.command->valueType = 2;
    // The kind tells which member of the limit value is in use, so it has to match the kind given
    // to defaultLimit and the selection filled below.
    cs.limitKind = LimitKind::SelectionSigned;
    cs.limit = std::make_unique<LimitValue>(defaultLimit(LimitKind::SelectionSigned));
    for (int i = 0; i < 26; ++i) {
        cs.limit->selection.options[i] = i * 100;
    }
    cs.limit->selection.optionsCount = 26;
    NullSender sender;
    PendingCommands pending;
    ActionRunner runner(s, sender, pending);
    // The runner expects the mutex to be held. Locking once outside the loop keeps it out of the
    // measured time, and the guard, declared after the store, is released before the store goes
    // away.
    std::lock_guard<std::mutex> lock(s.mutex());
    uint32_t failed = 0;
    for (auto _ : state) {
        // Result codes are collected with OR, so one failure in any iteration is still visible in
        // the check after the loop.
        failed |= runner.action_send_orvex_action(0, 0, 0);
        // A sent command waits for an answer that cannot come here. Without the removal the table
        // of 500 entries would fill up and change what is measured.
        pending.removeAt(0);
    }
    if (failed != 0)
        state.SkipWithError("the action was not sent");
}
BENCHMARK(BM_ActionMessage)->Unit(benchmark::kMicrosecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
