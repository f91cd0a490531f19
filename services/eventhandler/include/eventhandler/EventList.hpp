#pragma once
// The EVENT_LIST query: the coming trigger times of one event, named by its
// event id. The query marks the store busy (the timer pauses its trigger
// processing) and holds the store's mutex while it computes.

#include "eventhandler/Store.hpp"

#include <command/cmd_types.hpp>

#include <cstdint>

namespace evt {

inline constexpr uint16_t kEventListMax = 50;

struct EventList {
    uint32_t times[kEventListMax];
    uint8_t rulesets[kEventListMax];
    uint16_t count = 0;
};

// Up to `count` trigger times (0 or above 50: 50) of the event whose id is
// `id`, from `start` on (below 1: now). Takes the store's mutex.
EventList eventList(Store &store, uint32_t id, int64_t start, uint16_t count, cal::Time now);

// The GET of EVENT_LIST: parameters tag 1 u32 id, tag 2 u32 start, tag 3 u16
// count; the answer's tag 1 holds the times (u32), tag 2 the ruleset indexes
// (u8). 0, or 0x10000 when the parameters cannot be read.
uint32_t eventListRequest(Store &store, const cmd_record_t &request, cmd_record_t *answer, cal::Time now);

} // namespace evt
