// Actions: golden bytes of the messages they send (worked out here from the
// wire format), the execution rules and the pending-command table.

#include "eventhandler/Actions.hpp"

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace evt {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies each message so that a test can compare its bytes after the run, and answers with result,
// which a test sets to play a failed send. A failed send is recorded too.
class RecordingSender : public CommandSenderInterface {
public:
    uint32_t send(const uint8_t *message, uint32_t length) override {
        sent.emplace_back(message, message + length);
        return result;
    }
    std::vector<Bytes> sent;
    uint32_t result = 0;
};

// Most significant byte first: 0x1160401 becomes 01 16 04 01.
void be32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back(uint8_t(v >> s));
    }
}
void be16(Bytes &b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A message as the wire format defines it: header, one record, one parameter.
Bytes message(uint32_t dstType, uint16_t dstIndex, uint32_t address, uint16_t code, uint8_t op, uint8_t tag,
              const Bytes &data) {
    // Tests below rely on the offsets made here: 16 header bytes, 8 of record head and 4 of
    // parameter head, so the data begins at byte 28.
    Bytes b;
    be32(b, dstType);
    be16(b, dstIndex);
    be32(b, 0x1021300); // EVENT_HANDLER
    be16(b, 1);
    be16(b, 40);     // level word of actions
    be16(b, 0x8000); // SET_REQ (4) in bits 15-13
    be32(b, address);
    be16(b, code);
    // The record's length counts the parameter head with the data, the parameter's own length
    // counts the data alone: 5 and 1 for a single boolean byte.
    be16(b, uint16_t(4 + data.size()));
    b.push_back(op);
    b.push_back(tag);
    be16(b, uint16_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

struct ActionsTest : ::testing::Test {
    Store store;
    RecordingSender sender;
    PendingCommands pending;
    ActionRunner runner{store, sender, pending};
    orvex::log::testing::LogCapture log;

    void SetUp() override {
        // External device 1: a Vorn F with index 1.
        store.devices[0] = std::make_unique<ExternalDevice>(defaultExternalDevice());
        store.devices[0]->deviceType = 0x1160401;
        store.devices[0]->deviceIndex = 1;
        // The root's references and their count have to agree with the device slots. Slot 0 is
        // device number 1 in a command's externalDevice; 0 there means the service itself.
        store.rootValue.externalDevices[0] = {kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE};
        store.rootValue.externalDevicesCount = 1;
    }

    // Event e with actions, each given its commands (kind and value).
    Action &addAction(uint16_t e, uint16_t a) {
        // Call with a = 0, 1, 2 in turn for each event: the reference goes to the next free place
        // but the action to slot a, and the two match only in that order. The returned action
        // lives until its event is reset.
        EventSlot &slot = store.slot(e);
        if (!slot.definition) {
            slot.definition = std::make_unique<EventDefinition>(defaultEventDefinition());
            slot.definition->actionsCount = 0;
        }
        slot.definition->actions[slot.definition->actionsCount++] = {subAddress(kActionBase, a, e), eCmd_code_ACTION};
        slot.actions[a].action = std::make_unique<Action>(defaultAction());
        return *slot.actions[a].action;
    }

    CommandOrvex &addCommand(uint16_t e, uint16_t a, LimitKind kind, const LimitValue &limit) {
        // Needs addAction(e, a) first, since that action is dereferenced here. The preset target
        // is MUTE at 0x20030001 on device 1; tests change single fields through the returned
        // reference.
        Action &action = *store.slot(e).actions[a].action;
        const uint16_t c = action.commandsCount++;
        action.commands[c] = {commandAddress(c, a, e), eCmd_code_COMMAND_ORVEX};
        CommandSlot &cs = store.slot(e).actions[a].commands[c];
        cs.command = std::make_unique<CommandOrvex>(defaultCommand());
        cs.command->externalDevice = 1;
        cs.command->command = eCmd_code_MUTE;
        cs.command->address = 0x20030001;
        cs.limitKind = kind;
        cs.limit = std::make_unique<LimitValue>(limit);
        return *cs.command;
    }

    static LimitValue selection(std::initializer_list<int32_t> options) {
        LimitValue v = defaultLimit(LimitKind::SelectionSigned);
        v.selection.optionsCount = 0;
        for (int32_t o : options) {
            v.selection.options[v.selection.optionsCount++] = o;
        }
        return v;
    }
};

TEST_F(ActionsTest, SingleFormGoldenBytes) {
    addAction(3, 0);
    CommandOrvex &cmd = addCommand(3, 0, LimitKind::Boolean, defaultLimit(LimitKind::Boolean));
    cmd.valueType = 11; // boolean: one byte
    // The runner is called with the store's mutex held, here and in each test below.
    std::lock_guard lock(store.mutex());
    ASSERT_EQ(runner.action_execute_actions(3), 0u);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], message(0x1160401, 1, 0x20030001, eCmd_code_MUTE, 0, 1, {0x01}));
    EXPECT_EQ(pending.count(), 1);
    EXPECT_EQ(pending.entry(0).reference, 0x20030001u);
    EXPECT_EQ(pending.entry(0).device, 1);
}

TEST_F(ActionsTest, ArrayAndIndexedFormsGoldenBytes) {
    // A row gives operation, value type and options, then the expected op byte and data. The value
    // type sets the width: 1 gives four bytes, 2 gives two, 6 gives one, so -1 becomes FF; 10
    // gives four bytes and two zero bytes behind them. Operations 0 and 1 put all their options
    // into one parameter, with op 5 and op 9.
    struct Case {
        uint8_t operation;
        uint8_t valueType;
        std::initializer_list<int32_t> options;
        uint8_t op;
        Bytes data;
    } cases[] = {
        {0, 1, {10, 20}, 5, {0, 0, 0, 10, 0, 0, 0, 20}},
        {1, 6, {-1, 2}, 9, {0xFF, 0x02}},
        {4, 2, {0x1234}, 0, {0x12, 0x34}},
        {2, 2, {300}, 1, {0x00, 0x07, 0x01, 0x2C}}, // indexed single: index 7, then the value
        {3, 1, {-2}, 0, {0xFF, 0xFF, 0xFF, 0xFE}},
        {3, 10, {5}, 0, {0, 0, 0, 5, 0, 0}},
    };
    for (const Case &c : cases) {
        // Drops the event of the row before; otherwise addAction would append a second reference
        // instead of starting at place 0.
        store.events[2].reset();
        sender.sent.clear();
        addAction(2, 0);
        CommandOrvex &cmd = addCommand(2, 0, LimitKind::SelectionSigned, selection(c.options));
        cmd.operation = c.operation;
        cmd.valueType = c.valueType;
        cmd.tag = 2;
        // Set for every row, but it reaches the wire only with operation 2, as the bytes 00 07
        // ahead of 300 (01 2C).
        cmd.index = 7;
        std::lock_guard lock(store.mutex());
        ASSERT_EQ(runner.action_execute_actions(2), 0u) << int(c.operation);
        ASSERT_EQ(sender.sent.size(), 1u);
        EXPECT_EQ(sender.sent[0], message(0x1160401, 1, 0x20030001, eCmd_code_MUTE, c.op, 2, c.data))
            << "operation " << int(c.operation) << " value type " << int(c.valueType);
    }
}

TEST_F(ActionsTest, TriggerModeThreeStopsTheWholeRun) {
    addAction(1, 0).triggerMode = 3;
    addAction(1, 1);
    addCommand(1, 1, LimitKind::Boolean, defaultLimit(LimitKind::Boolean));
    std::lock_guard lock(store.mutex());
    // The second action has a command that could be sent, so the empty sender shows that mode 3
    // ends the run instead of skipping one action.
    EXPECT_EQ(runner.action_execute_actions(1), 2u);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(log.contains("action Trigger not implemented, SHORT [1]"));
}

TEST_F(ActionsTest, SingleFormWithTwoOptionsSendsTheFirst) {
    addAction(0, 0);
    addCommand(0, 0, LimitKind::SelectionSigned, selection({10, 20}));
    std::lock_guard lock(store.mutex());
    // The run still succeeds: the surplus option 20 is left out with a log entry, not refused.
    ASSERT_EQ(runner.action_execute_actions(0), 0u);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], message(0x1160401, 1, 0x20030001, eCmd_code_MUTE, 0, 1, {0, 0, 0, 10}));
    EXPECT_TRUE(log.contains("single command has more than one value in the limits"));
}

