// The store: every object kind's wire round trip and clamp-versus-check rows,
// the kind rules (children, addresses, sorted lists, builtIn), the lookups'
// refusals and malformed records.

#include "eventhandler/Store.hpp"
#include "eventhandler/EventList.hpp"

#include "RecordBuilder.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>
#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace evt {
namespace {

using testing::Rec;
using Bytes = std::vector<uint8_t>;

// Keeps a copy of each update the store emits, in order, so a test can inspect the last one or
// count them. The list also receives the updates of the sets made by build(), so a test that
// counts has to clear it first.
struct RecordingSink : UpdateSink {
    void append(const cmd_record_t &r) override { records.push_back(r); }
    std::vector<cmd_record_t> records;
};

// As the address of a reference, this lets the store choose the address that belongs to the list
// slot. As the address of a record itself it is refused with 16, see RefusedAddressesAndLevels.
constexpr uint32_t kNew = kNewAddress;

// GoogleTest constructs a new fixture for each test, so objects, the dirty mark and recorded
// updates do not carry over between tests. Within one test they do, and the row loops below run on
// whatever the earlier rows stored.
struct StoreTest : ::testing::Test {
    Store store;
    RecordingSink sink;
    orvex::log::testing::LogCapture log;

    // Takes the store's mutex for the length of the call, so a test must not hold its own guard
    // when it calls this; that is why the guards below sit in inner blocks or come after the last
    // set. With clamp false a value out of range is refused, with clamp true it is pulled into
    // range. Level 40 is just enough to write: 39 is answered with 128.
    uint32_t set(const Rec &r, bool clamp = false, uint32_t level = 40) {
        std::lock_guard lock(store.mutex());
        return store.set(*r, level, clamp, &sink);
    }

    // Copies the parameter bytes out of the local record before it goes away. A failed get yields
    // an empty vector, which alone does not tell a failure from an empty list, so a caller that
    // cares passes result.
    Bytes get(uint32_t address, uint16_t code, uint32_t *result = nullptr) {
        cmd_record_t r{};
        r.address = address;
        r.code = code;
        std::lock_guard lock(store.mutex());
        const uint32_t res = store.get(&r);
        if (result != nullptr) {
            *result = res;
        }
        return res == 0 ? Bytes(r.paramList, r.paramList + r.paramListLen) : Bytes{};
    }

    // Root with one device and one event; the event with one of each child;
    // its action with one command, whose limit is of the given kind.
    void build(uint16_t limitCode = eCmd_code_BUNDLED_LIMITS_SELECTION_SIGNED) {
        // Parents go first: each set creates the objects it lists, and a record for an object that
        // no parent has listed yet is refused with 16. A failed ASSERT in this helper only leaves
        // build(), not the calling test, so the first failure reported is the one to read.
        ASSERT_EQ(set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                          .refs(1, {{kNew, eCmd_code_BUNDLED_EXTERNAL_DEVICE}})
                          .refs(2, {{kNew, eCmd_code_EVENT_DEFINITION}})),
                  0u);
        // Tag 5 is the start time. A new event has 0 there, which the store refuses, so the first
        // set of an event has to bring a value of at least 1.
        ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION)
                          .u32(5, 1)
                          .refs(7, {{kNew, eCmd_code_ADD_RULESET}})
                          .refs(8, {{kNew, eCmd_code_SUB_TIMESTAMP}})
                          .refs(9, {{kNew, eCmd_code_TRIGGER_CONTACT}})),
                  0u);
        // The event record above names no action, yet this address can be set, because a new event
        // already lists one action by default.
        ASSERT_EQ(set(Rec(kActionBase, eCmd_code_ACTION).refs(3, {{kNew, eCmd_code_COMMAND_ORVEX}})), 0u);
        ASSERT_EQ(set(Rec(kCommandBase, eCmd_code_COMMAND_ORVEX).refs(6, {{kNew, limitCode}})), 0u);
    }
};

// One object with its complete parameter list. The record is used twice, as the input of the set
// and as the expected bytes of the get.
struct RoundTrip {
    uint16_t limitCode; // the command's limit kind while the row runs
    Rec record;
};

