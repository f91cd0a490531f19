// The store's slots, defaults and lookups. A lookup decodes the address
// (event index in the low byte, sub-object index in bits 8 to 11, command
// index in bits 12 to 15; the upper bits are not looked at, the record's code
// selects the kind) and refuses what lies outside the capacities or does not
// exist with a log line.

#include "eventhandler/Store.hpp"

#include <command/cmdstr.hpp>
#include <log/Log.hpp>

#include <algorithm>
#include <cstring>

namespace evt {
namespace {

// Callers pass __LINE__ because the text has to name the check that refused; inside this helper it
// would give the same line for every caller. The casts to int match the %d conversions.
void refuse1(const char *op, int line, uint32_t i, uint32_t address) {
    log_error("%s - %s - %d: OK [%d : refId %d]", op, __FILE__, line, int(i), int(address));
}
void refuse2(const char *op, int line, uint32_t i, uint32_t j, uint32_t address) {
    log_error("%s - %s - %d: OK [%d - %d : refId %d]", op, __FILE__, line, int(i), int(j), int(address));
}
void refuse3(const char *op, int line, uint32_t i, uint32_t j, uint32_t k, uint32_t address) {
    log_error("%s - %s - %d: OK [%d - %d - %d : refId %d]", op, __FILE__, line, int(i), int(j), int(k), int(address));
}
void found1(const char *op, uint32_t i, uint32_t address) {
    log_debug("%s: OK [%d : refId %d]", op, int(i), int(address));
}
void found2(const char *op, uint32_t i, uint32_t j, uint32_t address) {
    log_debug("%s: OK [%d - %d : refId %d]", op, int(i), int(j), int(address));
}
void found3(const char *op, uint32_t i, uint32_t j, uint32_t k, uint32_t address) {
    log_debug("%s: OK [%d - %d - %d : refId %d]", op, int(i), int(j), int(k), int(address));
}

// The sub-object index limit of a kind: 16 contact triggers, 10 of the others.
template <typename T, size_t N>
T *subObject(Store &s, const char *op, uint32_t address, std::unique_ptr<T> (EventSlot::*member)[N]) {
    // The capacity comes from the member array's own length, so the limit follows the array when
    // its size changes. The sub-object index has four bits, so with an array of 10 the indexes 10
    // to 15 are refused here. Address 0x0305 means event 5, sub-object 3.
    const uint32_t capacity = N;
    const uint32_t e = addressEvent(address);
    const uint32_t j = addressSub(address);
    // The bounds have to be checked before the slot is read, since e and j index fixed arrays
    // below.
    if (address == kNewAddress || e >= kEvents || j >= capacity) {
        refuse2(op, __LINE__, e, j, address);
        return nullptr;
    }
    // A slot may be absent altogether, or be present with this one object missing; both end as a
    // null value and the same refusal.
    EventSlot *slot = s.events[e].get();
    T *value = slot != nullptr ? ((*slot).*member)[j].get() : nullptr;
    if (value == nullptr) {
        refuse2(op, __LINE__, e, j, address);
        return nullptr;
    }
    found2(op, e, j, address);
    return value;
}

} // namespace

// Inverse of limitCodeOf. None is the answer for a code that is no limit; Store::find relies on it
// to leave the value null for unknown codes.
LimitKind limitKindOf(uint16_t code) {
    switch (code) {
    case eCmd_code_BUNDLED_LIMITS_RANGE_SIGNED:
        return LimitKind::RangeSigned;
    case eCmd_code_BUNDLED_LIMITS_RANGE_UNSIGNED:
        return LimitKind::RangeUnsigned;
    case eCmd_code_BUNDLED_LIMITS_SELECTION_SIGNED:
        return LimitKind::SelectionSigned;
    case eCmd_code_BUNDLED_LIMITS_SELECTION_UNSIGNED:
        return LimitKind::SelectionUnsigned;
    case eCmd_code_BUNDLED_LIMITS_SELECTION_STRING:
        return LimitKind::SelectionString;
    case eCmd_code_BUNDLED_LIMITS_BOOLEAN:
        return LimitKind::Boolean;
    default:
        return LimitKind::None;
    }
}

// Returns 0 for None, the same code the snapshot walk and setDefault take as a reference to
// nothing.
uint16_t limitCodeOf(LimitKind kind) {
    switch (kind) {
    case LimitKind::RangeSigned:
        return eCmd_code_BUNDLED_LIMITS_RANGE_SIGNED;
    case LimitKind::RangeUnsigned:
        return eCmd_code_BUNDLED_LIMITS_RANGE_UNSIGNED;
    case LimitKind::SelectionSigned:
        return eCmd_code_BUNDLED_LIMITS_SELECTION_SIGNED;
    case LimitKind::SelectionUnsigned:
        return eCmd_code_BUNDLED_LIMITS_SELECTION_UNSIGNED;
    case LimitKind::SelectionString:
        return eCmd_code_BUNDLED_LIMITS_SELECTION_STRING;
    case LimitKind::Boolean:
        return eCmd_code_BUNDLED_LIMITS_BOOLEAN;
    default:
        return 0;
    }
}

// The bases use only bits from 20 upwards, which leaves the low 16 bits free for the event,
// sub-object and command indexes. For example 0x00A02103 decodes to event 3, action 1, command 2.
// The lookups ignore the base, so it is the code and not the address that decides the kind.
uint32_t limitAddressBase(LimitKind kind) {
    switch (kind) {
    case LimitKind::RangeSigned:
        return 0x00A00000u;
    case LimitKind::RangeUnsigned:
        return 0x00B00000u;
    case LimitKind::SelectionSigned:
        return 0x00C00000u;
    case LimitKind::SelectionUnsigned:
        return 0x00D00000u;
    case LimitKind::SelectionString:
        return 0x00F00000u;
    case LimitKind::Boolean:
        return 0x01100000u;
    default:
        return 0;
    }
}

// Value initialisation zeroes the counts, so a fresh root lists no events and no devices.
EventHandlerValue defaultRoot() {
    return EventHandlerValue{};
}

// The default is enabled and open from time 0 to kLastTime, but it lists no add ruleset, so
// nextTrigger finds no time for it until one is added.
EventDefinition defaultEventDefinition() {
    EventDefinition v{};
    v.enabled = 1;
    // The lookups refuse kNewAddress, so this entry names an action that has no address yet.
    // setDefault does not use the listed address either; it builds the action's address from the
    // list position.
    v.actions[0] = {kNewAddress, eCmd_code_ACTION};
    v.actionsCount = 1;
    v.startTime = 0;
    v.endTime = kLastTime;
    v.eventId = 0xFFFFFFFFu;
    return v;
}

// An interval of 1 does not restrict anything: Round::run treats an interval as active only from 2
// upwards. With all lists empty as well, this ruleset has no active dimension and searchRuleset
// ends with kNone.
AddRuleset defaultAddRuleset() {
    AddRuleset v{};
    v.yearInterval = v.monthInterval = v.weekInterval = 1;
    v.dayInterval = 1;
    return v;
}

// Exclusion periods include both ends, so this one covers only second 0, a time searchRuleset does
// not return as a trigger.
SubTimestamp defaultSubTimestamp() {
    return SubTimestamp{0, 0};
}

TriggerContact defaultTriggerContact() {
    return TriggerContact{0, 0, 1};
}

Action defaultAction() {
    Action v{};
    v.trigger = 0;
    v.triggerMode = 4;
    return v;
}

CommandOrvex defaultCommand() {
    CommandOrvex v{};
    v.tag = 1;
    // One limit is listed from the start, without an address yet. Its code is not 0, so setDefault
    // goes on to the limit once the command's default is stored.
    v.limits = {kNewAddress, eCmd_code_BUNDLED_LIMITS_RANGE_SIGNED};
    v.limitsCount = 1;
    v.valueType = 1;
    v.operation = 3;
    return v;
}

ExternalDevice defaultExternalDevice() {
    ExternalDevice v{};
    // The text takes 16 bytes with its terminator, and name has to be at least that long.
    std::strcpy(v.name, "external device");
    v.option1 = 1;
    v.option2 = 3;
    // IPv4 addresses are held as numbers with the first octet in the top byte; this one is the
    // loopback address.
    v.ipAddress = 0x7F000001u;
    v.multicastAddress = 0xEFFEDEDEu;
    v.deviceIndex = 1;
    v.builtIn = 1;
    return v;
}

LimitValue defaultLimit(LimitKind kind) {
    LimitValue v;
    // The value has alternative layouts for the different kinds, so all its bytes are zeroed
    // rather than one member. SelectionString and None set nothing afterwards and stay all zero.
    std::memset(&v, 0, sizeof v);
    switch (kind) {
    case LimitKind::RangeSigned:
        v.range = {100, -100, 1, 100};
        break;
    case LimitKind::RangeUnsigned:
        v.range = {100, 0, 1, 100};
        break;
    case LimitKind::SelectionSigned:
    case LimitKind::SelectionUnsigned:
        v.selection.options[0] = 10;
        v.selection.optionsCount = 1;
        v.selection.factor = 1;
        break;
    case LimitKind::Boolean:
        v.boolean.value = 1;
        break;
    default:
        break;
    }
    return v;
}

Store::Store() {
    clear();
}

// Destroys the objects, so a pointer obtained from a lookup before this call must not be used
// after it. The field own is not touched here; restore resets it separately under the same lock.
void Store::clear() {
    rootValue = defaultRoot();
    for (auto &d : devices) {
        d.reset();
    }
    for (auto &e : events) {
        e.reset();
    }
    dirty = saved = changed = 0;
}

// Creates the slot on first use. The index is not checked, so the caller must keep e below
// kEvents. A slot alone does not make an event: its definition stays null until somebody sets it,
// which is why the lookups test both.
EventSlot &Store::slot(uint16_t e) {
    if (!events[e]) {
        events[e] = std::make_unique<EventSlot>();
    }
    return *events[e];
}

// There is only one root, so any address except kNewAddress leads to it.
EventHandlerValue *Store::root(uint32_t address) {
    if (address == kNewAddress) {
        refuse1("prop_getEventHandler", __LINE__, 0, address);
        return nullptr;
    }
    found1("prop_getEventHandler", 0, address);
    return &rootValue;
}

ExternalDevice *Store::externalDevice(uint32_t address) {
    // The whole low byte is the device index here; devices have no sub-object or command part.
    const uint32_t i = address & 0xFFu;
    if (address == kNewAddress || i >= kExternalDevices || !devices[i]) {
        refuse1("prop_getBundledExternalDevice", __LINE__, i, address);
        return nullptr;
    }
    found1("prop_getBundledExternalDevice", i, address);
    return devices[i].get();
}

EventDefinition *Store::eventDefinition(uint32_t address) {
    const uint32_t e = addressEvent(address);
    // The order of the tests matters: the range first, then the slot, then the definition inside
    // it.
    if (address == kNewAddress || e >= kEvents || !events[e] || !events[e]->definition) {
        refuse1("prop_getEventDefinition", __LINE__, e, address);
        return nullptr;
    }
    found1("prop_getEventDefinition", e, address);
    return events[e]->definition.get();
}

Action *Store::action(uint32_t address) {
    const uint32_t e = addressEvent(address);
    const uint32_t a = addressSub(address);
    if (address == kNewAddress || e >= kEvents || a >= kActionsPerEvent || !events[e] ||
        !events[e]->actions[a].action) {
        refuse2("prop_getAction", __LINE__, e, a, address);
        return nullptr;
    }
    found2("prop_getAction", e, a, address);
    return events[e]->actions[a].action.get();
}

// Only the event's slot and the command itself are tested. The command slots sit beside the action
// pointer, so a command can be found even while its action object is missing.
CommandOrvex *Store::command(uint32_t address) {
    const uint32_t e = addressEvent(address);
    const uint32_t a = addressSub(address);
    const uint32_t c = addressCommand(address);
    if (address == kNewAddress || e >= kEvents || a >= kActionsPerEvent || c >= kCommandsPerAction || !events[e] ||
        !events[e]->actions[a].commands[c].command) {
        refuse3("prop_getCommandOrvex", __LINE__, e, a, c, address);
        return nullptr;
    }
    found3("prop_getCommandOrvex", e, a, c, address);
    return events[e]->actions[a].commands[c].command.get();
}

AddRuleset *Store::addRuleset(uint32_t address) {
    return subObject(*this, "prop_getAddRuleset", address, &EventSlot::addRulesets);
}

SubTimestamp *Store::subTimestamp(uint32_t address) {
    return subObject(*this, "prop_getSubTimestamp", address, &EventSlot::subTimestamps);
}

TriggerContact *Store::triggerContact(uint32_t address) {
    return subObject(*this, "prop_getTriggerContact", address, &EventSlot::contacts);
}

// The kind has to match the one stored: a command slot holds one limit, and asking for a signed
// range where an unsigned one is stored is refused like a missing limit.
LimitValue *Store::bundledLimit(LimitKind kind, uint32_t address) {
    const char *op = "prop_getBundledLimits";
    const uint32_t e = addressEvent(address);
    const uint32_t a = addressSub(address);
    const uint32_t c = addressCommand(address);
    // The slot test has to come before the reference to the command slot is formed below.
    if (address == kNewAddress || e >= kEvents || a >= kActionsPerEvent || c >= kCommandsPerAction || !events[e]) {
        refuse3(op, __LINE__, e, a, c, address);
        return nullptr;
    }
    CommandSlot &cs = events[e]->actions[a].commands[c];
    if (!cs.limit || cs.limitKind != kind) {
        refuse3(op, __LINE__, e, a, c, address);
        return nullptr;
    }
    found3(op, e, a, c, address);
    return cs.limit.get();
}

// An event counts only when its definition exists and the root lists it as well. A definition left
// in its slot but no longer in the root's list gives false.
bool Store::eventDefined(uint16_t e) const {
    if (e >= kEvents || !events[e] || !events[e]->definition) {
        return false;
    }
    // The stored count is capped so that it cannot lead the loop past the array.
    const uint16_t n = std::min<uint16_t>(rootValue.eventDefinitionsCount, kEvents);
    for (uint16_t i = 0; i < n; ++i) {
        const uint32_t a = rootValue.eventDefinitions[i].address;
        if (a != kNewAddress && addressEvent(a) == e) {
            return true;
        }
    }
    return false;
}

// The result points into the store for the event and its rulesets, while exclusions are copied. It
// must therefore be used before those objects are changed or cleared. Missing references are
// passed over without the log lines that the lookups would write.
EventRules Store::rulesOf(uint16_t e) {
    EventRules r;
    if (e >= kEvents || !events[e] || !events[e]->definition) {
        return r;
    }
    const EventDefinition &ev = *events[e]->definition;
    r.event = &ev;
    r.rulesetCount = std::min<uint16_t>(ev.addRulesetCount, kAddRulesetsPerEvent);
    for (uint16_t i = 0; i < r.rulesetCount; ++i) {
        const uint32_t a = ev.addRuleset[i].address;
        const uint32_t re = addressEvent(a);
        const uint32_t j = addressSub(a);
        // A missing ruleset keeps its place as a null pointer, because nextTrigger reports a
        // ruleset by its position in this list. The reference may lead to another event's slot, so
        // the event index comes from the address and not from e.
        r.rulesets[i] = (a != kNewAddress && re < kEvents && j < kAddRulesetsPerEvent && events[re])
                            ? events[re]->addRulesets[j].get()
                            : nullptr;
    }
    const uint16_t subs = std::min<uint16_t>(ev.subRulesetCount, kSubTimestampsPerEvent);
    for (uint16_t i = 0; i < subs; ++i) {
        const uint32_t a = ev.subRuleset[i].address;
        const uint32_t se = addressEvent(a);
        const uint32_t j = addressSub(a);
        const SubTimestamp *st = (a != kNewAddress && se < kEvents && j < kSubTimestampsPerEvent && events[se])
                                     ? events[se]->subTimestamps[j].get()
                                     : nullptr;
        if (st != nullptr) {
            // Exclusions are packed without gaps, as their position is not reported anywhere.
            r.exclusions[r.exclusionCount++] = *st;
        }
    }
    return r;
}

// The return value is 0 whether or not a trigger was found. Without one, time and ruleset receive
// the values of a default Trigger.
uint32_t Store::timetrig_create_single_time_trigger(uint16_t e, cal::Time now, uint32_t *time, uint16_t *ruleset) {
    const Trigger t = nextTrigger(rulesOf(e), now);
    *time = t.time;
    *ruleset = t.ruleset;
    return 0;
}

} // namespace evt
