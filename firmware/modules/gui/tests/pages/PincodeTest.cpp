// The pincode lock: digit entry, validation through the overlay, the
// time-out and the lock on the way back to the main screen.
#include "gui/pincode.hpp"

#include "gui/testing/FakeDevice.hpp"
#include "log/testing/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using orvex::log::testing::LogCapture;

namespace {

// Tests the pincode entry at two levels. The PincodeEntry cases feed events to a bare entry value
// and check what becomes of it. The PincodeTest cases work on the module itself, mostly by opening
// the overlay on a screen without a display and dialling through it, then checking the lock, the
// message and the log. The lock outlives a single test, so SetUp locks it again. The wait and
// close callbacks only record their calls in g_waits and g_closed, so no test has to sit through a
// delay.
std::vector<uint32_t> g_waits;
int g_closed = 0;

void recordWait(uint32_t ms) {
    g_waits.push_back(ms);
}
void countClose(void *) {
    ++g_closed;
}

class PincodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pincode_init(), 0);
        pincode_lock();
        setCode({1, 2, 3, 4}, 4);
        pincode_setWaitFunction(recordWait);
        g_waits.clear();
        g_closed = 0;
        screen.lcd = nullptr; // nothing is drawn: the logic alone
    }
    // An overlay left open by a test is closed here, while screen and device, which were handed to
    // it, still exist. After that recordWait is taken out again.
    void TearDown() override {
        if (pincode_isOpen())
            pincode_closeScreen();
        pincode_setWaitFunction(nullptr);
    }
    // count is separate from the digits so that a test can store a pair that does not fit
    // together, such as four digits with a count of 9.
    void setCode(std::vector<uint8_t> digits, uint16_t count) {
        std::lock_guard<std::mutex> lock(device.mutex);
        device.pin = {};
        std::copy(digits.begin(), digits.end(), device.pin.digits);
        device.pin.count = count;
    }
    // The first event after opening is swallowed and only moves the entry from step 0 to step 1,
    // so a test that calls open() starts with choosing a position.
    void open() {
        pincode_showEntry(device, &screen, countClose, nullptr);
        ASSERT_TRUE(pincode_isOpen());
        pincode_handleDial(PIN_EVT_RELEASED); // the release of the opening press
    }
    // Dials the digit at the current position to value and confirms it.
    static void dialDigit(uint8_t value) {
        pincode_handleDial(PIN_EVT_RELEASED); // step 2
        const uint8_t from = pincode_currentEntry().digits[pincode_currentEntry().position];
        // Turns upwards from the digit already shown, wrapping after 9: from 8 to 1 takes three
        // events, over 9 and 0. value must be 0 to 9, or the loop never ends.
        for (int i = from; i != value; i = (i + 1) % 10)
            pincode_handleDial(PIN_EVT_RIGHT);
        // Confirms the digit. When it is the last one outstanding, this event also validates the
        // code and closes the overlay.
        pincode_handleDial(PIN_EVT_RELEASED);
    }
    // position may be at most the entry's count, which is the cancel mark: the entry stops there,
    // and a larger value would keep the first loop running forever.
    static void moveTo(uint8_t position) {
        while (pincode_currentEntry().position < position)
            pincode_handleDial(PIN_EVT_RIGHT);
        while (pincode_currentEntry().position > position)
            pincode_handleDial(PIN_EVT_LEFT);
    }
    GuiScreen screen{};
    guitest::FakeDevice device;
};

// start is the state before the event; step, position and digit0 are what the entry must hold
// after it.
struct EntryCase {
    const char *name;
    pincode_entry_t start;
    uint32_t event;
    pincode_outcome_e outcome;
    uint8_t step, position, digit0;
};

// Sets up a state directly rather than through the events leading to it, so each table row tests
// one event alone.
pincode_entry_t entryAt(uint8_t step, uint8_t position, uint8_t count, uint8_t digit0 = 0) {
    pincode_entry_t e = pincode_newEntry(count);
    e.step = step;
    e.position = position;
    e.digits[0] = digit0;
    return e;
}

} // namespace