TEST_F(StoreTest, EveryKindRoundTripsOnTheWire) {
    // Several values sit exactly on a limit that SetFrcClampsWhatSetReqRefuses crosses, such as
    // kLastTime as end time, day of month 32 and port 65535, and they have to come back unchanged.
    // The references carry real addresses instead of kNew, since the answer holds the resolved
    // address and would otherwise differ from the row.
    const RoundTrip rows[] = {
        {30002, Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                    .refs(1, {{kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE}})
                    .refs(2, {{eventAddress(0), eCmd_code_EVENT_DEFINITION}})},
        {30002, Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION)
                    .text(1, "Bell")
                    .text(2, "School bell, long break")
                    .u8(3, 1)
                    .refs(4, {{kActionBase, eCmd_code_ACTION}})
                    .u32(5, 1740787200)
                    .u32(6, kLastTime)
                    .refs(7, {{kAddRulesetBase, eCmd_code_ADD_RULESET}})
                    .refs(8, {{kSubTimestampBase, eCmd_code_SUB_TIMESTAMP}})
                    .refs(9, {{kContactBase, eCmd_code_TRIGGER_CONTACT}})
                    .u8(10, 1)
                    .u32(11, 77)},
        {30002, Rec(kAddRulesetBase, eCmd_code_ADD_RULESET)
                    .u8(1, 2)
                    .u8(2, 3)
                    .u8(3, 4)
                    .u16(4, 500)
                    .array<uint16_t>(5, {2024, 2030})
                    .array<uint8_t>(6, {1, 12})
                    .array<uint8_t>(7, {1, 32})
                    .array<uint8_t>(8, {8, 36, 42})
                    .array<uint8_t>(9, {1, 7})
                    .array<uint32_t>(10, {0, 28800, 86400})},
        {30002, Rec(kSubTimestampBase, eCmd_code_SUB_TIMESTAMP).u32(1, 100).u32(2, 200)},
        {30002, Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u32(1, 0x06960003).u8(2, 2).u32(3, 1)},
        {30002,
         Rec(kActionBase, eCmd_code_ACTION).u8(1, 0).u8(2, 4).refs(3, {{kCommandBase, eCmd_code_COMMAND_ORVEX}})},
        {30002, Rec(kCommandBase, eCmd_code_COMMAND_ORVEX)
                    .u32(1, 1)
                    .u16(2, eCmd_code_MUTE)
                    .u32(3, 0x20030001)
                    .u8(4, 254)
                    .u16(5, 65534)
                    .refs(6, {{0x00C00000, 30002}})
                    .u8(7, 2)
                    .u8(8, 1)},
        {30002, Rec(0x00C00000, 30002).array<int32_t>(1, {-5, 10, 2147483647}).u32(2, 100000)},
        {30003, Rec(0x00D00000, 30003).array<uint32_t>(1, {4000000000u}).u32(2, 1)},
        {30000, Rec(0x00A00000, 30000).u32(1, 50).u32(2, uint32_t(-50)).u32(3, 100).u32(4, 2147460000)},
        {30001, Rec(0x00B00000, 30001).u32(1, 4000000000u).u32(2, 0).u32(3, 1).u32(4, 1)},
        {30005, Rec(0x00F00000, 30005).text(1, std::string(255, 'x'))},
        {30007, Rec(0x01100000, 30007).u8(1, 0)},
        {30002, Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE)
                    .text(1, std::string(31, 'n'))
                    .u8(2, 2)
                    .u8(3, 5)
                    .u32(4, 0xC0A80001)
                    .u32(5, 0xEFFEDEDE)
                    .raw(6, {1, 2, 3, 4, 5, 6})
                    .u32(7, 80)
                    .u32(8, 65535)
                    .u32(9, 0x1160401)
                    .u16(10, 2)
                    .text(11, std::string(256, 'd'))
                    .u8(12, 1)},
    };
    build();
    for (const RoundTrip &row : rows) {
        // The limit rows need this. A command has one limit slot, and once it refers to another
        // kind the lookup for the old kind finds nothing, so the kind has to be switched before
        // its record can be set and read.
        ASSERT_EQ(set(Rec(kCommandBase, eCmd_code_COMMAND_ORVEX).refs(6, {{kNew, row.limitCode}})), 0u);
        // Level 50 is used because below it the builtIn parameter of an external device is not
        // taken over from the record.
        ASSERT_EQ(set(row.record, false, 50), 0u) << cmdstr_commandName(row.record->code);
        // The whole list is compared byte by byte, so a row has to carry every parameter of its
        // kind in the order in which get writes them. A refused get gives an empty vector and
        // fails here as well.
        EXPECT_EQ(get(row.record->address, row.record->code), row.record.list())
            << cmdstr_commandName(row.record->code);
        // The update of the set carries the same bytes.
        EXPECT_EQ(
            Bytes(sink.records.back().paramList, sink.records.back().paramList + sink.records.back().paramListLen),
            row.record.list());
    }
}

