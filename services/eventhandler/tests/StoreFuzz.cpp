// Fuzz target of the store: random SET_REQ and SET_FRC records at random
// addresses and levels 39 to 50. After each record the store must keep its
// invariants (counts within capacity, texts terminated, every listed
// reference either new or resolving) and every defined event's trigger
// computation must return a time inside the event's period.
//
// Input: records of [kind][level][flags][event][sub | command << 4][length]
// and `length` bytes. Flags bit 0: SET_FRC; bit 1: the address is all ones;
// bit 2: instead of the bytes, a list of new references of the kind (the
// length byte gives the count and the event's start time).

#include "eventhandler/Store.hpp"

#include <command/cmd_helpers.hpp>

#include <cstdlib>
#include <cstring>

namespace {

using namespace evt;

// One row per record shape the target can build. A listTag of 0 means the row has no reference
// list, so flag bit 2 is ignored for it; a listCode of 0 beside a nonzero tag means the code comes
// from kLimitCodes.
struct KindInfo {
    uint16_t code;
    uint32_t base;
    uint8_t listTag;
    uint16_t listCode;
};

// A code is repeated when its records can carry lists under different tags, since each generated
// list fills just one tag.
constexpr KindInfo kKinds[] = {
    {eCmd_code_EVENT_HANDLER, kRootAddress, 2, eCmd_code_EVENT_DEFINITION},
    {eCmd_code_EVENT_HANDLER, kRootAddress, 1, eCmd_code_BUNDLED_EXTERNAL_DEVICE},
    {eCmd_code_EVENT_DEFINITION, kEventBase, 4, eCmd_code_ACTION},
    {eCmd_code_EVENT_DEFINITION, kEventBase, 7, eCmd_code_ADD_RULESET},
    {eCmd_code_EVENT_DEFINITION, kEventBase, 8, eCmd_code_SUB_TIMESTAMP},
    {eCmd_code_EVENT_DEFINITION, kEventBase, 9, eCmd_code_TRIGGER_CONTACT},
    {eCmd_code_ACTION, kActionBase, 3, eCmd_code_COMMAND_ORVEX},
    {eCmd_code_COMMAND_ORVEX, kCommandBase, 6, 0},
    {eCmd_code_ADD_RULESET, kAddRulesetBase, 0, 0},
    {eCmd_code_SUB_TIMESTAMP, kSubTimestampBase, 0, 0},
    {eCmd_code_TRIGGER_CONTACT, kContactBase, 0, 0},
    {eCmd_code_BUNDLED_EXTERNAL_DEVICE, kExternalDeviceBase, 0, 0},
    {30000, 0x00A00000, 0, 0},
    {30001, 0x00B00000, 0, 0},
    {30002, 0x00C00000, 0, 0},
    {30003, 0x00D00000, 0, 0},
    {30005, 0x00F00000, 0, 0},
    {30007, 0x01100000, 0, 0},
};
constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];
// Indexed by length % 7, so the number of entries and that modulus must change together.
constexpr uint16_t kLimitCodes[] = {30000, 30001, 30002, 30003, 30004, 30005, 30007};