TEST(PincodeEntry, EventsByStep) {
    // Step 0 waits for the first event, step 1 chooses a position and step 2 changes the digit
    // there. Positions run from 0 to count, with the cancel mark at count, so an empty code has
    // the mark at position 0.
    const EntryCase cases[] = {
        {"first event swallowed", entryAt(0, 0, 4), PIN_EVT_RIGHT, ePin_swallowed, 1, 0, 0},
        {"right moves", entryAt(1, 0, 4), PIN_EVT_RIGHT, ePin_redraw, 1, 1, 0},
        {"right reaches cancel", entryAt(1, 3, 4), PIN_EVT_RIGHT, ePin_redraw, 1, 4, 0},
        {"right stops at cancel", entryAt(1, 4, 4), PIN_EVT_RIGHT, ePin_ignored, 1, 4, 0},
        {"left stops at 0", entryAt(1, 0, 4), PIN_EVT_LEFT, ePin_ignored, 1, 0, 0},
        {"press ignored", entryAt(1, 1, 4), PIN_EVT_PRESSED, ePin_ignored, 1, 1, 0},
        {"release on digit edits", entryAt(1, 0, 4), PIN_EVT_RELEASED, ePin_redraw, 2, 0, 0},
        {"release on cancel", entryAt(1, 4, 4), PIN_EVT_RELEASED, ePin_cancel, 1, 4, 0},
        {"9 wraps to 0", entryAt(2, 0, 4, 9), PIN_EVT_RIGHT, ePin_redraw, 2, 0, 0},
        {"0 wraps to 9", entryAt(2, 0, 4, 0), PIN_EVT_LEFT, ePin_redraw, 2, 0, 9},
        {"press while editing ignored", entryAt(2, 0, 4, 5), PIN_EVT_PRESSED, ePin_ignored, 2, 0, 5},
        {"empty code: only cancel", entryAt(1, 0, 0), PIN_EVT_RELEASED, ePin_cancel, 1, 0, 0},
        {"empty code: right goes nowhere", entryAt(1, 0, 0), PIN_EVT_RIGHT, ePin_ignored, 1, 0, 0},
        {"one digit confirmed completes", entryAt(2, 0, 1, 7), PIN_EVT_RELEASED, ePin_complete, 1, 0, 7},
    };
    for (const EntryCase &c : cases) {
        // pincode_entryEvent changes the entry in place, so it works on a copy of the const table
        // row.
        pincode_entry_t e = c.start;
        EXPECT_EQ(pincode_entryEvent(e, c.event), c.outcome) << c.name;
        EXPECT_EQ(e.step, c.step) << c.name;
        EXPECT_EQ(e.position, c.position) << c.name;
        EXPECT_EQ(e.digits[0], c.digit0) << c.name;
    }
}

TEST(PincodeEntry, CountAboveFourIsBounded) {
    pincode_entry_t e = pincode_newEntry(200);
    EXPECT_EQ(e.count, 4);
    e.step = 1;
    for (int i = 0; i < 10; ++i)
        pincode_entryEvent(e, PIN_EVT_RIGHT);
    EXPECT_EQ(e.position, 4);
    const uint8_t code[4] = {0, 0, 0, 0};
    // A stored count of 5 must not match an entry that holds 4 digits.
    EXPECT_FALSE(pincode_matches(e, code, 5));
}

TEST_F(PincodeTest, CorrectCodeInAnyOrderUnlocksAndTimesOut) {
    LogCapture log;
    open();
    moveTo(3);
    dialDigit(4);
    moveTo(1);
    dialDigit(2);
    moveTo(0);
    dialDigit(1);
    EXPECT_EQ(pincode_checkValid(), 1024u) << "three of four digits unlock nothing";
    // Position 2 is the last one open, so this dialDigit call completes the entry: validation, the
    // wait of 1000 and the close callback have all happened when it returns.
    moveTo(2);
    dialDigit(3);

    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(g_closed, 1);
    EXPECT_EQ(g_waits, std::vector<uint32_t>{1000});
    EXPECT_STREQ(pincode_message(), "Pincode valid");
    EXPECT_EQ(pincode_checkValid(), 0u);
    EXPECT_TRUE(log.contains("validation pincode valid"));

    for (int i = 0; i < PINCODE_VALID_TICKS; ++i)
        pincode_tick();
    EXPECT_EQ(pincode_checkValid(), 0u) << "still valid after 1800 ticks";
    EXPECT_FALSE(log.contains("Timeout pincode valid"));
    // The unlock survives exactly PINCODE_VALID_TICKS ticks; this one more ends it and writes the
    // log line.
    pincode_tick();
    EXPECT_EQ(pincode_checkValid(), 1024u);
    EXPECT_TRUE(log.contains("Timeout pincode valid"));
}