// The predicate runs after the forced set with the store's mutex held, so it may read objects
// directly but must not call the fixture's set() or get().
struct ClampRow {
    const char *name;
    Rec record;
    std::function<bool(Store &)> clamped;
};

TEST_F(StoreTest, SetFrcClampsWhatSetReqRefuses) {
    // A forced set does not simply cut at a maximum. Trigger mode 3 becomes 4, factor 7 becomes
    // 10, tag 0 becomes 1, an empty device name becomes a single space and a reference with the
    // wrong code gets the code its list expects. For lists the surplus is dropped: 11 actions
    // leave 10, and 27 options leave 26.
    const ClampRow rows[] = {
        {"endTime beyond 2037", Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).u32(6, 0xFFFFFFFF),
         [](Store &s) { return s.eventDefinition(eventAddress(0))->endTime == kLastTime; }},
        {"too many actions",
         Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION)
             .refs(4, {{kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000},
                       {kNew, 15000}}),
         [](Store &s) { return s.eventDefinition(eventAddress(0))->actionsCount == 10; }},
        {"a reference of the wrong code",
         Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).refs(7, {{kNew, eCmd_code_SUB_TIMESTAMP}}),
         [](Store &s) { return s.eventDefinition(eventAddress(0))->addRuleset[0].code == eCmd_code_ADD_RULESET; }},
        {"year interval 11", Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).u8(1, 11),
         [](Store &s) { return s.addRuleset(kAddRulesetBase)->yearInterval == 10; }},
        {"day of month 33", Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint8_t>(7, {33}),
         [](Store &s) { return s.addRuleset(kAddRulesetBase)->daysOfMonth[0] == 32; }},
        {"flank 3", Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u8(2, 3),
         [](Store &s) { return s.triggerContact(kContactBase)->flank == 2; }},
        {"trigger mode 3", Rec(kActionBase, eCmd_code_ACTION).u8(2, 3),
         [](Store &s) { return s.action(kActionBase)->triggerMode == 4; }},
        {"command 6003", Rec(kCommandBase, eCmd_code_COMMAND_ORVEX).u16(2, 6003),
         [](Store &s) { return s.command(kCommandBase)->command == 6002; }},
        {"tag 0", Rec(kCommandBase, eCmd_code_COMMAND_ORVEX).u8(4, 0),
         [](Store &s) { return s.command(kCommandBase)->tag == 1; }},
        {"factor 7", Rec(0x00C00000, 30002).u32(2, 7),
         [](Store &s) { return s.bundledLimit(LimitKind::SelectionSigned, 0x00C00000)->selection.factor == 10; }},
        {"27 options", Rec(0x00C00000, 30002).array<int32_t>(1, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                                 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}),
         [](Store &s) { return s.bundledLimit(LimitKind::SelectionSigned, 0x00C00000)->selection.optionsCount == 26; }},
        {"port 70000", Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u32(7, 70000),
         [](Store &s) { return s.externalDevice(kExternalDeviceBase)->portA == 65535; }},
        {"device index 0", Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u16(10, 0),
         [](Store &s) { return s.externalDevice(kExternalDeviceBase)->deviceIndex == 1; }},
        {"empty device name", Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).text(1, ""),
         [](Store &s) { return std::string(s.externalDevice(kExternalDeviceBase)->name) == " "; }},
        {"unknown device type", Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u32(9, 0x1160403),
         [](Store &s) { return s.externalDevice(kExternalDeviceBase)->deviceType == 0x1160402; }},
    };
    build();
    for (const ClampRow &row : rows) {
        // The same record is sent twice. The plain set must refuse it with 16, and the forced set
        // must then accept it with 0, so the predicate sees the result of clamping and not of a
        // valid input.
        EXPECT_EQ(set(row.record), 16u) << row.name;
        EXPECT_EQ(set(row.record, true), 0u) << row.name;
        // The guard lives until the end of the loop body and is released before the next row calls
        // set().
        std::lock_guard lock(store.mutex());
        EXPECT_TRUE(row.clamped(store)) << row.name;
    }
}

