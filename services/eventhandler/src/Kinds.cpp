// Every kind of the schedule, once, as data: its fields in tag order and
// their limits, and the rules a kind adds: creating children, rewriting
// addresses, sorted lists without duplicates, and `builtIn` below level 50.
// The set operation that walks them, one for all kinds, is the store's
// (StoreAccess.cpp); the records that carry a value are ValueRecords.cpp.

#include "Kinds.hpp"

#include <properties/FieldMacros.hpp>
#include <properties/FieldWalk.hpp>

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>
#include <log/Log.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace evt {
namespace walk = prop;
namespace {

using prop::Field;
using prop::FieldKind;
using walk::FieldLimit;
using walk::Limits;

// ---- fields ----
#define F(T, tag, kind, field) PROP_FIELD(T, tag, kind, field)
#define TEXT(T, tag, field) PROP_TEXT(T, tag, field)
#define ARRAY(T, tag, kind, field, countField) PROP_ARRAY(T, tag, kind, field, countField)

// Each entry ties a wire tag to a member of the struct; an array entry also names the member that
// holds its element count. The limits tables further down carry no tags, so entry i there belongs
// to entry i here: a field added, removed or moved needs the same change in the matching limits
// table.
constexpr Field kRootFields[] = {
    ARRAY(EventHandlerValue, 1, ArrayRef6, externalDevices, externalDevicesCount),
    ARRAY(EventHandlerValue, 2, ArrayRef6, eventDefinitions, eventDefinitionsCount),
};
// Tags 4, 7, 8 and 9 hold references to the event's children. ruleEvent rewrites the addresses in
// them, so an address chosen by the sender does not survive.
constexpr Field kEventFields[] = {
    TEXT(EventDefinition, 1, name),
    TEXT(EventDefinition, 2, description),
    F(EventDefinition, 3, U8, enabled),
    ARRAY(EventDefinition, 4, ArrayRef6, actions, actionsCount),
    F(EventDefinition, 5, U32, startTime),
    F(EventDefinition, 6, U32, endTime),
    ARRAY(EventDefinition, 7, ArrayRef6, addRuleset, addRulesetCount),
    ARRAY(EventDefinition, 8, ArrayRef6, subRuleset, subRulesetCount),
    ARRAY(EventDefinition, 9, ArrayRef6, contactTriggers, contactTriggersCount),
    F(EventDefinition, 10, U8, ignoreSchedule),
    F(EventDefinition, 11, U32, eventId),
};
// The lists under tags 5 to 10 are sorted in place by ruleAddRuleset, so they end up ascending and
// not in the order sent.
constexpr Field kAddRulesetFields[] = {
    F(AddRuleset, 1, U8, yearInterval),
    F(AddRuleset, 2, U8, monthInterval),
    F(AddRuleset, 3, U8, weekInterval),
    F(AddRuleset, 4, U16, dayInterval),
    ARRAY(AddRuleset, 5, ArrayU16, years, yearsCount),
    ARRAY(AddRuleset, 6, ArrayU8, months, monthsCount),
    ARRAY(AddRuleset, 7, ArrayU8, daysOfMonth, daysOfMonthCount),
    ARRAY(AddRuleset, 8, ArrayU8, weekdaysOfMonth, weekdaysOfMonthCount),
    ARRAY(AddRuleset, 9, ArrayU8, weekdays, weekdaysCount),
    ARRAY(AddRuleset, 10, ArrayU32, timesOfDay, timesOfDayCount),
};
constexpr Field kSubTimestampFields[] = {F(SubTimestamp, 1, U32, start), F(SubTimestamp, 2, U32, end)};
constexpr Field kContactFields[] = {F(TriggerContact, 1, U32, gpio), F(TriggerContact, 2, U8, flank),
                                    F(TriggerContact, 3, U32, externalDevice)};
constexpr Field kActionFields[] = {F(Action, 1, U8, trigger), F(Action, 2, U8, triggerMode),
                                   ARRAY(Action, 3, ArrayRef6, commands, commandsCount)};
// limits is a single reference rather than an array, so its entry is written out with capacity 1
// and the offset of limitsCount. The value behind it is kept in the command's slot, and its kind
// follows from the reference's code, see ruleCommand.
constexpr Field kCommandFields[] = {
    F(CommandOrvex, 1, U32, externalDevice),
    F(CommandOrvex, 2, U16, command),
    F(CommandOrvex, 3, U32, address),
    F(CommandOrvex, 4, U8, tag),
    F(CommandOrvex, 5, U16, index),
    Field{6, FieldKind::ArrayRef6, offsetof(CommandOrvex, limits), 1, offsetof(CommandOrvex, limitsCount)},
    F(CommandOrvex, 7, U8, valueType),
    F(CommandOrvex, 8, U8, operation),
};
// The signed and the unsigned range share the struct LimitsRange and differ just in how maximum
// and minimum are read. Factor and step are unsigned in both.
constexpr Field kRangeSignedFields[] = {F(LimitsRange, 1, I32, maximum), F(LimitsRange, 2, I32, minimum),
                                        F(LimitsRange, 3, U32, factor), F(LimitsRange, 4, U32, step)};
constexpr Field kRangeUnsignedFields[] = {F(LimitsRange, 1, U32, maximum), F(LimitsRange, 2, U32, minimum),
                                          F(LimitsRange, 3, U32, factor), F(LimitsRange, 4, U32, step)};
// As with the ranges, one struct serves both kinds: the options are I32 here and U32 in the next
// table.
constexpr Field kSelectionSignedFields[] = {ARRAY(LimitsSelection, 1, ArrayI32, options, optionsCount),
                                            F(LimitsSelection, 2, U32, factor)};
constexpr Field kSelectionUnsignedFields[] = {ARRAY(LimitsSelection, 1, ArrayU32, options, optionsCount),
                                              F(LimitsSelection, 2, U32, factor)};
// The member optionsCount has no entry here, so ruleSelectionString has to set it.
constexpr Field kSelectionStringFields[] = {TEXT(LimitsSelectionString, 1, options)};
constexpr Field kBooleanFields[] = {F(LimitsBoolean, 1, U8, value)};
// macAddress is a fixed block of 6 bytes without a count member, hence the 0 at the end of its
// entry. builtIn can be sent like the others, but ruleExternalDevice decides whether the sent
// value counts.
constexpr Field kDeviceFields[] = {
    TEXT(ExternalDevice, 1, name),
    F(ExternalDevice, 2, U8, option1),
    F(ExternalDevice, 3, U8, option2),
    F(ExternalDevice, 4, U32, ipAddress),
    F(ExternalDevice, 5, U32, multicastAddress),
    Field{6, FieldKind::Bytes, offsetof(ExternalDevice, macAddress), 6, 0},
    F(ExternalDevice, 7, U32, portA),
    F(ExternalDevice, 8, U32, portB),
    F(ExternalDevice, 9, U32, deviceType),
    F(ExternalDevice, 10, U16, deviceIndex),
    TEXT(ExternalDevice, 11, description),
    F(ExternalDevice, 12, U8, builtIn),
};

#undef F
#undef TEXT
#undef ARRAY

// Pastes the code name onto eCmd_code_ and also keeps it as text. The field count comes from the
// table itself and is narrowed to uint8_t, so a table must stay below 256 entries.
#define TYPE(code, T, fields)                                                                                          \
    prop::ValueType {                                                                                                  \
        eCmd_code_##code, #code, sizeof(T), fields, uint8_t(std::size(fields))                                         \
    }

// ---- limits ----
constexpr FieldLimit kNone{walk::LimitKind::None, nullptr, nullptr, {0, 0}, walk::kNoFallback};
constexpr FieldLimit kBool{walk::LimitKind::Bool, nullptr, nullptr, {0, 0}, walk::kNoFallback};
// Keeps the pointer, so the limit has to outlive the table that uses it; the kLim constants at
// namespace scope do.
constexpr FieldLimit num(const cmd_limitNumber_t *l) {
    return {walk::LimitKind::Number, l, nullptr, {0, 0}, walk::kNoFallback};
}
constexpr FieldLimit text(const cmd_limitString_t *l) {
    return {walk::LimitKind::Text, nullptr, l, {0, 0}, walk::kNoFallback};
}
// An array: its count between min and max, each element (a reference: its
// code) within the number limit when there is one.
constexpr FieldLimit arr(const cmd_limitNumber_t *l, uint32_t minCount, uint32_t maxCount) {
    // The count pair is stored maximum first, the reverse of the parameter order:
    // arr(&kLimActionCode, 1, kActionsPerEvent) stores {kActionsPerEvent, 1}. A null l leaves the
    // elements unlimited and bounds just their count.
    return {walk::LimitKind::Number, l, nullptr, {maxCount, minCount}, walk::kNoFallback};
}

// Reference lists are limited by the code of their elements: a table with a single code lets just
// that kind of child into the list.
constexpr uint32_t kCodeDevice[] = {eCmd_code_BUNDLED_EXTERNAL_DEVICE};
constexpr uint32_t kCodeEvent[] = {eCmd_code_EVENT_DEFINITION};
constexpr uint32_t kCodeAction[] = {eCmd_code_ACTION};
constexpr uint32_t kCodeAddRuleset[] = {eCmd_code_ADD_RULESET};
constexpr uint32_t kCodeSubTimestamp[] = {eCmd_code_SUB_TIMESTAMP};
constexpr uint32_t kCodeContact[] = {eCmd_code_TRIGGER_CONTACT};
constexpr uint32_t kCodeLimits[] = {30000, 30001, 30002, 30003, 30005, 30007};
constexpr uint32_t kCommands[] = {0, 5001, 6001, 6002, 8304, 3006, 5000, 18200, 6007, 6005, 6000};
constexpr uint32_t kValueTypes[] = {11, 5, 4, 6, 9, 0, 2, 1, 3, 12};
constexpr uint32_t kOperations[] = {3, 2, 0, 1};
constexpr uint32_t kFactors[] = {1, 10, 100, 1000, 10000, 100000};
constexpr uint32_t kFlanks[] = {0, 1, 2};
constexpr uint32_t kOption1[] = {0, 1, 2};
// Selections of one value: with these two tables trigger accepts nothing but 0 and triggerMode
// nothing but 4.
constexpr uint32_t kZero[] = {0};
constexpr uint32_t kFour[] = {4};
// The X macro drops the names and keeps the values, so a device type added to
// CMD_DEVICE_TYPE_TABLE is accepted here with no edit but the count asserted below.
constexpr uint32_t kDeviceTypes[] = {
#define CMD_X(name, value) value,
    CMD_DEVICE_TYPE_TABLE(CMD_X)
#undef CMD_X
};
static_assert(std::size(kDeviceTypes) == 92);

// Takes the length with std::size, so options must be a real array and not a pointer. A value
// added to one of the tables above is picked up without further change.
#define SEL(options) cmd_limitSelectionUnsigned(options, std::size(options))
constexpr cmd_limitNumber_t kLimDeviceCode = SEL(kCodeDevice);
constexpr cmd_limitNumber_t kLimEventCode = SEL(kCodeEvent);
constexpr cmd_limitNumber_t kLimActionCode = SEL(kCodeAction);
constexpr cmd_limitNumber_t kLimAddRulesetCode = SEL(kCodeAddRuleset);
constexpr cmd_limitNumber_t kLimSubTimestampCode = SEL(kCodeSubTimestamp);
constexpr cmd_limitNumber_t kLimContactCode = SEL(kCodeContact);
constexpr cmd_limitNumber_t kLimLimitsCode = SEL(kCodeLimits);
constexpr cmd_limitNumber_t kLimCommand = SEL(kCommands);
constexpr cmd_limitNumber_t kLimValueType = SEL(kValueTypes);
constexpr cmd_limitNumber_t kLimOperation = SEL(kOperations);
constexpr cmd_limitNumber_t kLimFactor = SEL(kFactors);
constexpr cmd_limitNumber_t kLimFlank = SEL(kFlanks);
constexpr cmd_limitNumber_t kLimOption1 = SEL(kOption1);
constexpr cmd_limitNumber_t kLimTrigger = SEL(kZero);
constexpr cmd_limitNumber_t kLimTriggerMode = SEL(kFour);
constexpr cmd_limitNumber_t kLimDeviceType = SEL(kDeviceTypes);
#undef SEL
// 0 passes this limit for both startTime and endTime; ruleEvent refuses it for startTime alone.
constexpr cmd_limitNumber_t kLimTime = cmd_limitRangeUnsigned(0, kLastTime, 1);
constexpr cmd_limitNumber_t kLimYearInterval = cmd_limitRangeUnsigned(1, 10, 1);
constexpr cmd_limitNumber_t kLimMonthInterval = cmd_limitRangeUnsigned(1, 50, 1);
constexpr cmd_limitNumber_t kLimWeekInterval = cmd_limitRangeUnsigned(1, 100, 1);
constexpr cmd_limitNumber_t kLimDayInterval = cmd_limitRangeUnsigned(1, 500, 1);
// Wider than what a ruleset may hold in the end: ruleAddRuleset narrows the years to 2023 to 2037,
// so 2022 passes here and fails there. A later upper bound has to be set in both places, and in
// startOfYear, which also stops at 2037.
constexpr cmd_limitNumber_t kLimYear = cmd_limitRangeUnsigned(1970, 2037, 1);
constexpr cmd_limitNumber_t kLimMonth = cmd_limitRangeUnsigned(1, 12, 1);
// ruleAddRuleset repeats this range, as it does those for months, weekdays and times of day, so
// each pair must be changed together.
constexpr cmd_limitNumber_t kLimDayOfMonth = cmd_limitRangeUnsigned(1, 32, 1);
constexpr cmd_limitNumber_t kLimWeekdayOfMonth = cmd_limitRangeUnsigned(1, 42, 1);
constexpr cmd_limitNumber_t kLimWeekday = cmd_limitRangeUnsigned(1, 7, 1);
// Both ends are included, so 86400, a full day in seconds, is accepted as well as 0.
constexpr cmd_limitNumber_t kLimTimeOfDay = cmd_limitRangeUnsigned(0, 86400, 1);
// Leaves out 0 and 255, the two ends of the U8 field; the index limit below likewise leaves out
// 65535, the top of its U16 field.
constexpr cmd_limitNumber_t kLimTag = cmd_limitRangeUnsigned(1, 254, 1);
constexpr cmd_limitNumber_t kLimIndex = cmd_limitRangeUnsigned(0, 65534, 1);
constexpr cmd_limitNumber_t kLimStep = cmd_limitRangeUnsigned(1, 2147460000, 1);
constexpr cmd_limitNumber_t kLimOption2 = cmd_limitRangeUnsigned(0, 5, 1);
constexpr cmd_limitNumber_t kLimPort = cmd_limitRangeUnsigned(0, 65535, 1);
constexpr cmd_limitNumber_t kLimDeviceIndex = cmd_limitRangeUnsigned(1, 65535, 1);
constexpr cmd_limitString_t kLimName40 = cmd_limitStringLength(0, 40);
constexpr cmd_limitString_t kLimText420 = cmd_limitStringLength(0, 420);
constexpr cmd_limitString_t kLimOption255 = cmd_limitStringLength(0, 255);
constexpr cmd_limitString_t kLimDeviceName = cmd_limitStringLength(1, 31);
constexpr cmd_limitString_t kLimText256 = cmd_limitStringLength(0, 256);

constexpr FieldLimit kRootLimits[] = {arr(&kLimDeviceCode, 0, kExternalDevices), arr(&kLimEventCode, 0, kEvents)};
// An event needs at least one action, while its other lists may be empty. eventId stays without a
// limit, since 0xFFFFFFFF must get through for ruleEvent to replace it.
constexpr FieldLimit kEventLimits[] = {
    text(&kLimName40),
    text(&kLimText420),
    kBool,
    arr(&kLimActionCode, 1, kActionsPerEvent),
    num(&kLimTime),
    num(&kLimTime),
    arr(&kLimAddRulesetCode, 0, kAddRulesetsPerEvent),
    arr(&kLimSubTimestampCode, 0, kSubTimestampsPerEvent),
    arr(&kLimContactCode, 0, kContactsPerEvent),
    kBool,
    kNone,
};
// The two numbers in each list entry bound how many elements it has, not their values: a day of
// the month may be as high as 32, but a list holds at most 31 of them.
constexpr FieldLimit kAddRulesetLimits[] = {
    num(&kLimYearInterval),  num(&kLimMonthInterval),    num(&kLimWeekInterval),      num(&kLimDayInterval),
    arr(&kLimYear, 0, 20),   arr(&kLimMonth, 0, 12),     arr(&kLimDayOfMonth, 0, 31), arr(&kLimWeekdayOfMonth, 0, 42),
    arr(&kLimWeekday, 0, 7), arr(&kLimTimeOfDay, 0, 69),
};
constexpr FieldLimit kContactLimits[] = {kNone, num(&kLimFlank), kNone};
// The command list's codes are checked by the action's own rule (2, not 16).
constexpr FieldLimit kActionLimits[] = {num(&kLimTrigger), num(&kLimTriggerMode), arr(nullptr, 0, kCommandsPerAction)};
// The limits reference has 1 as both minimum and maximum count: a command carries exactly one
// limit.
constexpr FieldLimit kCommandLimits[] = {
    kNone,
    num(&kLimCommand),
    kNone,
    num(&kLimTag),
    num(&kLimIndex),
    arr(&kLimLimitsCode, 1, 1),
    num(&kLimValueType),
    num(&kLimOperation),
};
// maximum and minimum have no limit of their own. The table serves both range kinds, so a limit
// added for these two fields would apply to signed and unsigned values alike.
constexpr FieldLimit kRangeLimits[] = {kNone, kNone, num(&kLimFactor), num(&kLimStep)};
// Up to 26 options of any value, for the signed and the unsigned kind alike.
constexpr FieldLimit kSelectionLimits[] = {arr(nullptr, 0, 26), num(&kLimFactor)};
constexpr FieldLimit kSelectionStringLimits[] = {text(&kLimOption255)};
constexpr FieldLimit kBooleanLimits[] = {kBool};
constexpr FieldLimit kDeviceLimits[] = {
    text(&kLimDeviceName),
    num(&kLimOption1),
    num(&kLimOption2),
    kNone,
    kNone,
    kNone,
    num(&kLimPort),
    num(&kLimPort),
    num(&kLimDeviceType),
    num(&kLimDeviceIndex),
    text(&kLimText256),
    kBool,
};

// ---- kinds ----

// The sub-object lists of an event: where the list is and what it creates.
template <typename T, size_t N>
void ownSlots(Ref *list, uint16_t count, uint32_t base, uint32_t e, std::unique_ptr<T> (&slots)[N], T (*make)(),
              const char *logFormat) {
    // N is the size of the slot array, so the loop stays inside it even if count is larger. Slots
    // past count are left as they are: a shorter list does not delete the children it no longer
    // names.
    for (uint16_t i = 0; i < count && i < N; ++i) {
        // The address follows from the position and the event, so whatever the sender put there is
        // replaced.
        list[i].address = subAddress(base, i, e);
        // A child that exists keeps its values; just an empty slot gets the default.
        if (!slots[i]) {
            slots[i] = std::make_unique<T>(make());
            log_info(logFormat, int(e), int(i));
        }
    }
}

// A rule gets the value being set in c.work, may change it, and answers 0 or an error flag. This
// one returns at once if the value equals the stored one byte for byte, as then nothing in the
// lists has changed.
uint32_t ruleRoot(SetContext &c) {
    auto &v = *static_cast<EventHandlerValue *>(c.work);
    if (std::memcmp(c.work, c.stored, sizeof v) == 0) {
        return 0;
    }
    // The i-th element owns slot i.
    for (uint16_t i = 0; i < v.eventDefinitionsCount && i < kEvents; ++i) {
        // The address is set again for each listed event, while a definition is made just once.
        // Going from 2 to 3 entries thus creates the definition in slot 2 and leaves those in
        // slots 0 and 1 alone.
        v.eventDefinitions[i].address = eventAddress(i);
        EventSlot &slot = c.store.slot(i);
        if (!slot.definition) {
            slot.definition = std::make_unique<EventDefinition>(defaultEventDefinition());
            log_info("prop_setEventHandler - eventDefinition - add/change: %d", int(i));
        }
    }
    // Devices belong to the store itself and not to an event, so their address is simply the base
    // plus the position.
    for (uint16_t i = 0; i < v.externalDevicesCount && i < kExternalDevices; ++i) {
        v.externalDevices[i].address = kExternalDeviceBase + i;
        if (!c.store.devices[i]) {
            c.store.devices[i] = std::make_unique<ExternalDevice>(defaultExternalDevice());
            log_info("prop_setEventHandler - externalDevices - add/change: %d", int(i));
        }
    }
    return 0;
}

// Works on the event named by the record's address: gives each listed child its address, creates
// the children still absent with default values, then checks and completes the event's own fields.
// The fields of a child are set through its own kind.
uint32_t ruleEvent(SetContext &c) {
    auto &v = *static_cast<EventDefinition *>(c.work);
    const uint32_t e = addressEvent(c.record.address);
    EventSlot &slot = c.store.slot(uint16_t(e));
    // Actions need a loop of their own because their slot is a struct that also holds the
    // commands, whereas ownSlots expects an array of unique_ptr.
    for (uint16_t a = 0; a < v.actionsCount && a < kActionsPerEvent; ++a) {
        v.actions[a].address = subAddress(kActionBase, a, e);
        if (!slot.actions[a].action) {
            slot.actions[a].action = std::make_unique<Action>(defaultAction());
            log_info("prop_setEventDefinition - action - create: [%d - %d: %d]", int(e), int(a),
                     int(v.actions[a].address));
        }
    }
    ownSlots(v.contactTriggers, v.contactTriggersCount, kContactBase, e, slot.contacts, defaultTriggerContact,
             "prop_setEventDefinition - contactTriggers - create: [%d - %d]");
    ownSlots(v.subRuleset, v.subRulesetCount, kSubTimestampBase, e, slot.subTimestamps, defaultSubTimestamp,
             "prop_setEventDefinition - subRuleset - create: [%d - %d]");
    ownSlots(v.addRuleset, v.addRulesetCount, kAddRulesetBase, e, slot.addRulesets, defaultAddRuleset,
             "prop_setEventDefinition - addRuleset - create: [%d - %d]");
    // An event must have a start time, and kLimTime lets 0 through, so it is caught here. endTime
    // is just logged along with it.
    if (v.startTime == 0) {
        log_error("prop_setEventDefinition - add/change:FAIL: %d - %d [%d]", int(v.startTime), int(v.endTime), int(e));
        return eErr_flag_invalid;
    }
    // An event sent with this ID gets its own address as ID instead, and eventList can then find
    // it by that.
    if (v.eventId == 0xFFFFFFFFu) {
        v.eventId = c.record.address;
    }
    return 0;
}

// The event and action numbers are taken out of the record's address and used as indexes, so the
// address has to name a pair within the slot arrays.
uint32_t ruleAction(SetContext &c) {
    auto &v = *static_cast<Action *>(c.work);
    const uint32_t e = addressEvent(c.record.address);
    const uint32_t a = addressSub(c.record.address);
    // The codes are checked in a pass of their own before an address is written or a command
    // created, so a list with one wrong code leaves the slots untouched.
    for (uint16_t i = 0; i < v.commandsCount && i < kCommandsPerAction; ++i) {
        if (v.commands[i].code != eCmd_code_COMMAND_ORVEX) {
            return eErr_flag_notSupported;
        }
    }
    ActionSlot &slot = c.store.slot(uint16_t(e)).actions[a];
    for (uint16_t i = 0; i < v.commandsCount && i < kCommandsPerAction; ++i) {
        v.commands[i].address = commandAddress(i, a, e);
        // Defaults go into empty slots alone, so setting the action again keeps the commands
        // already configured.
        if (!slot.commands[i].command) {
            slot.commands[i].command = std::make_unique<CommandOrvex>(defaultCommand());
            log_info("prop_setAction - commandOrvex - create: [%d - %d: %d]", int(e), int(a), int(i));
        }
    }
    return 0;
}

uint32_t ruleCommand(SetContext &c) {
    auto &v = *static_cast<CommandOrvex *>(c.work);
    // The code of the limits reference decides the kind; an unknown code ends the rule before the
    // slot is touched.
    const LimitKind kind = limitKindOf(v.limits.code);
    if (kind == LimitKind::None) {
        return eErr_flag_invalid;
    }
    const uint32_t e = addressEvent(c.record.address);
    const uint32_t a = addressSub(c.record.address);
    const uint32_t n = addressCommand(c.record.address);
    ActionSlot &as = c.store.slot(uint16_t(e)).actions[a];
    CommandSlot &cs = as.commands[n];
    // A value of another kind is never read as this one: the slot gets the
    // new kind's default.
    if (!cs.limit || cs.limitKind != kind) {
        cs.limit = std::make_unique<LimitValue>(defaultLimit(kind));
        // Kind and value have to change together, since the kind tells how the stored value is to
        // be read.
        cs.limitKind = kind;
    }
    // Packs the command, action and event numbers above the base of the limit kind: command 2 of
    // action 1 in event 5 becomes base + 0x2105. The parts stay apart as long as the event number
    // fits in 8 bits and the action number in 4.
    v.limits.address = limitAddressBase(kind) + n * 0x1000u + a * 0x100u + e;
    v.limitsCount = 1;
    // Refreshes the reference in the parent action too, so its list points at this command even if
    // the action is not set again.
    if (as.action && n < kCommandsPerAction) {
        as.action->commands[n].address = commandAddress(n, a, e);
    }
    return 0;
}

uint32_t ruleSubTimestamp(SetContext &c) {
    const auto &v = *static_cast<SubTimestamp *>(c.work);
    // This kind has an empty limits table in kKinds, so a start or end of 0 has to be refused
    // here.
    if (v.start == 0 || v.end == 0) {
        log_error("prop_setSubTimestamp - add/change FAIL: %d - %d [%d - %d]", int(v.start), int(v.end),
                  int(addressEvent(c.record.address)), int(addressSub(c.record.address)));
        return eErr_flag_invalid;
    }
    return 0;
}

// Sorts the caller's list in place. Sorting brings equal values side by side, so one comparison
// with the left neighbour finds duplicates: {3, 1, 3} becomes {1, 3, 3} and fails at the third
// element. An empty list passes.
template <typename T> bool sortedUnique(T *list, uint16_t count, uint32_t lo, uint32_t hi) {
    std::sort(list, list + count);
    for (uint16_t i = 0; i < count; ++i) {
        if (list[i] < lo || list[i] > hi || (i > 0 && list[i] == list[i - 1])) {
            return false;
        }
    }
    return true;
}

uint32_t ruleAddRuleset(SetContext &c) {
    auto &v = *static_cast<AddRuleset *>(c.work);
    const uint32_t e = addressEvent(c.record.address);
    const uint32_t j = addressSub(c.record.address);
    // The line comes in as an argument because __LINE__ written inside the lambda would be the
    // same for each refusal, and the log could not tell which list was at fault.
    auto refuse = [&](int line) {
        log_error("%s - %s - %d: OK [%d - %d : refId %d]", "prop_setAddRuleset", __FILE__, line, int(e), int(j),
                  int(c.record.address));
        return eErr_flag_invalid;
    };
    if (!sortedUnique(v.years, v.yearsCount, 2023, 2037)) {
        return refuse(__LINE__);
    }
    if (!sortedUnique(v.months, v.monthsCount, 1, 12)) {
        return refuse(__LINE__);
    }
    if (!sortedUnique(v.daysOfMonth, v.daysOfMonthCount, 1, 32)) {
        return refuse(__LINE__);
    }
    if (!sortedUnique(v.weekdaysOfMonth, v.weekdaysOfMonthCount, 1, 42)) {
        return refuse(__LINE__);
    }
    if (!sortedUnique(v.weekdays, v.weekdaysCount, 1, 7)) {
        return refuse(__LINE__);
    }
    if (!sortedUnique(v.timesOfDay, v.timesOfDayCount, 0, 86400)) {
        return refuse(__LINE__);
    }
    return 0;
}

uint32_t ruleExternalDevice(SetContext &c) {
    // A caller below the internal level is not refused: the flag quietly falls back to its stored
    // value and the rest of the set stands.
    if (c.level < eCmd_accessLevel_internal) {
        static_cast<ExternalDevice *>(c.work)->builtIn = static_cast<const ExternalDevice *>(c.stored)->builtIn;
    }
    return 0;
}

uint32_t ruleSelectionString(SetContext &c) {
    const uint8_t *data = nullptr;
    uint16_t len = 0;
    uint8_t op = 0;
    // The options are one text and not an array, so the count is set by hand once tag 1 is
    // present, whatever its content. Without tag 1 the count keeps its former value.
    if (cmd_listFind(c.record.paramList, c.record.paramListLen, 1, &data, &len, &op) == 0) {
        static_cast<LimitsSelectionString *>(c.work)->optionsCount = 1;
    }
    return 0;
}

#define LIMITS(l)                                                                                                      \
    Limits {                                                                                                           \
        l, std::size(l)                                                                                                \
    }

// The columns are the type, its limits, the name used in the log, the number of indexes in the
// address, and the extra rule or nullptr. The index count is 1 for the root, an event or a device,
// 2 for an event's child and 3 for a command or a limit. kindOf returns the first match, so a code
// may appear just once.
const Kind kKinds[] = {
    {TYPE(EVENT_HANDLER, EventHandlerValue, kRootFields), LIMITS(kRootLimits), "prop_setEventHandler", 1, ruleRoot},
    {TYPE(EVENT_DEFINITION, EventDefinition, kEventFields), LIMITS(kEventLimits), "prop_setEventDefinition", 1,
     ruleEvent},
    {TYPE(ACTION, Action, kActionFields), LIMITS(kActionLimits), "prop_setAction", 2, ruleAction},
    {TYPE(COMMAND_ORVEX, CommandOrvex, kCommandFields), LIMITS(kCommandLimits), "prop_setCommandOrvex", 3, ruleCommand},
    {TYPE(BUNDLED_EXTERNAL_DEVICE, ExternalDevice, kDeviceFields), LIMITS(kDeviceLimits),
     "prop_setBundledExternalDevice", 1, ruleExternalDevice},
    {TYPE(TRIGGER_CONTACT, TriggerContact, kContactFields), LIMITS(kContactLimits), "prop_setTriggerContact", 2,
     nullptr},
    {TYPE(SUB_TIMESTAMP, SubTimestamp, kSubTimestampFields), Limits{nullptr, 0}, "prop_setSubTimestamp", 2,
     ruleSubTimestamp},
    {TYPE(ADD_RULESET, AddRuleset, kAddRulesetFields), LIMITS(kAddRulesetLimits), "prop_setAddRuleset", 2,
     ruleAddRuleset},
    {TYPE(BUNDLED_LIMITS_BOOLEAN, LimitsBoolean, kBooleanFields), LIMITS(kBooleanLimits),
     "prop_setBundledLimitsBoolean", 3, nullptr},
    {TYPE(BUNDLED_LIMITS_SELECTION_STRING, LimitsSelectionString, kSelectionStringFields),
     LIMITS(kSelectionStringLimits), "prop_setBundledLimitsSelectionString", 3, ruleSelectionString},
    {TYPE(BUNDLED_LIMITS_SELECTION_UNSIGNED, LimitsSelection, kSelectionUnsignedFields), LIMITS(kSelectionLimits),
     "prop_setBundledLimitsSelectionUnsigned", 3, nullptr},
    {TYPE(BUNDLED_LIMITS_SELECTION_SIGNED, LimitsSelection, kSelectionSignedFields), LIMITS(kSelectionLimits),
     "prop_setBundledLimitsSelectionSigned", 3, nullptr},
    {TYPE(BUNDLED_LIMITS_RANGE_UNSIGNED, LimitsRange, kRangeUnsignedFields), LIMITS(kRangeLimits),
     "prop_setBundledLimitsRangeUnsigned", 3, nullptr},
    {TYPE(BUNDLED_LIMITS_RANGE_SIGNED, LimitsRange, kRangeSignedFields), LIMITS(kRangeLimits),
     "prop_setBundledLimitsRangeSigned", 3, nullptr},
};
#undef LIMITS
#undef TYPE

} // namespace

