// The application's side of the I/O board: the GPIO callbacks drive the
// channels they are given (a recording stand-in here), and the input levels
// the board reports are published as GPI_VALUE.
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/settings_state.hpp"
#include "daibrd/RecordingIoBoard.hpp"
#include "properties/Defaults.hpp"
#include "properties/set/Callbacks.hpp"
#include "properties/set/SetPath.hpp"
#include "simtest/LogCapture.hpp"

#include "FakeHost.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the GPIO callbacks and the input publisher against a recording board and a fake host.
// Outgoing changes are read back from the board's call strings, incoming ones from the records the
// host was sent and from the settings store. The fixture installs the board with app_useIoBoard,
// and a test may swap in another or none. Setting the board's result makes it refuse, which shows
// whether a callback writes the store only after the board agreed.
constexpr uint8_t GPIO = 0x06, GPI = 0x08, ZONE = 0x20, GPO_TRIGGER = 0x97, TRIGGER = 0x0B;

// The board and the log capture are members, so each test starts with empty recordings.
class IoBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        App_Hdlr.app_running = true;
        ASSERT_EQ(settings_stateInit(), 0);
        settings_state = eSettings_valid;
        prop_hwApply = true;
        app_useIoBoard(&board);
    }
    void TearDown() override {
        // The application must let go of the board here, since the member is destroyed right after
        // TearDown.
        app_useIoBoard(nullptr);
        prop_callbacks = prop_callbacks_t{};
        settings_state = 0;
        app_resetContext();
    }
    // Addresses of the records the host was sent.
    std::vector<prop_address_t> sentAddresses() const {
        std::vector<prop_address_t> out;
        // Flattens the messages into their records, so the tests can compare addresses in sending
        // order however the records were grouped.
        for (const cmd_record_t &r : prop::testing::recordsOf(host.sent))
            out.push_back(r.address);
        return out;
    }

    FakeHost host;
    daibrd::RecordingIoBoard board{daibrd::ioBoardLayout(eDAIBRD_Board_F)};
    simtest::LogCapture log;
};

TEST_F(IoBoardTest, InputLevelsArePublishedPerChannel) {
    GpiPublisher publisher;
    const daibrd::IoBoardLayout &f = daibrd::ioBoardLayout(eDAIBRD_Board_F);
    // The first mask holds the levels, the second the channels that changed. 0x800005 sets bits 0,
    // 2 and 23; 0x800006 selects 1, 2 and 23. So 2 and 23 go high, 1 is reported low, and the high
    // bit of channel 0 is ignored because it was not selected.
    EXPECT_EQ(publisher.publishInputs(f, 0x800005, 0x800006, true), 0u);
    // One message per changed channel, in channel order; channel 1 keeps its
    // low level, which is nothing to announce.
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(sentAddresses(),
              (std::vector<prop_address_t>{prop_addressMake(GPIO, 150, 0, 2), prop_addressMake(GPIO, 150, 0, 23)}));
    EXPECT_EQ(properties_settingsStore.gpio[23].gpiValue.state, 1);
    EXPECT_EQ(properties_settingsStore.gpio[23].gpiValue.value, 1000);
    EXPECT_EQ(properties_settingsStore.gpio[2].gpiValue.state, 1);
    EXPECT_EQ(properties_settingsStore.gpio[1].gpiValue.state, 0);
    EXPECT_EQ(properties_settingsStore.gpio[1].gpiValue.value, 0);
    EXPECT_EQ(properties_settingsStore.gpio[0].gpiValue.state, 0) << "channel 0 was not handed over";

    // A group this model has no GPI_VALUE in fails and sends nothing.
    host.sent.clear();
    EXPECT_NE(publisher.publishInputs(daibrd::ioBoardLayout(eDAIBRD_Board_U), 0x1, 0x1, false), 0u);
    EXPECT_TRUE(sentAddresses().empty());
}

TEST_F(IoBoardTest, OutputsDriveTheChannelTheLayoutGives) {
    uint8_t stored = 0, on = 1;
    // On success the callback itself copies the new value into the stored one.
    ASSERT_EQ(prop_setGpoValue(prop_addressMake(GPIO, GPO_TRIGGER, 0, 4), &stored, &on), 0u);
    EXPECT_EQ(stored, 1);

    // A board whose outputs start at channel 12: output 4 is channel 16.
    daibrd::RecordingIoBoard u{daibrd::ioBoardLayout(eDAIBRD_Board_U)};
    app_useIoBoard(&u);
    stored = 0;
    ASSERT_EQ(prop_setGpoValue(prop_addressMake(GPIO, GPO_TRIGGER, 0, 4), &stored, &on), 0u);
    // The first board still shows just its one call, so the callback looks up the installed board
    // on each call.
    EXPECT_EQ(board.calls, (std::vector<std::string>{"setOutput 4 1"}));
    EXPECT_EQ(u.calls, (std::vector<std::string>{"setOutput 16 1"}));

    // The board's refusal keeps the store.
    u.result = 1024;
    stored = 0;
    EXPECT_EQ(prop_setGpoValue(prop_addressMake(GPIO, GPO_TRIGGER, 0, 5), &stored, &on), 1024u);
    EXPECT_EQ(stored, 0);
}