TEST_F(StoreTest, RootCreatesEventsInTheirSlots) {
    // This test skips build() because it needs a store in which nothing has been set, so that one
    // root record accounts for all events and for the dirty mark checked at the end.
    ASSERT_EQ(set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                      .refs(2, {{kNew, eCmd_code_EVENT_DEFINITION},
                                {kNew, eCmd_code_EVENT_DEFINITION},
                                {kNew, eCmd_code_EVENT_DEFINITION}})),
              0u);
    std::lock_guard lock(store.mutex());
    for (uint32_t i = 0; i < 3; ++i) {
        // The reference was sent as kNew and must have been replaced by the address of its slot,
        // so the entry at index i refers to event i.
        EXPECT_EQ(uint32_t{store.rootValue.eventDefinitions[i].address}, eventAddress(i));
        const EventDefinition *ev = store.eventDefinition(eventAddress(i));
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(ev->actionsCount, 1);
        // The default action of a new event still has the placeholder address. It is listed, but
        // its address has not been resolved by the root's set.
        EXPECT_EQ(uint32_t{ev->actions[0].address}, kNew);
        EXPECT_EQ(uint32_t{ev->actions[0].code}, uint32_t{eCmd_code_ACTION});
        EXPECT_TRUE(log.contains("prop_setEventHandler - eventDefinition - add/change: " + std::to_string(i)));
    }
    // Three references make exactly three events; the next slot stays without an object.
    EXPECT_EQ(store.eventDefinition(eventAddress(3)), nullptr);
    // One set that creates three events leaves dirty at 1, not 3.
    EXPECT_EQ(store.dirty, 1u);
}

TEST_F(StoreTest, ShorterListsKeepTheirObjects) {
    build();
    // Values that differ from the defaults are stored first, so that a newly created object could
    // be told apart from the kept one at the end.
    ASSERT_EQ(set(Rec(kSubTimestampBase, eCmd_code_SUB_TIMESTAMP).u32(1, 5).u32(2, 6)), 0u);
    // An empty list takes the exclusion out of the event without deleting the object behind it.
    ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).refs(8, {})), 0u);
    ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).refs(8, {{kNew, eCmd_code_SUB_TIMESTAMP}})), 0u);
    std::lock_guard lock(store.mutex());
    // Listing the slot again with kNew brings back the old object with start 5. This differs from
    // a command's limit, where a change of kind resets the slot to defaults.
    EXPECT_EQ(store.subTimestamp(kSubTimestampBase)->start, 5u);
}

