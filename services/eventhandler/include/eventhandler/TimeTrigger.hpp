#pragma once
// The next trigger time of one event: its add rulesets, restricted to its
// validity period, minus its exclusion periods. No allocation, no shared
// state: every computation keeps its scratch lists on its own stack.

#include "eventhandler/Calendar.hpp"
#include "eventhandler/Objects.hpp"

#include <cstdint>

namespace evt {

// Rounds one add ruleset may take before it gives nothing.
inline constexpr int kMaxRounds = 50;

// What the computation reads of one event, gathered from the store.
struct EventRules {
    const EventDefinition *event = nullptr;
    const AddRuleset *rulesets[kAddRulesetsPerEvent] = {}; // null: listed but missing
    uint16_t rulesetCount = 0;
    SubTimestamp exclusions[kSubTimestampsPerEvent] = {};
    uint16_t exclusionCount = 0;
};

struct Trigger {
    uint32_t time = 0;    // 0: none
    uint16_t ruleset = 0; // index of the add ruleset that produced it
};

// The earliest trigger at or after now (0 when there is none).
Trigger nextTrigger(const EventRules &rules, cal::Time now);

// The windows of one round of one ruleset, for tests and tools.
struct Window {
    cal::Time start;
    cal::Time end;
};

// Writes a date line as the service logs it: "%s: %02d-%02d-%d %02d:%02d:%02d - (%d) %s".
void logDate(int level, const char *label, cal::Time t);

} // namespace evt
