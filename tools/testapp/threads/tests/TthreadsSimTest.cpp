// The threads that talk to the I/O board and the volume chips, against the
// real vorn-sim with the cores running the test firmware: the digital-input
// poll, the interrupt service of "Usrdai", the AGC hand-over of "Agc" and
// the contacts "Prio" turns into zone triggers.
#include "testapp/tthreads.hpp"

#include "StepClock.hpp"
#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "sharc/SharcCore.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "simtest/SimProcess.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tf = sharc::testfw;

// Searches for the separator from the end of the piece before. Empty text gives an empty vector
// and a separator at the very end adds no empty piece, so an empty log compares as empty and
// size() counts real entries. The separator must not be empty, or the position would never
// advance.
std::vector<std::string> split(const std::string &text, const std::string &by) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find(by, at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + by.size();
    }
    return out;
}

// One simulator with its started cores serves the whole suite, because starting it for each test
// would repeat the wait in SetUpTestSuite. Tests therefore inherit each other's simulator and
// property state, and SetUp has to bring back whatever a test relies on.
class TthreadsSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = std::make_unique<simtest::SimProcess>();
        // Returning here leaves sim set but not ready, so the ASSERT_TRUE in SetUp then fails each
        // test before it touches a board or a core.
        if (!sim->ready())
            return;
        ASSERT_EQ(BSPSPI_Init(), 1);
        ASSERT_EQ(tsharc_mapWindow(), 0);
        const char *binDir = std::getenv("ORVEX_BIN_DIR");
        ASSERT_NE(binDir, nullptr);
        for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
            auto core = sharc_createCore(i, sharc::kCoreCount, binDir);
            ASSERT_EQ(sharc_startCore(&core), 0);
        }
        // Waits up to 300 times 10 ms, about 3 s, for the cores to report the test layout. Running
        // out of tries is not an error here; SetUp asserts the same reply before each test.
        for (int i = 0; i < 300 && sim->control("sharc-layout") != "ok test"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(gpio_initPin(DAIBRD_IRQ_CHIP, DAIBRD_IRQ_LINE, 1), 0);
    }
    static void TearDownTestSuite() {
        // The window and the GPIO lines are let go while the simulator still exists; sim.reset()
        // comes last.
        tsharc_detach();
        gpio_closeAll();
        sim.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(sim->control("sharc-layout"), "ok test");
        useBoard(1);
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_settings.ready.store(1);
        // The sink gets this fixture as its argument, so TearDown has to unregister it before the
        // fixture object is destroyed.
        tprop_setUpdateSink(sink, this);
        for (const char *line : {"io fault none", "io set mask 0", "io set inputs 0", "io set analog-inputs 0"})
            ctl(line);
        clearStatus();
        gpio_resetInputs();
        // Clearing the first active word of each input keeps an AGC record left by an earlier test
        // from moving a volume chip in this one.
        for (unsigned i = 0; i < tf::agc::kInputs; ++i)
            ctl("sharc-word " + std::to_string(tf::agcOffset(i) + tf::agc::kActive1) + " 0");
        // The logs are cleared last because the set-up itself talks to the board: clearStatus
        // alone would otherwise leave its status read in the frames a test compares.
        ctl("io log clear");
        ctl("vol writes clear");
    }
    void TearDown() override { tprop_setUpdateSink(nullptr, nullptr); }

    // The board clears its interrupt status when it is read.
    static void clearStatus() {
        uint8_t raw[2];
        ASSERT_EQ(tio_receive(eDaiCmd_IntStatus, raw, sizeof raw), 0);
    }
    // The board type is held in four places: the I/O layer, the application context, the audio
    // port table and the simulator. They must change together, or the code under test would
    // address chips by another board's layout than the simulated one.
    void useBoard(uint8_t type) {
        tio_setBoardType(type);
        tapp_context().ioBoardType = type;
        AUMAIN_SelectTable(&AUMAIN_Handler, type);
        ASSERT_EQ(ctl("io set type " + std::to_string(type)), "ok");
    }
    // A plain function pointer cannot carry the fixture, so it comes back through arg. Only the
    // address is kept; tests check the values in the property store instead.
    static uint32_t sink(void *arg, const tcmd_record_t *record, uint16_t) {
        auto *self = static_cast<TthreadsSim *>(arg);
        std::lock_guard lock(self->mutex_);
        self->updates_.push_back(record->address);
        return 0;
    }
    // Hands over the list and leaves an empty one behind under the same lock the sink takes, so a
    // call reports just the updates since the call before.
    std::vector<uint32_t> takeUpdates() {
        std::lock_guard lock(mutex_);
        return std::exchange(updates_, {});
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    // The I/O-board frames since the log was cleared, as "<code> <second> <w|r>".
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (const std::string &entry : split(sim->value("io log"), "; ")) {
            // An entry has five blank-separated fields. The first two are read only to get past
            // them, which leaves text such as "52 7 r" that does not depend on timing.
            std::istringstream in(entry);
            std::string us, cmd, code, second, dir;
            in >> us >> cmd >> code >> second >> dir;
            out.push_back(code + " " + second + " " + dir);
        }
        return out;
    }
    std::vector<std::string> volWrites() { return split(sim->value("vol writes"), "; "); }
    // The AGC record of an input: both active words (or the first cleared) and the gain.
    void setAgc(unsigned input, bool active, const std::string &gain) {
        // The second active word is set to 1 in both cases, so an inactive record differs from an
        // active one in its first word alone.
        const std::size_t record = tf::agcOffset(input);
        ctl("sharc-word " + std::to_string(record + tf::agc::kActive1) + (active ? " 1" : " 0"));
        ctl("sharc-word " + std::to_string(record + tf::agc::kActive2) + " 1");
        ctl("sharc-float " + std::to_string(record + tf::agc::kGain) + " " + gain);
    }

    static inline std::unique_ptr<simtest::SimProcess> sim;
    std::mutex mutex_;
    std::vector<uint32_t> updates_;
};