TEST_F(ActionsTest, TwentySixOptionsOfSixteenBitsAndARefusedType) {
    addAction(0, 0);
    LimitValue many = selection({});
    for (int i = 0; i < 26; ++i) {
        many.selection.options[many.selection.optionsCount++] = 1000 + i;
    }
    CommandOrvex &cmd = addCommand(0, 0, LimitKind::SelectionSigned, many);
    cmd.operation = 4;
    cmd.valueType = 2;
    std::lock_guard lock(store.mutex());
    ASSERT_EQ(runner.action_execute_actions(0), 0u);
    ASSERT_EQ(sender.sent.size(), 1u);
    const Bytes &m = sender.sent[0];
    ASSERT_EQ(m.size(), 16u + 8 + 4 + 52);
    EXPECT_EQ(m[24 + 2], 0);
    EXPECT_EQ(m[24 + 3], 52); // one parameter of 26 two-byte elements
    // 1000 is 03 E8 on the wire, at bytes 28 and 29. The 26th option, 1025 or 04 01, starts 25 x 2
    // = 50 bytes further on.
    EXPECT_EQ(m[28], 1000 >> 8);
    EXPECT_EQ(m[29], 1000 & 0xFF);
    EXPECT_EQ(m[28 + 50], 1025 >> 8);
    cmd.valueType = 8;
    // The refused value type gives 16 and the sender's count stays at one, so nothing goes out for
    // it.
    EXPECT_EQ(runner.action_execute_actions(0), 16u);
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(ActionsTest, DeviceZeroIsTheOwnAddress) {
    // Index 4 instead of the usual 1 shows that the address is read from the store. Destination
    // (bytes 0 to 5) and source (bytes 6 to 11) both have to carry it.
    store.own = {0x1021300, 4};
    addAction(0, 0);
    addCommand(0, 0, LimitKind::Boolean, defaultLimit(LimitKind::Boolean)).externalDevice = 0;
    std::lock_guard lock(store.mutex());
    ASSERT_EQ(runner.action_execute_actions(0), 0u);
    const Bytes &m = sender.sent.at(0);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 6), (Bytes{0x01, 0x02, 0x13, 0x00, 0x00, 0x04}));
    EXPECT_EQ(Bytes(m.begin() + 6, m.begin() + 12), (Bytes{0x01, 0x02, 0x13, 0x00, 0x00, 0x04}));
}

