#pragma once
// The objects of the event handler's schedule, as they sit in the store.
// Every kind is a property value exchanged as one command record; the field
// order is the tag order, and every counted array keeps its 16-bit element
// count right after it.

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace evt {

// Capacities of the store.
inline constexpr uint16_t kExternalDevices = 10;
inline constexpr uint16_t kEvents = 200;
inline constexpr uint16_t kActionsPerEvent = 10;
inline constexpr uint16_t kAddRulesetsPerEvent = 10;
inline constexpr uint16_t kSubTimestampsPerEvent = 10;
inline constexpr uint16_t kContactsPerEvent = 16;
inline constexpr uint16_t kCommandsPerAction = 5;

// Latest time any rule accepts: 2037-12-31 23:59:59.
inline constexpr uint32_t kLastTime = 2145916799u;
// Address a list element carries until its object is created.
inline constexpr uint32_t kNewAddress = 0xFFFFFFFFu;

// A reference to another object: property address and command code, six
// bytes on the wire and in memory.
#pragma pack(push, 1)
struct Ref {
    uint32_t address;
    uint16_t code;
};
#pragma pack(pop)
static_assert(sizeof(Ref) == 6);

struct EventHandlerValue {
    Ref externalDevices[kExternalDevices];
    uint16_t externalDevicesCount;
    Ref eventDefinitions[kEvents];
    uint16_t eventDefinitionsCount;
};

struct EventDefinition {
    char name[41];
    char description[421];
    uint8_t enabled;
    Ref actions[kActionsPerEvent];
    uint16_t actionsCount;
    uint32_t startTime;
    uint32_t endTime;
    Ref addRuleset[kAddRulesetsPerEvent];
    uint16_t addRulesetCount;
    Ref subRuleset[kSubTimestampsPerEvent];
    uint16_t subRulesetCount;
    Ref contactTriggers[kContactsPerEvent];
    uint16_t contactTriggersCount;
    uint8_t ignoreSchedule;
    uint32_t eventId;
};

struct AddRuleset {
    uint8_t yearInterval;
    uint8_t monthInterval;
    uint8_t weekInterval;
    uint16_t dayInterval;
    uint16_t years[20];
    uint16_t yearsCount;
    uint8_t months[12];
    uint16_t monthsCount;
    uint8_t daysOfMonth[31];
    uint16_t daysOfMonthCount;
    uint8_t weekdaysOfMonth[42];
    uint16_t weekdaysOfMonthCount;
    uint8_t weekdays[7];
    uint16_t weekdaysCount;
    uint32_t timesOfDay[69];
    uint16_t timesOfDayCount;
};

struct SubTimestamp {
    uint32_t start;
    uint32_t end;
};

struct TriggerContact {
    uint32_t gpio;
    uint8_t flank;
    uint32_t externalDevice;
};

struct Action {
    uint8_t trigger;
    uint8_t triggerMode;
    Ref commands[kCommandsPerAction];
    uint16_t commandsCount;
};

struct CommandOrvex {
    uint32_t externalDevice;
    uint16_t command;
    uint32_t address;
    uint8_t tag;
    uint16_t index;
    Ref limits;
    uint16_t limitsCount; // always 1: the one reference travels as a one-element list
    uint8_t valueType;
    uint8_t operation;
};

// BUNDLED_LIMITS_RANGE_SIGNED and _UNSIGNED share the layout; the unsigned
// kind reads the first two fields as unsigned.
struct LimitsRange {
    int32_t maximum;
    int32_t minimum;
    uint32_t factor;
    uint32_t step;
};

// BUNDLED_LIMITS_SELECTION_SIGNED and _UNSIGNED.
struct LimitsSelection {
    int32_t options[26];
    uint16_t optionsCount;
    uint32_t factor;
};

struct LimitsSelectionString {
    char options[256];
    uint16_t optionsCount; // 0 or 1
};

struct LimitsBoolean {
    uint8_t value;
};

struct ExternalDevice {
    char name[32];
    uint8_t option1;
    uint8_t option2;
    uint32_t ipAddress;
    uint32_t multicastAddress;
    uint8_t macAddress[6];
    uint32_t portA;
    uint32_t portB;
    uint32_t deviceType;
    uint16_t deviceIndex;
    char description[257];
    uint8_t builtIn;
};

// The kind of a command's bundled-limit value, by its code.
enum class LimitKind : uint8_t {
    None,
    RangeSigned,
    RangeUnsigned,
    SelectionSigned,
    SelectionUnsigned,
    SelectionString,
    Boolean,
};
LimitKind limitKindOf(uint16_t code);
uint16_t limitCodeOf(LimitKind kind);
// Base of the address of a bundled-limit value of that kind (0 for None).
uint32_t limitAddressBase(LimitKind kind);

// ---- the address scheme ----
inline constexpr uint32_t kRootAddress = 0x05000000u;
inline constexpr uint32_t kExternalDeviceBase = 0x01200000u;
inline constexpr uint32_t kEventBase = 0x00100000u;
inline constexpr uint32_t kContactBase = 0x00300000u;
inline constexpr uint32_t kSubTimestampBase = 0x00400000u;
inline constexpr uint32_t kAddRulesetBase = 0x00500000u;
inline constexpr uint32_t kActionBase = 0x00600000u;
inline constexpr uint32_t kCommandBase = 0x00700000u;

constexpr uint32_t eventAddress(uint32_t e) {
    return kEventBase + e;
}
constexpr uint32_t subAddress(uint32_t base, uint32_t j, uint32_t e) {
    return base + j * 0x100u + e;
}
constexpr uint32_t commandAddress(uint32_t c, uint32_t a, uint32_t e) {
    return kCommandBase + c * 0x1000u + a * 0x100u + e;
}
constexpr uint32_t addressEvent(uint32_t address) {
    return address & 0xFFu;
}
constexpr uint32_t addressSub(uint32_t address) {
    return (address >> 8) & 0xFu;
}
constexpr uint32_t addressCommand(uint32_t address) {
    return (address >> 12) & 0xFu;
}

} // namespace evt