TEST_F(StoreTest, EventDefinitionRules) {
    build();
    // At least one action.
    EXPECT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).refs(4, {})), 16u);
    // startTime 0 is refused after the children were created.
    ASSERT_EQ(set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                      .refs(2, {{kNew, eCmd_code_EVENT_DEFINITION}, {kNew, eCmd_code_EVENT_DEFINITION}})),
              0u);
    // Event 1 was just created and still has start time 0. The new ruleset reference is valid, but
    // the check of the whole event fails on the time range, which the log line shows as start, end
    // and event index: 0 to 2145916799, the last second of 2037, for event 1.
    EXPECT_EQ(set(Rec(eventAddress(1), eCmd_code_EVENT_DEFINITION).refs(7, {{kNew, eCmd_code_ADD_RULESET}})), 16u);
    EXPECT_TRUE(log.contains("prop_setEventDefinition - add/change:FAIL: 0 - 2145916799 [1]"));
    {
        std::lock_guard lock(store.mutex());
        // The arguments of subAddress after the base are the child's index and then the event's
        // index, so this is the first ruleset of event 1. It exists although the set that listed
        // it was refused.
        EXPECT_NE(store.addRuleset(subAddress(kAddRulesetBase, 0, 1)), nullptr);
        EXPECT_NE(store.action(subAddress(kActionBase, 0, 1)), nullptr);
        EXPECT_EQ(store.eventDefinition(eventAddress(1))->addRulesetCount, 0); // the value itself is unchanged
    }
    // The event id becomes the record's address on the first set.
    ASSERT_EQ(set(Rec(eventAddress(1), eCmd_code_EVENT_DEFINITION).u32(5, 10)), 0u);
    std::lock_guard lock(store.mutex());
    // No event id was sent. An event without one takes its own address as its id, which keeps ids
    // distinct until a client chooses others with tag 11.
    EXPECT_EQ(store.eventDefinition(eventAddress(1))->eventId, eventAddress(1));
}