// An array parameter that holds more elements than its field: the reader
// keeps what fits, so the count is checked here, on the wire. A forced set
// keeps the first elements; a plain set is refused.
uint32_t checkWireCounts(const prop::ValueType &vt, const cmd_record_t &record) {
    for (uint8_t i = 0; i < vt.fieldCount; ++i) {
        const Field &f = vt.fields[i];
        if (!prop::fieldIsArray(f.kind)) {
            continue;
        }
        const uint8_t *data = nullptr;
        uint16_t len = 0;
        uint8_t op = 0;
        // A missing parameter or another array operation is passed over; just the set operation is
        // counted.
        if (cmd_listFind(record.paramList, record.paramListLen, f.tag, &data, &len, &op) != 0 ||
            op != eCmd_arrayOp_set) {
            continue;
        }
        // Turns bytes into elements, dropping an incomplete one at the end. Two references sent
        // for a command's limits give 2, above the capacity of 1, and are refused.
        const uint32_t count = len / prop::fieldElementSize(f.kind);
        if (count > f.capacity) {
            log_error("too many elements in array: %u, maximum: %u", count, uint32_t(f.capacity));
            return eErr_flag_invalid;
        }
    }
    return 0;
}

// Returns a pointer into the static table, which stays good while the program runs. Callers must
// expect nullptr for a code that is not in it.
const Kind *kindOf(uint16_t code) {
    for (const Kind &k : kKinds) {
        if (k.type.code == code) {
            return &k;
        }
    }
    return nullptr;
}

void logStored(const Kind &k, uint32_t address) {
    // External devices carry their index in the low byte of the address; the other kinds go
    // through addressEvent.
    const uint32_t first = k.type.code == eCmd_code_BUNDLED_EXTERNAL_DEVICE ? (address & 0xFFu) : addressEvent(address);
    if (k.indexes == 1) {
        log_debug("%s: OK [%d : refId %d]", k.setName, int(first), int(address));
    } else if (k.indexes == 2) {
        log_debug("%s: OK [%d - %d : refId %d]", k.setName, int(first), int(addressSub(address)), int(address));
    } else {
        log_debug("%s: OK [%d - %d - %d : refId %d]", k.setName, int(first), int(addressSub(address)),
                  int(addressCommand(address)), int(address));
    }
}

} // namespace evt
