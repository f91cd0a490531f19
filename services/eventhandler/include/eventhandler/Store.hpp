#pragma once
// The scheduler store: the root list, ten external-device slots and 200
// event slots with their actions, commands, bundled limits, add rulesets,
// exclusion periods and contact triggers. Objects are created the first time
// their parent lists them and are never freed by a set; the store owns them.
//
// One mutex guards the store: the request handling holds it for one set, the
// timer for one computation, the contact and action code for one lookup and
// its use. Every member below expects the caller to hold it.

#include "eventhandler/Objects.hpp"
#include "eventhandler/TimeTrigger.hpp"

#include <command/cmd_types.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace evt {

union LimitValue {
    LimitsRange range;
    LimitsSelection selection;
    LimitsSelectionString string;
    LimitsBoolean boolean;
};

struct CommandSlot {
    std::unique_ptr<CommandOrvex> command;
    LimitKind limitKind = LimitKind::None;
    std::unique_ptr<LimitValue> limit; // a value of limitKind
};

struct ActionSlot {
    std::unique_ptr<Action> action;
    CommandSlot commands[kCommandsPerAction];
};

struct EventSlot {
    std::unique_ptr<EventDefinition> definition;
    ActionSlot actions[kActionsPerEvent];
    std::unique_ptr<AddRuleset> addRulesets[kAddRulesetsPerEvent];
    std::unique_ptr<SubTimestamp> subTimestamps[kSubTimestampsPerEvent];
    std::unique_ptr<TriggerContact> contacts[kContactsPerEvent];
};

// Where every SET appends the update record of the value it stored.
class UpdateSink {
public:
    virtual ~UpdateSink() = default;
    virtual void append(const cmd_record_t &record) = 0;
};

// Receives the records of a value one after the other.
using RecordFn = std::function<void(const cmd_record_t &)>;

// The service's own device address (its ADDRESS property).
struct ServiceAddress {
    uint32_t product = 0x1021300; // EVENT_HANDLER
    uint16_t index = 1;
};

class Store {
public:
    Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    std::mutex &mutex() { return m_mutex; }

    // Empties the schedule: default root, no objects.
    void clear();

    // ---- lookups: the object, or null after the refusal's log line ----
    EventHandlerValue *root(uint32_t address);
    ExternalDevice *externalDevice(uint32_t address);
    EventDefinition *eventDefinition(uint32_t address);
    Action *action(uint32_t address);
    CommandOrvex *command(uint32_t address);
    AddRuleset *addRuleset(uint32_t address);
    SubTimestamp *subTimestamp(uint32_t address);
    TriggerContact *triggerContact(uint32_t address);
    // The bundled-limit value of that kind at the address.
    LimitValue *bundledLimit(LimitKind kind, uint32_t address);
    // Any kind by code: the value and its size, or null.
    void *find(uint16_t code, uint32_t address, uint32_t *size = nullptr);

    // ---- requests ----
    // A SET_REQ or SET_FRC record: its parameters over a copy of the stored
    // value, then the kind's set operation. 0 or the refusal's code.
    uint32_t set(const cmd_record_t &record, uint32_t accessLevel, bool clamp, UpdateSink *sink);
    // A GET of one object: the record's list filled with all its fields;
    // 1 when the address finds nothing, 2 for a code the store does not keep.
    uint32_t get(cmd_record_t *record);
    // The records that carry the object at the address (see valueRecords),
    // handed to out in order: 0, 1 when the address finds nothing, 2 for a
    // code the store does not keep.
    uint32_t records(uint16_t code, uint32_t address, const RecordFn &out);
    // Sets the default of code at the address through the kind's set
    // operation, then, for a container, the default of every child it then
    // lists. 16 for a code the store does not keep.
    uint32_t setDefault(uint16_t code, uint32_t address, uint32_t accessLevel, UpdateSink *sink);

    // ---- what the time engine reads of event e (the defined ones) ----
    EventRules rulesOf(uint16_t e);
    bool eventDefined(uint16_t e) const;
    uint32_t timetrig_create_single_time_trigger(uint16_t e, cal::Time now, uint32_t *time, uint16_t *ruleset);

    EventHandlerValue rootValue{};
    std::unique_ptr<ExternalDevice> devices[kExternalDevices];
    std::unique_ptr<EventSlot> events[kEvents];
    uint32_t dirty = 0;
    uint32_t saved = 0;
    uint32_t changed = 0;
    ServiceAddress own;
    // Set while an EVENT_LIST query runs: the timer leaves its trigger table alone.
    std::atomic<bool> eventListBusy{false};

    // The slot of an event, created on first use.
    EventSlot &slot(uint16_t e);

private:
    std::mutex m_mutex;
};

// The records that carry one value of a kind. Normally one. A list longer
// than one record's parameter list holds (the root's 200 event references
// take 1204 bytes, a list holds 1116) is cut where the record is full; its
// remaining elements follow in records of the same address and code that set
// them by index, so applying the records in order rebuilds the whole value.
// 0, or 2 for a code the store does not keep.
uint32_t valueRecords(uint16_t code, uint32_t address, const void *value, const RecordFn &out);

// Default values of every kind.
EventHandlerValue defaultRoot();
EventDefinition defaultEventDefinition();
AddRuleset defaultAddRuleset();
SubTimestamp defaultSubTimestamp();
TriggerContact defaultTriggerContact();
Action defaultAction();
CommandOrvex defaultCommand();
ExternalDevice defaultExternalDevice();
LimitValue defaultLimit(LimitKind kind);

} // namespace evt