TEST_F(StoreTest, AddRulesetListsAreSortedAndChecked) {
    build();
    // The years are sent in descending order on purpose; the store has to sort them before it
    // keeps them.
    ASSERT_EQ(set(Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint16_t>(5, {2030, 2024})), 0u);
    {
        std::lock_guard lock(store.mutex());
        const AddRuleset *r = store.addRuleset(kAddRulesetBase);
        EXPECT_EQ(r->years[0], 2024);
        EXPECT_EQ(r->years[1], 2030);
    }
    // Separates two sorts of refusal. A year of 2022 or a duplicate entry has no sensible nearest
    // value, so a forced set is refused too, while a single number that is too large, such as
    // 86401 seconds in a day, is only refused by the plain set.
    struct Row {
        Rec record;
        bool forcedToo; // the rule holds for forced sets too; a limit is clamped instead
    } rows[] = {
        {Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint16_t>(5, {2022}), true},
        {Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint8_t>(9, {3, 1, 3}), true},
        {Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint32_t>(10, {60, 60}), true},
        {Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint32_t>(10, {86401}), false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(set(row.record), 16u);
        if (row.forcedToo) {
            EXPECT_EQ(set(row.record, true), 16u);
        }
    }
    EXPECT_TRUE(log.contains("prop_setAddRuleset - "));
    std::lock_guard lock(store.mutex());
    // The refused sets must not leave a partial result. The list {2022} did not replace the two
    // years stored at the start, and {3, 1, 3} did not reach the weekday list, which is still
    // empty.
    EXPECT_EQ(store.addRuleset(kAddRulesetBase)->yearsCount, 2);
    EXPECT_EQ(store.addRuleset(kAddRulesetBase)->weekdaysCount, 0);
}

TEST_F(StoreTest, CommandsAndTheirLimits) {
    build();
    // The limit's address follows its kind; the command's own address is rewritten in its action.
    const uint32_t cmd2 = commandAddress(1, 0, 0);
    // The first reference carries an address that belongs to nothing. The store derives addresses
    // from the position in the list, so the sent value is ignored and replaced by that of command
    // 0.
    ASSERT_EQ(set(Rec(kActionBase, eCmd_code_ACTION)
                      .refs(3, {{0x12345678, eCmd_code_COMMAND_ORVEX}, {kNew, eCmd_code_COMMAND_ORVEX}})),
              0u);
    ASSERT_EQ(set(Rec(cmd2, eCmd_code_COMMAND_ORVEX).refs(6, {{kNew, 30007}})), 0u);
    {
        std::lock_guard lock(store.mutex());
        EXPECT_EQ(uint32_t{store.action(kActionBase)->commands[0].address}, kCommandBase);
        // A limit's address is the base of its kind plus 0x1000 for each command index here:
        // 0x01100000 for the Boolean kind and command 1 give 0x01101000. With kind 30002 the same
        // command's limit is at 0x00C01000.
        EXPECT_EQ(uint32_t{store.command(cmd2)->limits.address}, 0x01101000u);
        EXPECT_NE(store.bundledLimit(LimitKind::Boolean, 0x01101000), nullptr);
    }
    // Another kind: the slot holds that kind's default, never the old value.
    ASSERT_EQ(set(Rec(0x01101000, 30007).u8(1, 0)), 0u);
    // The Boolean limit was just set explicitly, so a slot that reused its old contents for the
    // new kind would show up in the checks that follow.
    ASSERT_EQ(set(Rec(cmd2, eCmd_code_COMMAND_ORVEX).refs(6, {{kNew, 30002}})), 0u);
    {
        std::lock_guard lock(store.mutex());
        // The slot belongs to one kind at a time. Its old address finds nothing any more, and the
        // new kind starts with its own default options, the first of which is 10.
        EXPECT_EQ(store.bundledLimit(LimitKind::Boolean, 0x01101000), nullptr);
        EXPECT_EQ(store.bundledLimit(LimitKind::SelectionSigned, 0x00C01000)->selection.options[0], 10);
    }
    // A limit kind that a command does not accept gives 16, while an action that lists something
    // other than a command gives 2. The two refusals have to stay distinguishable.
    EXPECT_EQ(set(Rec(cmd2, eCmd_code_COMMAND_ORVEX).refs(6, {{kNew, 30004}})), 16u);
    EXPECT_EQ(set(Rec(kActionBase, eCmd_code_ACTION).refs(3, {{kNew, eCmd_code_ACTION}})), 2u);
    // A limit of a command that does not exist.
    EXPECT_EQ(set(Rec(0x01104000, 30007).u8(1, 1)), 16u);
}

TEST_F(StoreTest, ExternalDeviceKeepsBuiltInBelowLevelFifty) {
    build();
    // At level 40 the set succeeds with 0 and silently keeps builtIn at 1. The parameter is
    // skipped, not refused, so a client can still write the other fields of the same record.
    ASSERT_EQ(set(Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u8(12, 0)), 0u);
    {
        std::lock_guard lock(store.mutex());
        EXPECT_EQ(store.externalDevice(kExternalDeviceBase)->builtIn, 1);
    }
    // At level 50 the same record takes effect, which shows that the level alone made the
    // difference.
    ASSERT_EQ(set(Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u8(12, 0), false, 50), 0u);
    std::lock_guard lock(store.mutex());
    EXPECT_EQ(store.externalDevice(kExternalDeviceBase)->builtIn, 0);
}

TEST_F(StoreTest, RefusedAddressesAndLevels) {
    build();
    // Apart from the exclusion row, the refusal comes from the level, the address or the code of
    // the record. Indexes are one past the last valid slot where the name gives a limit, such as
    // 10 for actions and 5 for commands, and event 5 is in range but was never created.
    struct Row {
        const char *name;
        Rec record;
        uint32_t level;
        uint32_t result;
    } rows[] = {
        {"level 39", Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).u8(3, 0), 39, 128},
        {"address all ones", Rec(kNew, eCmd_code_EVENT_DEFINITION).u8(3, 0), 40, 16},
        {"event 200", Rec(eventAddress(200), eCmd_code_EVENT_DEFINITION).u8(3, 0), 40, 16},
        {"missing event", Rec(eventAddress(5), eCmd_code_EVENT_DEFINITION).u8(3, 0), 40, 16},
        {"sub index 10", Rec(subAddress(kSubTimestampBase, 10, 0), eCmd_code_SUB_TIMESTAMP).u32(1, 1), 40, 16},
        {"action index 10", Rec(subAddress(kActionBase, 10, 0), eCmd_code_ACTION).u8(1, 0), 40, 16},
        {"command index 5", Rec(commandAddress(5, 0, 0), eCmd_code_COMMAND_ORVEX).u8(4, 1), 40, 16},
        {"device 10", Rec(kExternalDeviceBase + 10, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u8(2, 0), 40, 16},
        {"exclusion from 0", Rec(kSubTimestampBase, eCmd_code_SUB_TIMESTAMP).u32(1, 0).u32(2, 5), 40, 16},
        {"not a kind", Rec(0, eCmd_code_MUTE).u8(1, 0), 40, 1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(set(row.record, false, row.level), row.result) << row.name;
    }
    // Starts at 0, the success value, so the check below passes only if get() reported the
    // refusal. A get of an event out of range answers 1, where a set answers 16.
    uint32_t result = 0;
    get(eventAddress(200), eCmd_code_EVENT_DEFINITION, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(log.contains("prop_getEventDefinition - "));
    // Contact triggers take indexes up to 15.
    ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION)
                      .refs(9, {{kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004},
                                {kNew, 18004}})),
              0u);
    // Sixteen references create the contacts 0 to 15, so index 15 must be accepted here, although
    // the actions and exclusions of an event already end at index 9.
    EXPECT_EQ(set(Rec(subAddress(kContactBase, 15, 0), eCmd_code_TRIGGER_CONTACT).u8(2, 1)), 0u);
}

