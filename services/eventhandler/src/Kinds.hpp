#pragma once
// The kinds of the schedule as the store's sources share them (Kinds.cpp
// holds the table and the rules; StoreAccess.cpp and ValueRecords.cpp walk it).
#include "eventhandler/Store.hpp"

#include <properties/FieldWalk.hpp>

#include <cstdint>

namespace evt {

struct SetContext {
    Store &store;
    const cmd_record_t &record;
    uint32_t level;
    void *work;
    const void *stored;
};

using RuleFn = uint32_t (*)(SetContext &);

struct Kind {
    prop::ValueType type;
    prop::Limits limits;
    const char *setName;
    int indexes; // how the log line decodes the address: 1, 2 or 3 indexes
    RuleFn rule;
};

/// The kind of a code; null when the schedule has none.
const Kind *kindOf(uint16_t code);

/// An array parameter that holds more elements than its field: 0, or 16 with
/// a log line (a plain set refuses what a forced set would cut).
uint32_t checkWireCounts(const prop::ValueType &vt, const cmd_record_t &record);

/// The debug line of a stored value, its address decoded as the kind says.
void logStored(const Kind &k, uint32_t address);

// A zeroed working value, so that the change test over whole values
// (padding included) compares like with like.
struct Work {
    alignas(8) uint8_t bytes[sizeof(EventHandlerValue) > sizeof(EventDefinition) ? sizeof(EventHandlerValue)
                                                                                 : sizeof(EventDefinition)] = {};
};
static_assert(sizeof(Work) >= sizeof(ExternalDevice) && sizeof(Work) >= sizeof(AddRuleset));

} // namespace evt