TEST_F(PincodeTest, WrongCodeLocksAndNeverLogsDigits) {
    setCode({9, 8, 7, 6}, 4);
    // Starts unlocked, so that the check below shows a wrong entry taking away an existing unlock.
    pincode_unlock();
    LogCapture log;
    open();
    for (uint8_t p = 0; p < 4; ++p) {
        moveTo(p);
        // Only the last digit is wrong: for p = 3 the sum is 9 - 3 + 1 = 7, where the stored code
        // has 6.
        dialDigit(static_cast<uint8_t>(9 - p + (p == 3 ? 1 : 0))); // 9 8 7 7
    }
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(g_waits, std::vector<uint32_t>{2000});
    EXPECT_STREQ(pincode_message(), "ERROR PINCODE");
    EXPECT_EQ(pincode_checkValid(), 1024u) << "a failed entry locks";
    EXPECT_TRUE(log.contains("validation pincode invalid"));
    for (const std::string &line : log.texts()) {
        EXPECT_EQ(line.find("9876"), std::string::npos) << line;
        EXPECT_EQ(line.find("9877"), std::string::npos) << line;
    }
}

TEST_F(PincodeTest, CancelMarkClosesWithoutChangingTheLock) {
    open();
    // With four digits, position 4 is the cancel mark.
    moveTo(4);
    pincode_handleDial(PIN_EVT_RELEASED);
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(g_closed, 1);
    EXPECT_TRUE(g_waits.empty());
    EXPECT_EQ(pincode_checkValid(), 1024u);
}

TEST_F(PincodeTest, OpeningReleaseDoesNotMove) {
    // Opened without open(), which would already use up the swallowed event.
    pincode_showEntry(device, &screen);
    pincode_handleDial(PIN_EVT_RIGHT); // swallowed whatever it is
    EXPECT_EQ(pincode_currentEntry().position, 0);
    EXPECT_EQ(pincode_currentEntry().step, 1);
    pincode_handleDial(PIN_EVT_RIGHT);
    EXPECT_EQ(pincode_currentEntry().position, 1);
}

TEST_F(PincodeTest, BadStoredCodesCannotUnlock) {
    // count 0: the only position is the cancel mark.
    setCode({}, 0);
    open();
    EXPECT_EQ(pincode_currentEntry().count, 0);
    pincode_handleDial(PIN_EVT_RELEASED);
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(pincode_checkValid(), 1024u);

    // A digit above 9 can never be dialled.
    setCode({1, 12}, 2);
    open();
    moveTo(0);
    dialDigit(1);
    moveTo(1);
    pincode_handleDial(PIN_EVT_RELEASED);
    // Twelve steps go once round the ten digits and two further, so a start at 0 ends at 2 and the
    // stored 12 is never reached.
    for (int i = 0; i < 12; ++i)
        pincode_handleDial(PIN_EVT_RIGHT);
    EXPECT_LE(pincode_currentEntry().digits[1], 9);
    // Confirming the second of two digits completes the entry, which then fails validation and
    // leaves the lock closed.
    pincode_handleDial(PIN_EVT_RELEASED);
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(pincode_checkValid(), 1024u);

    // A count the store should never hold: treated as no code.
    setCode({1, 2, 3, 4}, 9);
    open();
    EXPECT_EQ(pincode_currentEntry().count, 0);
}

TEST_F(PincodeTest, MainScreenLocksAgain) {
    LogCapture log;
    pincode_lockOnMainScreen();
    EXPECT_FALSE(log.contains("pincode set to invalid")) << "nothing to say while locked";
    pincode_unlock();
    pincode_lockOnMainScreen();
    EXPECT_TRUE(log.contains("pincode set to invalid"));
    EXPECT_EQ(pincode_checkValid(), 1024u);
    pincode_tick();
    EXPECT_FALSE(log.contains("Timeout pincode valid")) << "no second lock line";
}

TEST_F(PincodeTest, OverlayLayout) {
    setCode({1, 2, 3}, 3);
    pincode_showEntry(device, &screen);
    const GuiScreen *overlay = pincode_overlayScreen();
    std::vector<int> xs;
    // Walks the list in link order, so the comparison fixes the order of the objects as well as
    // their positions.
    for (const GuiObject *o = overlay->lists[2].head; o != nullptr; o = o->next)
        xs.push_back(o->x);
    // three digit boxes centred on x = 200, then the cancel mark
    EXPECT_EQ(xs, (std::vector<int>{140, 180, 220, 330}));
    EXPECT_STREQ(pincode_message(), "Enter pincode");
}

TEST_F(PincodeTest, HandlePinThreadStartsAndStops) {
    LogCapture log;
    ASSERT_EQ(pincode_startThread(), 0);
    // The stop follows the start at once, and the thread's start line must still be in the log
    // when it has returned.
    pincode_stopThread();
    EXPECT_TRUE(log.contains("Thread Handle pin start"));
}