TEST_F(ActionsTest, RefusalsOfTheRun) {
    // One event is repaired step by step, so each refusal shows only once the one before it is out
    // of the way; keep the order. 16 stands for an event out of range or an unknown device, 32 for
    // a missing event or missing commands, 2 for content the runner does not support.
    std::lock_guard lock(store.mutex());
    EXPECT_EQ(runner.action_execute_actions(200), 16u);
    EXPECT_TRUE(log.contains("action_register_action, event outside range"));
    EXPECT_EQ(runner.action_execute_actions(5), 32u); // no such event
    addAction(5, 0);
    EXPECT_EQ(runner.action_execute_actions(5), 32u);
    EXPECT_TRUE(log.contains("There are no commands defined for action [5 - 0]"));
    addCommand(5, 0, LimitKind::RangeSigned, defaultLimit(LimitKind::RangeSigned));
    EXPECT_EQ(runner.action_execute_actions(5), 2u);
    EXPECT_TRUE(log.contains("action command not implemented yet, BUNDLED_LIMITS_RANGE_SIGNED"));
    Action &a = *store.slot(5).actions[0].action;
    a.commands[0].code = eCmd_code_ACTION;
    EXPECT_EQ(runner.action_execute_actions(5), 2u);
    a.commands[0].code = eCmd_code_COMMAND_ORVEX;
    store.slot(5).actions[0].commands[0].command->externalDevice = 2; // only one device defined
    EXPECT_EQ(runner.action_execute_actions(5), 16u);
    EXPECT_TRUE(log.contains("action_get_external_product_id, cannot find the external device: [2]"));
    store.slot(5).actions[0].commands[0].command->externalDevice = 1;
    store.slot(5).actions[0].commands[0].command->operation = 6;
    EXPECT_EQ(runner.action_execute_actions(5), 2u);
    EXPECT_TRUE(log.contains("Unsupported statusType: [UNKNOWN]"));
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ActionsTest, TheFiveHundredFirstCommandIsSentNotRegistered) {
    std::lock_guard lock(store.mutex());
    const Destination dst{0x1160401, 1};
    // Each command has its own reference i, so 501 distinct entries ask for 500 places; the last
    // send still returns 0.
    for (uint32_t i = 0; i < 501; ++i) {
        ASSERT_EQ(runner.ipcsend_send_cmd(dst, i, eCmd_code_MUTE, 1, eCmd_msgKind_SET_REQ, nullptr, 0, 40, true), 0u);
    }
    EXPECT_EQ(sender.sent.size(), 501u);
    EXPECT_EQ(pending.count(), 500);
    // An answer frees one; the timer expires the rest after 3000 ms.
    EXPECT_EQ(pending.remove(7, eCmd_code_MUTE, 1), 0u);
    // 32 is the result for an entry not found while others remain; the 16 at the end of this test
    // comes from an empty table.
    EXPECT_EQ(pending.remove(7, eCmd_code_MUTE, 1), 32u);
    EXPECT_EQ(pending.count(), 499);
    EXPECT_EQ(pending.removeAt(500), 0x10000u);
    int expired = 0;
    // Time adds up over the calls: 2900 ms expires nothing, and 100 ms more reaches the limit for
    // all 499 entries left.
    pending.tick(2900, [&](const PendingEntry &) { ++expired; });
    EXPECT_EQ(expired, 0);
    pending.tick(100, [&](const PendingEntry &) { ++expired; });
    EXPECT_EQ(expired, 499);
    EXPECT_EQ(pending.count(), 0);
    EXPECT_EQ(pending.remove(1, eCmd_code_MUTE, 1), 16u);
}

TEST_F(ActionsTest, SendResultAndOversizedListsAreReturned) {
    std::lock_guard lock(store.mutex());
    const Destination dst{0x1160401, 1};
    uint8_t big[eCmd_paramListMax + 1] = {};
    EXPECT_EQ(runner.ipcsend_send_cmd(dst, 1, 1, 1, eCmd_msgKind_SET_REQ, big, sizeof big, 40, true), 512u);
    // The sender's error comes back unchanged and leaves no pending entry, so nothing waits for an
    // answer to a command that was not sent.
    sender.result = 4;
    EXPECT_EQ(runner.ipcsend_send_cmd(dst, 1, 1, 1, eCmd_msgKind_SET_REQ, nullptr, 0, 40, true), 4u);
    EXPECT_EQ(pending.count(), 0);
    sender.result = 0;
    EXPECT_EQ(runner.ipcsend_send_cmd(dst, 1, 1, 1, eCmd_msgKind_GET_REQ, nullptr, 5, 0, false), 0u);
    EXPECT_TRUE(log.contains("ipcsend_send_cmd, incorrect pointer"));
    EXPECT_EQ(sender.sent.back().size(), 24u); // the record goes without parameters
}

} // namespace
} // namespace evt
