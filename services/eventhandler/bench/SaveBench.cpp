// The settings file of a full schedule: 200 events with every child (ten
// actions of five commands, ten add rulesets, ten exclusions, sixteen
// contacts), saved and restored. Reported: records, file size, the time the
// store's mutex is held by a save (goal: under 20 ms) and the whole time.

#include "eventhandler/Service.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <log/Logger.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

using namespace evt;

// A constant time, 2025-03-06 00:00 UTC, keeps runs comparable.
struct FixedClock : WallClockInterface {
    time_t now() override { return 1741219200; }
};
// Reports success and drops the message, so no IPC connection takes part in the measurement.
struct NullOutbox : OutboxInterface {
    uint32_t send(const uint8_t *, uint32_t, const ipc_msg_t *) override { return 0; }
    void setAddress(uint32_t, uint16_t) override {}
};
struct NullSender : CommandSenderInterface {
    uint32_t send(const uint8_t *, uint32_t) override { return 0; }
};
// The service logs at level 6 by default: debug lines are offered to the
// logger and filtered there. The lines that pass are dropped here.
struct QuietLogger : orvex::log::Logger {
    QuietLogger() : Logger(orvex::log::kInfo, "-event- ", false) {}
    void print(const std::string &, int) override {}
};

// Fills every table to its limit; the caller holds the store's mutex. One event gets 1 definition,
// 10 actions, 50 commands, 50 limit values, 10 rulesets, 10 exclusions and 16 contacts: 147
// objects, or 29,400 for 200 events. Each count must match the references and objects written
// below it.
void fill(Store &s) {
    s.rootValue.externalDevicesCount = kExternalDevices;
    for (uint16_t d = 0; d < kExternalDevices; ++d) {
        s.rootValue.externalDevices[d] = {kExternalDeviceBase + d, eCmd_code_BUNDLED_EXTERNAL_DEVICE};
        s.devices[d] = std::make_unique<ExternalDevice>(defaultExternalDevice());
    }
    s.rootValue.eventDefinitionsCount = kEvents;
    for (uint16_t e = 0; e < kEvents; ++e) {
        s.rootValue.eventDefinitions[e] = {eventAddress(e), eCmd_code_EVENT_DEFINITION};
        EventSlot &slot = s.slot(e);
        slot.definition = std::make_unique<EventDefinition>(defaultEventDefinition());
        EventDefinition &ev = *slot.definition;
        ev.startTime = 1704067200;
        ev.actionsCount = kActionsPerEvent;
        ev.addRulesetCount = kAddRulesetsPerEvent;
        ev.subRulesetCount = kSubTimestampsPerEvent;
        ev.contactTriggersCount = kContactsPerEvent;
        for (uint16_t a = 0; a < kActionsPerEvent; ++a) {
            ev.actions[a] = {subAddress(kActionBase, a, e), eCmd_code_ACTION};
            ActionSlot &as = slot.actions[a];
            as.action = std::make_unique<Action>(defaultAction());
            as.action->commandsCount = kCommandsPerAction;
            for (uint16_t c = 0; c < kCommandsPerAction; ++c) {
                as.action->commands[c] = {commandAddress(c, a, e), eCmd_code_COMMAND_ORVEX};
                as.commands[c].command = std::make_unique<CommandOrvex>(defaultCommand());
                // Command, action and event use separate hex digits, so addresses do not collide:
                // c = 4, a = 9, e = 199 adds 0x4000 + 0x900 + 0xC7 = 0x49C7 to the base. This
                // holds while a stays below 16 and e below 256.
                as.commands[c].command->limits = {limitAddressBase(LimitKind::SelectionSigned) + c * 0x1000u +
                                                      a * 0x100u + e,
                                                  eCmd_code_BUNDLED_LIMITS_SELECTION_SIGNED};
                as.commands[c].limitKind = LimitKind::SelectionSigned;
                as.commands[c].limit = std::make_unique<LimitValue>(defaultLimit(LimitKind::SelectionSigned));
                as.commands[c].limit->selection.optionsCount = 26;
            }
        }
        for (uint16_t j = 0; j < kAddRulesetsPerEvent; ++j) {
            ev.addRuleset[j] = {subAddress(kAddRulesetBase, j, e), eCmd_code_ADD_RULESET};
            slot.addRulesets[j] = std::make_unique<AddRuleset>(defaultAddRuleset());
            // The count is set first and the loop then writes exactly that many entries, from 0 to
            // 68000.
            slot.addRulesets[j]->timesOfDayCount = 69;
            for (uint16_t t = 0; t < 69; ++t) {
                slot.addRulesets[j]->timesOfDay[t] = t * 1000u;
            }
        }
        for (uint16_t j = 0; j < kSubTimestampsPerEvent; ++j) {
            ev.subRuleset[j] = {subAddress(kSubTimestampBase, j, e), eCmd_code_SUB_TIMESTAMP};
            // Placeholder times: this benchmark stores exclusions and does not evaluate them.
            slot.subTimestamps[j] = std::make_unique<SubTimestamp>(SubTimestamp{1, 2});
        }
        for (uint16_t j = 0; j < kContactsPerEvent; ++j) {
            ev.contactTriggers[j] = {subAddress(kContactBase, j, e), eCmd_code_TRIGGER_CONTACT};
            slot.contacts[j] = std::make_unique<TriggerContact>(defaultTriggerContact());
        }
    }
}

