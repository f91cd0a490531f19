// "Audio", "Paging" and "Prio" against the simulated cores running the test
// firmware in this process: what each pass reads from the DSP and the window,
// what it stores and announces, and what it leaves alone.
#include "testapp/tthreads.hpp"

#include "StepClock.hpp"
#include "TurnClock.hpp"
#include "sharc/HwtestLevels.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "simsharc/SharcCores.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_paging.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace tf = sharc::testfw;

struct Update {
    uint16_t code;
    uint32_t address;
    bool operator==(const Update &) const = default;
};

void noSave() {}

// The writers of the program but ENABLE's, which the model then only stores:
// the GPIO outputs "Prio" switches sit on the I/O board, which this
// in-process fixture has none of (the simulated board's tests drive them).
std::vector<tprop_applyEntry_t> g_entries;
tprop_hardware_t g_hardware{};
void installWritersWithoutBoard() {
    taudio_installWriters(noSave);
    g_entries.clear();
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const prop::ApplyFn apply = tprop_installedApply(static_cast<uint16_t>(code));
        if (apply != nullptr && code != eCmd_code_ENABLE)
            g_entries.push_back({static_cast<uint16_t>(code), apply});
    }
    g_hardware = {g_entries.data(), g_entries.size(), noSave};
    tprop_installHardware(&g_hardware);
}