TEST_F(StoreTest, MalformedParameters) {
    build();
    // These records are broken in form, not in value, so there is nothing to clamp. A reference
    // takes 6 bytes, 4 for the address and 2 for the code, which makes a list of 5 bytes
    // unreadable. An unknown tag is no error: it is skipped and the set returns 0.
    struct Row {
        const char *name;
        Rec record;
        uint32_t result;
    } rows[] = {
        {"reference list not a multiple of 6", Rec(kRootAddress, eCmd_code_EVENT_HANDLER).raw(2, {0, 0, 0, 0, 0}),
         0x10000},
        {"unknown array operation", Rec(kActionBase, eCmd_code_ACTION).refs(3, {{kNew, 15001}}, 7), 2},
        {"indexed past the end", Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).raw(6, {0, 5, 3}, 1), 0x10000},
        {"unknown tag", Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u8(40, 1), 0},
        {"u32 of three bytes", Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).raw(1, {1, 2, 3}), 0x10000},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(set(row.record), row.result) << row.name;
        // A forced set must give the same answer as the plain one, since forcing only concerns
        // values that could be read.
        EXPECT_EQ(set(row.record, true), row.result) << row.name;
    }
    // A text without its NUL is stored terminated, cut to its buffer.
    std::vector<uint8_t> longText(600, 'a');
    // The 600 bytes contain no NUL. The std::string built below stops at the first NUL, so
    // comparing it with 420 letters proves both the cut and the terminator behind it.
    ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).raw(2, longText)), 0u);
    std::lock_guard lock(store.mutex());
    EXPECT_EQ(std::string(store.eventDefinition(eventAddress(0))->description), std::string(420, 'a'));
}

TEST_F(StoreTest, DirtyOnlyOnChangeAndUpdatesAlways) {
    build();
    // build() has already changed the store and sent updates, so both are reset to measure only
    // the two sets that follow.
    store.dirty = 0;
    sink.records.clear();
    // Flank 0 is what the new contact already holds, so nothing changes and dirty stays 0, yet the
    // update is still sent.
    ASSERT_EQ(set(Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u8(2, 0)), 0u);
    EXPECT_EQ(store.dirty, 0u);
    EXPECT_EQ(sink.records.size(), 1u);
    ASSERT_EQ(set(Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u8(2, 1)), 0u);
    EXPECT_EQ(store.dirty, 1u);
    EXPECT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records.back().address, kContactBase);
    EXPECT_EQ(sink.records.back().code, eCmd_code_TRIGGER_CONTACT);
}