struct Fixture {
    Fixture() {
        // Set before the handler is created, so that lines logged during its construction go to
        // the quiet logger too.
        orvex::log::setLogger(&logger);
        // A writable array and not a string literal, because mkdtemp replaces the X characters in
        // place.
        char tmpl[] = "/tmp/evt-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        handler = std::make_unique<EventHandler>(clock, outbox, sender, dir);
        // Held only until the constructor ends. save() takes this mutex itself, so it must be free
        // by then.
        std::lock_guard lock(handler->store().mutex());
        fill(handler->store());
    }
    ~Fixture() {
        // Detaches the logger before the member is destroyed, so the logging library keeps no
        // pointer to a dead object.
        orvex::log::setLogger(nullptr);
        std::filesystem::remove_all(dir);
    }
    QuietLogger logger;
    FixedClock clock;
    NullOutbox outbox;
    NullSender sender;
    std::string dir;
    // Declared last and therefore destroyed first, while the clock, outbox and sender handed to it
    // still exist.
    std::unique_ptr<EventHandler> handler;
};

// Walks the image from header to header without looking at the contents. It stops when fewer than
// 8 bytes are left, so an empty image gives 0.
size_t countRecords(const std::string &image) {
    size_t n = 0;
    for (size_t pos = 0; pos + 8 <= image.size(); ++n) {
        // Bytes 6 and 7 of the 8-byte header hold the parameter length, high byte first: 00 0D
        // moves on by 8 + 13 = 21. The casts keep a signed char of 0x80 or more from turning
        // negative.
        pos += 8 + ((uint8_t(image[pos + 6]) << 8) | uint8_t(image[pos + 7]));
    }
    return n;
}

void BM_SaveFullSchedule(benchmark::State &state) {
    Fixture f;
    uint64_t lockedUs = 0;
    uint64_t worstUs = 0;
    for (auto _ : state) {
        if (f.handler->save() != 0) {
            state.SkipWithError("save failed");
            return;
        }
        // The value covers the latest save only, so it is read after each one, for the sum as well
        // as for the maximum.
        lockedUs += f.handler->lastSaveLockedUs();
        worstUs = std::max(worstUs, f.handler->lastSaveLockedUs());
    }
    const std::string image = f.handler->settingsImage();
    state.counters["records"] = double(countRecords(image));
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.handler->savePath()));
    // Mean per save in milliseconds: 36,000 us over 3 iterations gives 12, to be compared with the
    // goal of 20.
    state.counters["mutex_held_ms"] = double(lockedUs) / 1000.0 / double(state.iterations());
    state.counters["mutex_held_worst_ms"] = double(worstUs) / 1000.0;
}
BENCHMARK(BM_SaveFullSchedule)->Unit(benchmark::kMillisecond);

void BM_RestoreFullSchedule(benchmark::State &state) {
    Fixture f;
    // Writes the file that the loop restores; done once and outside the measured time.
    if (f.handler->save() != 0) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        f.handler->restore();
    }
    std::lock_guard lock(f.handler->store().mutex());
    // Read after the last restore, so the report shows how many events the store holds then;
    // fill() had set kEvents.
    state.counters["events"] = double(f.handler->store().rootValue.eventDefinitionsCount);
}
BENCHMARK(BM_RestoreFullSchedule)->Unit(benchmark::kMillisecond);

} // namespace
ORVEX_BENCHMARK_MAIN();