// Aborts rather than using assert, so the checks still act in builds with NDEBUG and the fuzzer
// sees a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The search is bounded by the field size, so a missing terminator is detected without reading
// past the field.
bool terminated(const char *text, size_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

// The count is checked before the loop, because a count above capacity would make the loop itself
// read past the array. A new reference is exempt from lookup as it has no target yet.
void checkRefs(Store &s, const Ref *refs, uint16_t count, uint16_t capacity) {
    check(count <= capacity);
    for (uint16_t i = 0; i < count; ++i) {
        const Ref r = refs[i];
        check(r.address == kNewAddress || s.find(r.code, r.address) != nullptr);
    }
}

void checkInvariants(Store &s) {
    checkRefs(s, s.rootValue.externalDevices, s.rootValue.externalDevicesCount, kExternalDevices);
    checkRefs(s, s.rootValue.eventDefinitions, s.rootValue.eventDefinitionsCount, kEvents);
    for (const auto &d : s.devices) {
        if (d) {
            check(terminated(d->name, sizeof d->name) && terminated(d->description, sizeof d->description));
        }
    }
    // A constant instead of the clock, so a failing input replays identically.
    const cal::Time now = 1735689600; // 2025-01-01
    for (uint16_t e = 0; e < kEvents; ++e) {
        EventSlot *slot = s.events[e].get();
        if (slot == nullptr || !slot->definition) {
            continue;
        }
        const EventDefinition &ev = *slot->definition;
        check(terminated(ev.name, sizeof ev.name) && terminated(ev.description, sizeof ev.description));
        checkRefs(s, ev.actions, ev.actionsCount, kActionsPerEvent);
        checkRefs(s, ev.addRuleset, ev.addRulesetCount, kAddRulesetsPerEvent);
        checkRefs(s, ev.subRuleset, ev.subRulesetCount, kSubTimestampsPerEvent);
        checkRefs(s, ev.contactTriggers, ev.contactTriggersCount, kContactsPerEvent);
        for (const ActionSlot &as : slot->actions) {
            if (as.action) {
                checkRefs(s, as.action->commands, as.action->commandsCount, kCommandsPerAction);
            }
            for (const CommandSlot &cs : as.commands) {
                // A limit reference that is no longer new must resolve to a limit of the kind its
                // code names.
                if (cs.command && cs.command->limits.address != kNewAddress) {
                    check(s.bundledLimit(limitKindOf(cs.command->limits.code), cs.command->limits.address) != nullptr);
                }
                // limitKind decides which member of the limit may be read, so it is tested before
                // the options are touched.
                if (cs.limit &&
                    (cs.limitKind == LimitKind::SelectionSigned || cs.limitKind == LimitKind::SelectionUnsigned)) {
                    check(cs.limit->selection.optionsCount <= 26);
                }
                if (cs.limit && cs.limitKind == LimitKind::SelectionString) {
                    check(terminated(cs.limit->string.options, sizeof cs.limit->string.options));
                }
            }
        }
        for (const auto &r : slot->addRulesets) {
            if (r) {
                check(r->yearsCount <= 20 && r->monthsCount <= 12 && r->daysOfMonthCount <= 31 &&
                      r->weekdaysOfMonthCount <= 42 && r->weekdaysCount <= 7 && r->timesOfDayCount <= 69);
            }
        }
        if (s.eventDefined(e)) {
            const Trigger t = nextTrigger(s.rulesOf(e), now);
            // Zero is accepted as no trigger. Any other time must be no earlier than the later of
            // now and the start; the end itself is still allowed.
            check(t.time == 0 || (t.time >= now && t.time >= ev.startTime && t.time <= ev.endTime));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The object outlives each call, so it is cleared first; otherwise a result would depend on
    // earlier inputs.
    static Store schedule;
    Store *store = &schedule;
    store->clear();
    // Held for the whole input, covering both set and the checks. std::mutex is not recursive, so
    // nothing called below may lock it again.
    std::lock_guard<std::mutex> lock(store->mutex());
    size_t pos = 0;
    // Fewer than six trailing bytes cannot form a header and are ignored.
    while (pos + 6 <= size) {
        const KindInfo &k = kKinds[data[pos] % kKindCount];
        const uint32_t level = 39 + data[pos + 1] % 12;
        const uint8_t flags = data[pos + 2];
        const uint32_t e = data[pos + 3] % 201; // 200 is one past the last event
        const uint32_t sub = data[pos + 4] & 0x0F;
        const uint32_t cmd = data[pos + 4] >> 4;
        const uint8_t length = data[pos + 5];
        pos += 6;
        cmd_record_t rec{};
        rec.code = k.code;
        // Each part has its own digits: event 5 with byte 0x21 gives sub 1 and command 2, hence
        // base + 0x2105. The largest event, 200, stays below 0x100 and cannot spill into sub.
        rec.address = k.base + cmd * 0x1000u + sub * 0x100u + e;
        if (k.code == eCmd_code_EVENT_HANDLER) {
            rec.address = k.base;
        } else if (k.code == eCmd_code_BUNDLED_EXTERNAL_DEVICE) {
            rec.address = k.base + e % 12;
        }
        // Comes after the fixed addresses above, so it overrides those too.
        if (flags & 2) {
            rec.address = kNewAddress;
        }
        if ((flags & 4) && k.listTag != 0) {
            // Length 11 gives five references, or for a command a single one with code 30004 (11 %
            // 7 = 4). A multiple of 6 gives an empty list where listCode is set.
            const uint16_t n = k.listCode == 0 ? 1 : length % 6;
            const uint16_t code = k.listCode != 0 ? k.listCode : kLimitCodes[length % 7];
            Ref refs[6];
            for (uint16_t i = 0; i < n; ++i) {
                refs[i] = {kNewAddress, code};
            }
            cmd_listAddArray(rec.paramList, &rec.paramListLen, k.listTag, refs, 6, n);
            // Start times fall on both sides of the fixed now: length 191 gives 1735687600, 2000
            // seconds before it, and 192 gives 1735691200, 1600 seconds after. This branch leaves
            // pos alone, so the next header follows directly.
            if (k.code == eCmd_code_EVENT_DEFINITION) {
                cmd_listAddI32(rec.paramList, &rec.paramListLen, 5, 1735000000 + length * 3600);
            }
        } else {
            // Clamped to the bytes left, so a truncated last record is still tried and pos never
            // passes size, which keeps size - pos from wrapping.
            const size_t n = length < size - pos ? length : size - pos;
            std::memcpy(rec.paramList, data + pos, n);
            rec.paramListLen = uint16_t(n);
            pos += n;
        }
        store->set(rec, level, (flags & 1) != 0, nullptr);
        // Run after every record, accepted or not, so an abort points at the record that broke the
        // state.
        checkInvariants(*store);
    }
    return 0;
}