TEST_F(StoreTest, EventListOfAScheduleSetOverTheWire) {
    build();
    const uint32_t start = 1740787200; // 2025-03-01 00:00
    // Tag 11 gives the event the id by which the list request finds it; the request does not use
    // the event's address.
    ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).u32(5, start).u32(11, 0xABCD)), 0u);
    ASSERT_EQ(set(Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint32_t>(10, {28800})), 0u);
    // The exclusion runs from 2 March 00:00 to 3 March 00:00 and therefore holds exactly one
    // trigger, the one on 2 March at 08:00.
    ASSERT_EQ(set(Rec(kSubTimestampBase, eCmd_code_SUB_TIMESTAMP).u32(1, start + 86400).u32(2, start + 2 * 86400)), 0u);
    // 0 entries asks for 50; the excluded day is skipped.
    cmd_record_t answer{};
    ASSERT_EQ(
        eventListRequest(store, *Rec(0, eCmd_code_EVENT_LIST).u32(1, 0xABCD).u32(2, start).u16(3, 0), &answer, start),
        0u);
    const uint8_t *times = nullptr;
    uint16_t len = 0;
    uint8_t op = 0;
    // The answer carries the trigger times in tag 1 as consecutive big-endian values of 4 bytes
    // each, which is why the offsets below are multiplied by 4.
    ASSERT_EQ(cmd_listFind(answer.paramList, answer.paramListLen, 1, &times, &len, &op), 0u);
    ASSERT_EQ(len, 50 * 4);
    EXPECT_EQ(cmd_getBe32(times), start + 28800);
    EXPECT_EQ(cmd_getBe32(times + 4), start + 2 * 86400 + 28800); // the next day lies in the exclusion
    // Day 0 is entry 0 and, with day 1 excluded, day 2 is entry 1. The last entry, index 49,
    // therefore falls on day 50.
    EXPECT_EQ(cmd_getBe32(times + 49 * 4), start + 50 * 86400 + 28800);
    // The busy mark must be cleared once the request is done.
    EXPECT_FALSE(store.eventListBusy);

    // An id no event has: nothing, and its log line.
    EventList none = eventList(store, 0x1234, start, 5, start);
    EXPECT_EQ(none.count, 0);
    // The log prints the id in decimal, so 0x1234 appears as 4660. The text is compared literally,
    // including its spelling.
    EXPECT_TRUE(log.contains("Incorrect Event ID number received or not fount in the list : 4660"));
    // A start below 1 means now.
    EventList fromNow = eventList(store, 0xABCD, 0, 2, start + 50 * 86400 + 30000);
    // The given now is 08:20 on day 50, after that day's trigger at 08:00, so the list begins on
    // day 51.
    ASSERT_EQ(fromNow.count, 2);
    EXPECT_EQ(fromNow.times[0], start + 51 * 86400 + 28800);
    // Parameters that cannot be read.
    EXPECT_EQ(eventListRequest(store, *Rec(0, eCmd_code_EVENT_LIST).raw(1, {1, 2, 3}), &answer, start), 0x10000u);
}

TEST_F(StoreTest, TimeEngineReadsOnlyTheListedObjects) {
    build();
    const uint32_t start = 1740787200;
    ASSERT_EQ(set(Rec(eventAddress(0), eCmd_code_EVENT_DEFINITION).u32(5, start)), 0u);
    ASSERT_EQ(set(Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint32_t>(10, {3600})), 0u);
    ASSERT_EQ(set(Rec(kSubTimestampBase, eCmd_code_SUB_TIMESTAMP).u32(1, start).u32(2, start + 86400)), 0u);
    // The test holds the mutex itself here, because it calls the engine on the store directly and
    // later changes an event in place.
    std::lock_guard lock(store.mutex());
    uint32_t t = 0;
    uint16_t r = 0;
    store.timetrig_create_single_time_trigger(0, start, &t, &r);
    // The exclusion covers the trigger on the first day at 01:00 and ends at the following
    // midnight, so the next trigger is 01:00 on the second day.
    EXPECT_EQ(t, start + 86400 + 3600);
    // A shorter list: the exclusion object stays but no longer counts.
    store.eventDefinition(eventAddress(0))->subRulesetCount = 0;
    // Only the count was lowered and the exclusion object was left as it is, so the first day's
    // trigger returns. This shows that the engine goes by the event's counts and not by which
    // objects exist.
    store.timetrig_create_single_time_trigger(0, start, &t, &r);
    EXPECT_EQ(t, start + 3600);
}

} // namespace
} // namespace evt