// ---- gpio_pollInputs ----

std::vector<uint32_t> gpiAddresses(uint32_t group, std::initializer_list<uint32_t> inputs) {
    // The group goes into the top byte, 0x96 into the next and the input into the low bits: group
    // 6, input 4 gives 0x06960004.
    std::vector<uint32_t> out;
    for (uint32_t i : inputs)
        out.push_back(group << 24 | 0x960000 | i);
    return out;
}

TEST_F(TthreadsSim, AForcedPollPublishesEveryInputAnUnforcedOnlyTheChanges) {
    // Bits 0, 5 and 23 are set, the lowest and the highest of the 24 inputs among them, so an
    // input dropped at either end would show.
    ctl("io set inputs 0x800021");
    EXPECT_EQ(gpio_pollInputs(1), 0u);
    const std::vector<uint32_t> all = takeUpdates();
    ASSERT_EQ(all.size(), 24u);
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(all[i], 0x06960000 | i);
    for (uint32_t i : {0u, 5u, 23u}) {
        EXPECT_EQ(tprop_settings.store.gpio[i].gpiValue.f1, 1) << i;
        EXPECT_EQ(tprop_settings.store.gpio[i].gpiValue.f2, 1000u) << i;
    }
    EXPECT_EQ(tprop_settings.store.gpio[1].gpiValue.f1, 0);

    EXPECT_EQ(gpio_pollInputs(0), 0u);
    EXPECT_TRUE(takeUpdates().empty()) << "nothing changed";
    // Going from 0x800021 to 0x800030 opens contact 0 and closes contact 4, while 5 and 23 stay
    // closed. The two words differ in 0x11, hence exactly two updates.
    ctl("io set inputs 0x800030");
    EXPECT_EQ(gpio_pollInputs(0), 0u);
    EXPECT_EQ(takeUpdates(), gpiAddresses(6, {0, 4}));
    EXPECT_EQ(tprop_settings.store.gpio[0].gpiValue.f2, 0u);
}

TEST_F(TthreadsSim, AFailedReadPublishesNothingAndKeepsTheLastWord) {
    ctl("io set inputs 0x000100");
    ASSERT_EQ(gpio_pollInputs(0), 0u);
    // A single update for input 8 shows that the poll compares with an all-open word after
    // gpio_resetInputs.
    ASSERT_EQ(takeUpdates(), gpiAddresses(6, {8}));
    for (const int force : {0, 1}) {
        SCOPED_TRACE(force);
        ctl("io fault fail 1");
        EXPECT_EQ(gpio_pollInputs(force), 1024u);
        EXPECT_TRUE(takeUpdates().empty()) << "no contact is reported off by a failed read";
        EXPECT_EQ(tprop_settings.store.gpio[8].gpiValue.f1, 1);
        // The injected fault covers one read, so this poll succeeds and sees 0x000100 again. Had
        // the failed read replaced the kept word with 0, input 8 would be published a second time.
        EXPECT_EQ(gpio_pollInputs(0), 0u);
        EXPECT_TRUE(takeUpdates().empty()) << "the word kept is the last one read, not a cleared one";
    }
}

// ---- "Usrdai" ----