// Both setters hand the address index to the board as the channel and update the stored value once
// the board has answered 0.
TEST_F(IoBoardTest, DirectionAndOutputConfigurationGoToTheBoard) {
    uint8_t dir = 0, output = 1;
    ASSERT_EQ(prop_setGpioDirection(prop_addressMake(GPIO, 0, 0, 9), &dir, &output, nullptr), 0u);
    EXPECT_EQ(dir, 1);
    prop_gpoType_t type{}, pulse{1, 2000, 3000};
    ASSERT_EQ(prop_setGpioType(prop_addressMake(GPIO, 0, 0, 9), &type, &pulse, nullptr), 0u);
    EXPECT_EQ(type.time2, 3000u);
    ASSERT_EQ(board.calls.size(), 2u);
    EXPECT_EQ(board.calls[0], "setDirection 9 1");
    // rfind with position 0 tests for a prefix; what follows the second time in the call text is
    // left open.
    EXPECT_EQ(board.calls[1].rfind("setOutputConfig 9 1 2000 3000 ", 0), 0u);

    board.result = 1024;
    output = 0;
    EXPECT_EQ(prop_setGpioDirection(prop_addressMake(GPIO, 0, 0, 9), &dir, &dir, nullptr), 1024u);
    EXPECT_EQ(dir, 1) << "a refused direction keeps the store";
}

TEST_F(IoBoardTest, AnalogConfigurationOfGpioAndGpiChannels) {
    // The values run in field order, so the expected call text reads as the channel followed by
    // these six numbers.
    const prop_triggerVoltage_t next{1, 1, 2, 3, 4, 5};
    // One row per outcome: both GPIO groups reach the board, a foreign group is refused with 16,
    // and a call with hardware apply off succeeds without touching the board.
    struct Case {
        prop_address_t address;
        bool hw;
        uint32_t result;
        bool stored;
        const char *call; // what the board was asked, "" for nothing
    } cases[] = {
        {prop_addressMake(GPIO, TRIGGER, 0, 4), true, 0, true, "setAnalogConfig 4 1 1 2 3 4 5"},
        {prop_addressMake(GPI, TRIGGER, 0, 7), true, 0, true, "setAnalogConfig 7 1 1 2 3 4 5"},
        {prop_addressMake(ZONE, TRIGGER, 0, 1), true, 16, false, ""}, // a zone: not a GPIO group
        {prop_addressMake(GPIO, TRIGGER, 0, 1), false, 0, true, ""},  // settings replay: stored only
    };
    for (const Case &c : cases) {
        board.calls.clear();
        // Cleared for each row, otherwise a deadline armed by an earlier row would satisfy the
        // check at the end of the loop.
        settings_file.saveDeadline = 0;
        prop_triggerVoltage_t stored{};
        prop_triggerVoltage_t value = next;
        prop_hwApply = c.hw;
        EXPECT_EQ(prop_setGpioAnalogConfig(c.address, &stored, &value), c.result) << std::hex << c.address;
        // The stored value starts zeroed, so voltage1 being 1 is enough to tell whether the new
        // value was copied.
        EXPECT_EQ(stored.voltage1 == 1, c.stored) << std::hex << c.address;
        // The first call is read only when there is one; an empty list compares as the empty
        // string.
        EXPECT_EQ(board.calls.empty() ? std::string() : board.calls[0], c.call);
        if (c.hw && c.stored)
            EXPECT_NE(settings_saveDeadline(), 0u) << "a change the board took arms the save";
    }
    // The last row switched hardware apply off, and the refusal below needs the board to be asked.
    prop_hwApply = true;

    prop_triggerVoltage_t stored{}, value = next;
    board.result = 1024;
    EXPECT_EQ(prop_setGpioAnalogConfig(prop_addressMake(GPIO, TRIGGER, 0, 4), &stored, &value), 1024u);
    EXPECT_EQ(stored.voltage1, 0);
    // A null stored value gives the same 1024 as the board's refusal, so the log line is what
    // tells the two apart.
    EXPECT_EQ(prop_setGpioAnalogConfig(prop_addressMake(GPIO, TRIGGER, 0, 4), nullptr, &value), 1024u);
    EXPECT_TRUE(log.contains("pVal != PNULL"));
}

// A missing board counts as a failure, not as a silent success: the caller gets 1024 and the
// stored value stays 0.
TEST_F(IoBoardTest, WithoutABoardNothingIsStored) {
    app_useIoBoard(nullptr);
    uint8_t stored = 0, on = 1;
    EXPECT_EQ(prop_setGpoValue(prop_addressMake(GPIO, GPO_TRIGGER, 0, 4), &stored, &on), 1024u);
    EXPECT_EQ(stored, 0);
    EXPECT_TRUE(log.contains("No I/O board"));
}

TEST_F(IoBoardTest, TheMadeChannelsFollowTheBoardTypeAndHangOnTheHandler) {
    // Removes the fixture's board first, so the board found afterwards is the one made here.
    app_useIoBoard(nullptr);
    DAIBRD_Handler_t handler{};
    handler.hwBrdVersion.boardType = eDAIBRD_Board_U;
    // The layout is picked from the board type in the handler, so the type has to be set before
    // this call. The new board is then reachable both through app_ioBoard and through the handler.
    daibrd::IoBoard &made = app_makeIoBoard(handler);
    EXPECT_EQ(app_ioBoard(), &made);
    EXPECT_EQ(handler.gpio, &made);
    EXPECT_EQ(made.layout().inputGroup, daibrd::kGroupGpi);
    EXPECT_EQ(made.layout().outputGroup, daibrd::kGroupGpo);
}

} // namespace
