// hwtest_u's input poll and "Prio" contacts on the simulated model-U board
// (I/O board type 2, the cores running the test firmware): 12 GPIs in group
// 0x08, bits 12 and above of the input word are not inputs, and a zone
// priority names its contact as 0x08000000 | n. The model-F build's tests
// prove the rest (unforced polls, failed updates, "Usrdai").
#include "testapp/tthreads.hpp"

#include "bsp/bsp_spi.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/SimProcess.hpp"
#include "testapp/tio_contacts.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The expected address lists and the state tables below are written for exactly 12 inputs, so
// another count stops the build here instead of failing in the tests.
static_assert(TIO_CONTACT_INPUTS == 12, "the model-U build polls 12 GPIs");

// One simulated board and its running cores serve the whole suite, since starting them is slow;
// SetUp therefore puts back the state the tests change: board type, injected fault, stored
// settings and the poll's memory.
class TthreadsModelU : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = std::make_unique<simtest::SimProcess>(
            std::vector<std::string>{"--board-type", "U", "--io-board-type", "2"});
        // Returning quietly is enough: the ready check in SetUp then fails the test with a clear
        // cause.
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
        // The cores need time to come up after their start, so this polls for up to 300 x 10 ms,
        // about 3 s. Running out of tries is not reported here; SetUp asserts the layout again.
        for (int i = 0; i < 300 && sim->control("sharc-layout") != "ok test"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static void TearDownTestSuite() {
        tsharc_detach();
        sim.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(sim->control("sharc-layout"), "ok test");
        // The type is set on both sides, in the program's I/O code and in the simulated board, so
        // that they agree on the input word.
        tio_setBoardType(2);
        ASSERT_EQ(ctl("io set type 2"), "ok");
        ASSERT_EQ(ctl("io fault none"), "ok");
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_settings.ready.store(1);
        tprop_setUpdateSink(sink, this);
        // An unforced poll announces only differences from the word kept before, so a word left by
        // an earlier test would hide or add updates.
        gpio_resetInputs();
    }
    void TearDown() override { tprop_setUpdateSink(nullptr, nullptr); }
    static uint32_t sink(void *arg, const tcmd_record_t *record, uint16_t) {
        auto *self = static_cast<TthreadsModelU *>(arg);
        std::lock_guard lock(self->mutex_);
        self->updates_.push_back(record->address);
        return 0;
    }
    std::vector<uint32_t> takeUpdates() {
        std::lock_guard lock(mutex_);
        // Emptying the list while reading it makes the next check see only what was announced
        // since this one.
        return std::exchange(updates_, {});
    }
    std::string ctl(const std::string &line) { return sim->control(line); }

    static inline std::unique_ptr<simtest::SimProcess> sim;
    std::mutex mutex_;
    std::vector<uint32_t> updates_;
};

// A forced poll announces all 12 inputs in ascending order, changed or not; input 11, for example,
// appears as 0x0896000B.
TEST_F(TthreadsModelU, AForcedPollPublishesTheTwelveGpis) {
    struct Case {
        const char *word;
        std::vector<uint8_t> states; // GPI 0..11
    };
    // 0x800801 has bits 23, 11 and 0 set: the last two are inputs 11 and 0, while bit 23 must
    // leave no trace.
    const Case cases[] = {
        {"0", std::vector<uint8_t>(12, 0)},
        {"0xFFF000", std::vector<uint8_t>(12, 0)}, // the output pins are not inputs
        {"0x800801", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(ctl(std::string("io set inputs ") + c.word), "ok");
        ASSERT_EQ(gpio_pollInputs(1), 0u);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < 12; ++i)
            expected.push_back(0x08960000 | i);
        EXPECT_EQ(takeUpdates(), expected);
        for (uint32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(tprop_settings.store.gpi[i].gpiValue.f1, c.states[i]) << "GPI " << i;
            EXPECT_EQ(tprop_settings.store.gpi[i].gpiValue.f2, c.states[i] != 0 ? 1000u : 0u) << "GPI " << i;
        }
    }
    // Unforced: a change above pin 11 is no change.
    ASSERT_EQ(ctl("io set inputs 0x801801"), "ok");
    // Against the last case's 0x800801 the word 0x801801 adds only bit 12, so the inputs' own bits
    // are equal and nothing may be announced.
    ASSERT_EQ(gpio_pollInputs(0), 0u);
    EXPECT_TRUE(takeUpdates().empty());
}

TEST_F(TthreadsModelU, AFailedReadPublishesNothingAndKeepsTheLastWord) {
    ASSERT_EQ(ctl("io set inputs 0x8"), "ok");
    ASSERT_EQ(gpio_pollInputs(0), 0u);
    ASSERT_EQ(takeUpdates(), std::vector<uint32_t>{0x08960003});
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    // The single injected fault is used up by this forced poll, so the next one reads the board
    // again.
    EXPECT_EQ(gpio_pollInputs(1), 1024u);
    EXPECT_TRUE(takeUpdates().empty()) << "no GPI is reported off by a failed read";
    EXPECT_EQ(tprop_settings.store.gpi[3].gpiValue.f1, 1);
    // The input word is still 0x8. Had the failed read replaced the kept word with 0, input 3
    // would count as changed and be announced a second time.
    EXPECT_EQ(gpio_pollInputs(0), 0u);
    EXPECT_TRUE(takeUpdates().empty()) << "the word kept is the last one read";
}

TEST_F(TthreadsModelU, AGpiSetsTheTriggerOfEveryPriorityNamingIt) {
    struct Slot {
        unsigned zone, k;
        uint8_t mode;
        uint32_t trigger;
        const char *closed, *opened;
    };
    // The trigger words start at 7, a value the pass never writves, so 7 afterwards proves a slot
    // was left alone, while 0 proves it was written. The mode 0 slot names the contact and so is
    // written, but gets 0 even when the contact closes.
    const Slot slots[] = {
        {0, 0, 1, 0x08000003, "1", "0"}, {31, 3, 2, 0x08000003, "1", "0"}, {5, 1, 0, 0x08000003, "0", "0"}, // mode 0
        {6, 2, 1, 0x06000003, "7", "7"}, // model F's GPIO 3 is no contact here
        {7, 0, 1, 0x08000004, "7", "7"}, // another GPI
    };
    for (const Slot &s : slots) {
        tprop_settings.store.zone[s.zone].priority[s.k].f1 = s.mode;
        tprop_settings.store.zone[s.zone].priority[s.k].f2 = s.trigger;
        ASSERT_EQ(ctl("sharc-zone " + std::to_string(s.zone) + " trigger " + std::to_string(s.k) + " 7"), "ok 7");
    }
    tprio_state_t state;
    // Brings the fresh state in line with the stored contacts first, so the writes checked below
    // come from the contact's change.
    tprio_pass(state);
    for (const bool closed : {true, false}) {
        ASSERT_EQ(ctl(closed ? "io set inputs 0x8" : "io set inputs 0"), "ok");
        // The poll has to come before the pass: it puts the contact's new value into the settings,
        // where the pass looks for a difference from its remembered state.
        ASSERT_EQ(gpio_pollInputs(0), 0u);
        tprio_pass(state);
        for (const Slot &s : slots)
            EXPECT_EQ(sim->value("sharc-zone " + std::to_string(s.zone) + " trigger " + std::to_string(s.k)),
                      closed ? s.closed : s.opened)
                << "zone " << s.zone << " slot " << s.k << (closed ? " closed" : " opened");
    }
}

} // namespace