TEST_F(TthreadsSim, UsrdaiServesEachInterruptBitWithItsReadsInOrder) {
    struct Case {
        const char *bits;
        std::vector<std::string> frames; // after the status read "52 7 r"
    };
    // Rows with several bits also fix the order in which they are served: 0x0160 raises three bits
    // and expects three reads in this sequence, and 0x0804 raises two bits that lead to four
    // reads.
    const Case cases[] = {
        {"0x0804", {"48 9 r", "56 9 r", "44 0 r", "44 5 r"}}, {"0x0001", {"12 6 r"}}, {"0x0018", {"20 7 r", "18 0 r"}},
        {"0x0160", {"16 6 r", "14 6 r", "18 8 r"}},           {"0x0282", {}}, // parameters saved, default parameters,
                                                                              // event: nothing to read
    };
    // SetUp leaves the mask at 0. The rows use bits up to 0x0800, so the whole 16-bit mask is set.
    ctl("io set mask 0xFFFF");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        ctl("io set analog-inputs 0x21");
        // Reading the status here drops whatever was pending before the row raises its own bits;
        // the log is cleared afterwards so that this read is not counted as one of the pass.
        clearStatus();
        ctl("io set irq " + std::string(c.bits));
        ctl("io log clear");
        tio_eventState_t state;
        tio_eventPass(state);
        std::vector<std::string> expected{"52 7 r"};
        expected.insert(expected.end(), c.frames.begin(), c.frames.end());
        EXPECT_EQ(frames(), expected);
        // Only the row's bits are compared, so another bit in the status would not fail the check.
        EXPECT_EQ(state.interruptStatus & std::stoul(c.bits, nullptr, 16), std::stoul(c.bits, nullptr, 16));
        ctl("io log clear");
        // With nothing pending the pass must not even read the status, so the log stays wholly
        // empty.
        tio_eventPass(state);
        EXPECT_TRUE(frames().empty()) << "the status read acknowledged the interrupt";
    }
}

TEST_F(TthreadsSim, UsrdaiReadsTheStartUpReasonEvery101stPassOnly) {
    ctl("io set startup 3");
    tio_eventState_t state;
    // The fresh state starts the count, and no interrupt is pending, so the only frame that can
    // appear is the periodic one. It is the same read, "12 6", that interrupt bit 0x0001 causes.
    for (int pass = 1; pass <= 100; ++pass)
        tio_eventPass(state);
    EXPECT_TRUE(frames().empty());
    tio_eventPass(state);
    EXPECT_EQ(frames(), std::vector<std::string>{"12 6 r"});
    EXPECT_EQ(state.startupReason, 3);
}

// ---- "Agc" ----

TEST_F(TthreadsSim, AgcMovesTheVolumeChipOnceForASteadyGainAcrossTheWrap) {
    tthreadstest::StepClock clock(true);
    // The second start is 0xFFFFFFFB. After 4 ms the count is 0xFFFFFFFF, after 5 more the low 32
    // bits are 4, and at 10 ms they are 5; the unsigned 32-bit difference 5 - 0xFFFFFFFB is still
    // 10.
    for (const uint64_t start : {uint64_t(1000000), uint64_t(0xFFFFFFFF) - 4}) {
        SCOPED_TRACE(start);
        clock.set(start);
        ctl("vol writes clear");
        taudio_agcState_t state;
        setAgc(3, true, "6");
        EXPECT_EQ(taudio_agcPass(state), 1u);
        // Input 3 of the type-1 board: chip 1, channel 1 (register 0x10); 6 - 10 = -4 dB, code 0x48.
        EXPECT_EQ(volWrites(), std::vector<std::string>{"1:10=48"});
        // 10 ms after the first action, counted across the wrap of the 32-bit count.
        setAgc(3, true, "9");
        for (const uint64_t ms : {uint64_t(4), uint64_t(5)}) {
            clock.step(ms);
            EXPECT_EQ(taudio_agcPass(state), 0u) << "10 ms have not passed";
        }
        clock.step(1);
        EXPECT_EQ(taudio_agcPass(state), 1u);
        for (int i = 0; i < 5; ++i) {
            clock.step(10);
            EXPECT_EQ(taudio_agcPass(state), 0u) << "the same gain is not written again";
        }
        // The last gain written is 9, so 9.4 is 0.4 dB away and stays below the threshold. The two
        // writes counted at the end are those for 6 and 9.
        setAgc(3, true, "9.4");
        clock.step(10);
        EXPECT_EQ(taudio_agcPass(state), 0u) << "less than 0.5 dB away";
        EXPECT_EQ(volWrites().size(), 2u);
    }
}