class TthreadsDsp : public ::testing::Test {
protected:
    void SetUp() override {
        window_.store(0, tf::kStructSize);
        cores_.setCoreRunning(0, true);
        cores_.setCoreRunning(1, true);
        dsp_ = std::thread([this] {
            while (!stop_.load()) {
                cores_.service(1);
                ++passes_;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        // A read's time-out counts the stand-in core's passes, not real time:
        // a loaded machine that keeps the core's thread off a processor
        // cannot make a read give up before the core had its turn.
        tsharc_attach(window_, clock_);
        installWritersWithoutBoard();
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_settings.ready.store(1);
        tprop_setUpdateSink(sink, this);
    }
    void TearDown() override {
        tprop_setUpdateSink(nullptr, nullptr);
        stop_ = true;
        dsp_.join();
        tsharc_detach();
        tprop_installHardware(nullptr);
    }
    static uint32_t sink(void *arg, const tcmd_record_t *record, uint16_t) {
        auto *self = static_cast<TthreadsDsp *>(arg);
        std::lock_guard lock(self->updatesMutex_);
        self->updates_.push_back({record->code, record->address});
        return 0;
    }
    std::vector<Update> updates() {
        std::lock_guard lock(updatesMutex_);
        return updates_;
    }
    void clearUpdates() {
        std::lock_guard lock(updatesMutex_);
        updates_.clear();
    }
    int32_t blockWord(uint32_t type, uint32_t channel, uint32_t stage, std::size_t word) {
        const auto b = cores_.block(type, channel, stage);
        return b ? static_cast<int32_t>(sharc::blockWord(b->data(), 4 * word)) : INT32_MIN;
    }

    std::unique_ptr<uint32_t[]> words_ = std::make_unique<uint32_t[]>(sharc::kWindowSize / 4);
    sharc::Window window_{reinterpret_cast<uint8_t *>(words_.get()), sharc::kWindowSize};
    simsharc::SharcCores cores_{window_};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> passes_{0};
    tsharctest::TurnClock clock_{[this] { return passes_.load(); }};
    std::thread dsp_;
    std::mutex updatesMutex_;
    std::vector<Update> updates_;
};

// ---- "Audio" ----

// The DSP's anti-feedback block of an input: its stored filters, but filter j
// at (frequency, value).
simsharc::Block antiFeedbackBlock(const tprop_input_t &input, unsigned j, uint32_t frequency, int32_t value) {
    simsharc::Block block{};
    sharc::setBlockWord(block.data(), 0, 9);
    for (unsigned f = 0; f < 12; ++f) {
        const tcmd_antiFeedbackProperties_t &stored = input.antiFeedbackProperties[f];
        const bool changed = f == j;
        sharc::setBlockWord(block.data(), 20 + 12 * f, changed ? frequency : stored.frequency);
        sharc::setBlockWord(block.data(), 24 + 12 * f,
                            static_cast<uint32_t>(changed ? value : int32_t(int16_t(stored.boost))));
    }
    return block;
}

struct AfInput {
    uint32_t group;
    uint32_t index;
    uint32_t channel;
    tprop_input_t *input;
};
const AfInput kAfInputs[] = {
    {0x44, 2, 95, &tprop_settings.store.inputLine[2]},
    {0x47, 7, 108, &tprop_settings.store.inputFlex[7]},
    {0x48, 63, 172, &tprop_settings.store.inputDante[63]},
    {0x4A, 1, 174, &tprop_settings.store.inputOs[1]},
};

TEST_F(TthreadsDsp, AudioTakesOverAChangedFilterOfEveryInputGroupOnce) {
    for (const AfInput &c : kAfInputs) {
        SCOPED_TRACE(c.channel);
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        c.input->antiFeedback[3] = 1;
        cores_.storeBlock(9, c.channel, 0, antiFeedbackBlock(*c.input, 3, 1200, -300));
        clearUpdates();
        EXPECT_EQ(taudio_audioPass(), 1u);
        EXPECT_EQ(c.input->antiFeedbackProperties[3].frequency, 1200);
        EXPECT_EQ(int16_t(c.input->antiFeedbackProperties[3].boost), -300);
        const Update expected{eCmd_code_ANTI_FEEDBACK_PROPERTIES, c.group << 24 | 0x17 << 16 | 3 << 8 | c.index};
        EXPECT_EQ(updates(), std::vector<Update>{expected});
        EXPECT_EQ(taudio_audioPass(), 0u) << "an unchanged filter is not taken again";
        EXPECT_EQ(updates().size(), 1u);
    }
}

TEST_F(TthreadsDsp, AudioReadsNoInputWithEveryFilterOffAndSkipsFailedReadsAndBadValues) {
    tprop_input_t &line2 = tprop_settings.store.inputLine[2];
    cores_.storeBlock(9, 95, 0, antiFeedbackBlock(line2, 0, 800, 100));
    const auto gets = cores_.stats().gets;
    EXPECT_EQ(taudio_audioPass(), 0u);
    EXPECT_EQ(cores_.stats().gets, gets) << "no filter on: the DSP is not asked";

    line2.antiFeedback[11] = 1;
    const uint16_t factory = line2.antiFeedbackProperties[0].frequency;
    cores_.setFault(simsharc::Fault::Error, 1);
    EXPECT_EQ(taudio_audioPass(), 0u) << "a failed read skips the input for the pass";
    EXPECT_EQ(line2.antiFeedbackProperties[0].frequency, factory);
    EXPECT_EQ(taudio_audioPass(), 1u) << "and the next pass takes it";
    EXPECT_EQ(line2.antiFeedbackProperties[0].frequency, 800);

    // A DSP value outside the property's limits is never stored.
    cores_.storeBlock(9, 95, 0, antiFeedbackBlock(line2, 0, 30000, 100));
    EXPECT_EQ(taudio_audioPass(), 0u);
    EXPECT_EQ(line2.antiFeedbackProperties[0].frequency, 800);
}

TEST_F(TthreadsDsp, AudioTakesEachCoresLogMessageCutToItsField) {
    ASSERT_TRUE(cores_.postEvent(0, 4, "core one", 0));
    // Core 2 leaves a text without an end in its field.
    const tf::TestCoreFields &f = tf::kCoreFields[1];
    window_.fill(f.logText, 'A', tf::kLogTextSize);
    window_.store(f.logSeverity, 7);
    window_.store(f.logPresent, 1);
    const uint32_t before[2] = {taudio_lastCoreLog(0).count, taudio_lastCoreLog(1).count};

    (void)taudio_audioPass();
    const taudio_coreLog_t first = taudio_lastCoreLog(0);
    const taudio_coreLog_t second = taudio_lastCoreLog(1);
    EXPECT_STREQ(first.text, "core one");
    EXPECT_EQ(first.severity, 4u);
    EXPECT_EQ(second.severity, 7u);
    EXPECT_EQ(std::strlen(second.text), tf::kLogTextSize - 1);
    EXPECT_EQ(window_.load(tf::kCoreFields[0].logPresent), 0u);
    EXPECT_EQ(window_.load(f.logPresent), 0u);
    (void)taudio_audioPass();
    EXPECT_EQ(taudio_lastCoreLog(0).count, before[0] + 1) << "a message is taken once";
    EXPECT_EQ(taudio_lastCoreLog(1).count, before[1] + 1);
}

// ---- "Paging" ----

tcmd_paging_t pagingRequest(uint8_t command, uint32_t zone, uint32_t source = 0x48000005) {
    tcmd_paging_t p{};
    p.command = command;
    p.f2 = source;
    p.priority = 10;
    p.zones[p.zoneCount++] = zone;
    p.f7 = 0x00021000;
    p.f8 = 31;
    return p;
}

class TthreadsPaging : public TthreadsDsp {
protected:
    void SetUp() override {
        TthreadsDsp::SetUp();
        tpage_installDsp(engine_);
        tpage_pass(engine_); // the engine's clock starts with the first pass
    }
    // Claims and starts zone 4 from Dante input 5, then runs the countdown
    // down to its last tick.
    void startAndRunDownToOne() {
        ASSERT_EQ(engine_.apply(pagingRequest(2, 4), tprop_settings.store), 0u);
        ASSERT_EQ(engine_.apply(pagingRequest(1, 4), tprop_settings.store), 0u);
        ASSERT_EQ(window_.load(tf::zoneOffset(4) + tf::zone::kPagingActive), 1u);
        clock_.step(100 * (TPROP_RELEASE_AFTER_START - 1));
        tpage_pass(engine_);
        ASSERT_EQ(engine_.releaseCountdown(4), 1u);
        ASSERT_EQ(engine_.record(4).command, 1);
    }

    tthreadstest::StepClock clock_;
    tprop::PagingEngine engine_;
};

TEST_F(TthreadsPaging, ACountdownOfOneEndsInTheNextPass) {
    startAndRunDownToOne();
    tprop_settings.store.inputDante[5].enable = 0;
    clock_.step(100);
    tpage_pass(engine_);
    EXPECT_EQ(engine_.record(4).command, 0);
    EXPECT_EQ(engine_.releaseCountdown(4), 0u);
    EXPECT_EQ(engine_.status(4).f3, 100) << "idle status";
    EXPECT_EQ(window_.load(tf::zoneOffset(4) + tf::zone::kPagingActive), 0u);
    EXPECT_EQ(blockWord(29, 114, 0, 1), 0) << "the source's stored enable written back";
    EXPECT_EQ(updates().back(), (Update{eCmd_code_PAGING_STATUS, 4}));
}

TEST_F(TthreadsPaging, AFailedSourceEnableDoesNotHoldAnExpiredPagingButFailsARequestedRelease) {
    // The source enable's two reads fail (each failed read writes nothing);
    // the route's steps answer.
    struct Case {
        bool byRequest;
        uint8_t stateAfter;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.byRequest ? "request" : "countdown");
        startAndRunDownToOne();
        cores_.setFault(simsharc::Fault::Error, 2);
        if (c.byRequest) {
            EXPECT_EQ(engine_.apply(pagingRequest(0, 4), tprop_settings.store), 1024u);
        } else {
            clock_.step(100);
            tpage_pass(engine_);
        }
        EXPECT_EQ(engine_.record(4).command, c.stateAfter);
        EXPECT_EQ(window_.load(tf::zoneOffset(4) + tf::zone::kPagingActive), c.stateAfter == 0 ? 0u : 1u);
        cores_.setFault(simsharc::Fault::None);
        (void)engine_.apply(pagingRequest(0, 4), tprop_settings.store);
        ASSERT_EQ(engine_.record(4).command, 0);
    }
}

TEST_F(TthreadsPaging, NothingCountsDownWithoutAWindow) {
    startAndRunDownToOne();
    tsharc_detach();
    clock_.step(1000);
    tpage_pass(engine_);
    EXPECT_EQ(engine_.releaseCountdown(4), 1u);
    EXPECT_EQ(engine_.record(4).command, 1);
}

// ---- "Prio" ----

std::size_t priorityWord(unsigned zone, unsigned k) {
    return tf::zoneOffset(zone) + tf::zone::kPriorityState + 4 * k;
}
std::size_t triggerWord(unsigned zone, unsigned k) {
    return tf::zoneOffset(zone) + tf::zone::kTrigger + 4 * k;
}

TEST_F(TthreadsDsp, PrioSwitchesTheOutputAZonesPriorityRecordNames) {
    struct Case {
        unsigned zone, k;
        uint32_t output; // of the PRIORITY record
        uint32_t ready;
        uint32_t dspWord;
        bool announced;
    };
    const Case cases[] = {
        {0, 0, 0x06140003, 1, 1, true},   // GPIO 3: its ENABLE member 0x97 set, announced
        {31, 3, 0x06000017, 0, 1, false}, // settings not ready: set, not announced
        {5, 1, 0, 1, 1, false},           // no output: remembered, nothing set
    };
    tprio_state_t state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        tprop_settings.store.zone[c.zone].priority[c.k].f7 = c.output;
        tprop_settings.ready.store(c.ready);
        clearUpdates();
        window_.store(priorityWord(c.zone, c.k), c.dspWord);
        tprio_pass(state);
        EXPECT_EQ(state.priority[c.zone][c.k], c.dspWord);
        const uint32_t target = (c.output & 0xFF00FFFF) | 0x970000;
        if (c.output != 0) {
            uint8_t *enable = nullptr;
            ASSERT_EQ(tprop_enablePtr(target, &tprop_settings.store, &enable), 0u);
            EXPECT_EQ(*enable, c.dspWord);
        }
        const std::vector<Update> expected =
            c.announced ? std::vector<Update>{{eCmd_code_ENABLE, target}} : std::vector<Update>{};
        EXPECT_EQ(updates(), expected);
        clearUpdates();
        tprio_pass(state);
        EXPECT_TRUE(updates().empty()) << "an unchanged word sets nothing";
    }
}

TEST_F(TthreadsDsp, PrioSkipsItsPassWithoutAWindow) {
    tprio_state_t state;
    tprop_settings.store.gpio[2].gpiValue.f1 = 1;
    tsharc_detach();
    tprio_pass(state);
    EXPECT_EQ(state.contact[2], 0) << "the change waits for a window";
}

// ---- the bodies ----

TEST_F(TthreadsDsp, ABodyRunsItsPassUntilItsStopRequest) {
    // "Prio" as started by the program: a joinable thread record.
    tprop_settings.store.zone[3].priority[2] = {1, 0x06000002, 0, 0, 0, 0, 0};
    tprop_settings.store.gpio[2].gpiValue.f1 = 1;
    tthread_t record;
    thrd_setName(&record, "Prio");
    ASSERT_EQ(tthread_start(&record, tprio_thread, true, nullptr), 0);
    EXPECT_EQ(record.running.load(), 1);
    bool triggered = false;
    for (int i = 0; i < 300 && !triggered; ++i) {
        triggered = window_.load(triggerWord(3, 2)) == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(triggered);
    tthread_stop(&record);
    EXPECT_EQ(record.running.load(), 0);
    tprop_settings.store.zone[3].priority[2] = {};
}

TEST_F(TthreadsDsp, AgcSleepsUntilItsNextActionIsDue) {
    tthreadstest::StepClock clock(true);
    for (const uint64_t start : {uint64_t(5000), uint64_t(0xFFFFFFFF) - 2}) {
        SCOPED_TRACE(start);
        clock.set(start);
        taudio_agcState_t state;
        EXPECT_EQ(taudio_agcSleepUs(state), 500u) << "before its first action";
        (void)taudio_agcPass(state);
        EXPECT_EQ(taudio_agcSleepUs(state), 10000u);
        clock.step(4);
        EXPECT_EQ(taudio_agcSleepUs(state), 6000u);
        clock.step(6);
        EXPECT_EQ(taudio_agcSleepUs(state), 500u) << "due: the next wake acts";
    }
    tsharc_detach();
    EXPECT_EQ(taudio_agcSleepUs(taudio_agcState_t{}), 10000u) << "no window: nothing to act on";
}

// ---- the window's words ----

TEST(TthreadsLayout, TheLevelWordsLieBesideTheWordsTheThreadsUse) {
    using namespace sharc::hwtest;
    // Level words are word numbers: output k's word 592 + k is byte 2368 + 4 k,
    // far past the AGC record of input 15 (bytes 592 to 615).
    EXPECT_EQ(4 * outputLevelWord(0), 2368u);
    EXPECT_GE(4 * outputLevelWord(0), tf::agcOffset(15) + tf::off::kAgcStride);
    EXPECT_LE(4 * outputLevelWord(kOutputLevels - 1) + 4, tf::off::kMailboxA);
    // Input k's level is word 5 of its 24-byte record: for the 16 analog
    // inputs the AGC record's last word, neither its gain nor its active words.
    for (unsigned i = 0; i < tf::agc::kInputs; ++i) {
        EXPECT_EQ(4 * inputLevelWord(i), tf::agcOffset(i) + 20) << i;
    }
    EXPECT_LE(4 * kGeneratorLevelWord, 4 * outputLevelWord(0) - 4);
    // Zone z's level is the word just before its record: word 14 of the
    // record before it, past the words 0 to 13 that "Prio" and the paging use.
    for (unsigned z = 0; z < tf::zone::kZones; ++z) {
        EXPECT_EQ(4 * zoneLevelWord(z) + 4, tf::zoneOffset(z)) << z;
        EXPECT_GE(4 * zoneLevelWord(z), z == 0 ? 0 : tf::zoneOffset(z - 1) + tf::zone::kPagingActive + 4) << z;
    }
}

} // namespace