TEST_F(TthreadsSim, AgcMovesOnlyTheChipOfAnActiveRecordOfAFittedAdcWithAFiniteGain) {
    struct Case {
        uint8_t board;
        unsigned input;
        bool active;
        const char *gain; // sharc-float text, or a raw word after "word "
        // Expected both as the result of the pass and as the number of writes the simulator saw.
        unsigned writes;
    };
    const Case cases[] = {
        {1, 0, true, "-20", 1},
        {1, 15, true, "12", 1},
        {1, 7, false, "12", 0},             // AGC not acting
        {2, 12, true, "12", 0},             // type 2: ADC 3 is not fitted
        {2, 4, true, "12", 1},              // type 2: input 4 is chip 2, channel 0
        {1, 2, true, "word 2143289344", 0}, // not a number
        {1, 2, true, "word 2139095040", 0}, // infinite
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        useBoard(c.board);
        ctl("vol writes clear");
        const std::string gain = c.gain;
        // rfind with position 0 is a prefix test. A raw word takes two steps: setAgc fills the
        // active words with a harmless gain, then the gain word is overwritten with the bit
        // pattern, for instance 2143289344 = 0x7FC00000, a quiet NaN.
        if (gain.rfind("word ", 0) == 0) {
            setAgc(c.input, c.active, "0");
            ctl("sharc-word " + std::to_string(tf::agcOffset(c.input) + tf::agc::kGain) + " " + gain.substr(5));
        } else {
            setAgc(c.input, c.active, gain);
        }
        // A new state for each row keeps the 10 ms interval and the remembered gain of the row
        // before from holding back a write.
        taudio_agcState_t state;
        EXPECT_EQ(taudio_agcPass(state), c.writes);
        EXPECT_EQ(volWrites().size(), c.writes);
        // Switched off again so that the next row has only its own record active; otherwise the
        // counts would include this input.
        setAgc(c.input, false, "0");
    }
    useBoard(1);
}

TEST_F(TthreadsSim, AgcTriesAFailedChipWriteAgainWhenTheGainMoves) {
    tthreadstest::StepClock clock(true);
    taudio_agcState_t state;
    setAgc(1, true, "3");
    ctl("vol fault fail 1");
    // The failed write is not counted, yet its gain is remembered as tried: the next pass, 10 ms
    // later with the gain still 3, does nothing. Moving to 4 is a full dB, enough to bring a new
    // attempt.
    EXPECT_EQ(taudio_agcPass(state), 0u);
    clock.step(10);
    EXPECT_EQ(taudio_agcPass(state), 0u) << "not every 10 ms";
    setAgc(1, true, "4");
    clock.step(10);
    EXPECT_EQ(taudio_agcPass(state), 1u);
    EXPECT_EQ(volWrites(), std::vector<std::string>{"0:10=4c"}) << "input 1: chip 0, channel 1; -6 dB, code 0x4C";
    setAgc(1, false, "0");
}

// ---- "Prio" contacts ----

TEST_F(TthreadsSim, AClosingContactSetsTheTriggerOfEveryRecordNamingIt) {
    struct Slot {
        unsigned zone, k;
        uint8_t mode;
        uint32_t trigger;            // the record's trigger address
        const char *closed, *opened; // the trigger word after each change
    };
    // The low byte of the trigger address is the contact: 0x06000005 is contact 5, which the loop
    // below closes with input word 0x20 (bit 5).
    const Slot slots[] = {
        {0, 0, 1, 0x06000005, "1", "0"},  {31, 3, 2, 0x06000005, "1", "0"},
        {7, 2, 0, 0x06000005, "0", "0"},  // mode 0: 0 even while closed
        {9, 1, 1, 0x06000006, "7", "7"},  // another contact: left alone
        {12, 0, 1, 0x44000005, "7", "7"}, // not a contact
    };
    for (const Slot &s : slots) {
        tprop_settings.store.zone[s.zone].priority[s.k].f1 = s.mode;
        tprop_settings.store.zone[s.zone].priority[s.k].f2 = s.trigger;
        // 7 is a value none of the written results uses, so a 7 read back proves the slot was left
        // alone and a 0 proves it was written.
        ctl("sharc-zone " + std::to_string(s.zone) + " trigger " + std::to_string(s.k) + " 7");
    }
    tprio_state_t state;
    tprio_pass(state);
    for (const bool closed : {true, false}) {
        ctl(closed ? "io set inputs 0x20" : "io set inputs 0");
        // The contact change has to go through the poll first, so that tprio_pass finds it; both
        // the closing and the opening take this path with the same state.
        ASSERT_EQ(gpio_pollInputs(0), 0u);
        tprio_pass(state);
        for (const Slot &s : slots)
            EXPECT_EQ(sim->value("sharc-zone " + std::to_string(s.zone) + " trigger " + std::to_string(s.k)),
                      closed ? s.closed : s.opened)
                << "zone " << s.zone << " slot " << s.k << (closed ? " closed" : " opened");
    }
    for (const Slot &s : slots)
        tprop_settings.store.zone[s.zone].priority[s.k] = {};
}

} // namespace
