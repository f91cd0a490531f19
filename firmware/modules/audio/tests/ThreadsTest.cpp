// The three monitoring threads, driven pass by pass against vorn-sim after a
// real start-up, with recording hosts: the property messages, the load
// figures and the board MCU's requests to the application.
#include "StartupHarness.hpp"

#include "audio/audio_threads.hpp"
#include "audioports/aumain.hpp"
#include "daibrd/RecordingIoBoard.hpp"
#include "daibrd/dai_cmd.hpp"
#include "daibrd/flexgpio.hpp"
#include "mcu/vorn_mcu.hpp"
#include "properties/PropertyHost.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "sharc/AudioDsp.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace audiotest;

// Address and code of the first record of a message.
std::pair<uint32_t, uint16_t> firstRecord(const cmd_msg_t &msg) {
    const uint8_t *p = msg.cmdList;
    return {uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], uint16_t(p[4] << 8 | p[5])};
}

class ThreadsTest : public ::testing::Test {
protected:
    // One board and one start-up for the suite, owned here.
    struct Suite {
        Suite() {
            copyImages(dir.path());
            AUMAIN_setProgramDir(dir.path());
            startResult = links.startAudio();
            // The passes are driven by hand from here on.
            Thread::stop(AUMAIN_audioThread());
        }
        Board board;
        simtest::TempDir dir;
        Links links;
        int startResult = -1;
    };
    static void SetUpTestSuite() { suite = std::make_unique<Suite>(); }
    static void TearDownTestSuite() { suite.reset(); }
    void SetUp() override {
        board = &suite->board;
        ASSERT_TRUE(board->sim.ready());
        ASSERT_EQ(suite->startResult, 0);
        ASSERT_EQ(ctl("io fault none"), "ok");
        host().allowed = true;
        host().loads.clear();
        props().sent.clear();
        props().running = true;
    }
    FakeHost &props() { return suite->links.properties; }
    audio::testing::RecordingAudioHost &host() { return suite->links.audioHost; }
    std::string ctl(const std::string &line) { return board->sim.control(line); }
    // A request whose answer starts with "ok" (writes answer with the value read back).
    bool ok(const std::string &line) { return ctl(line).rfind("ok", 0) == 0; }
    void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    static std::unique_ptr<Suite> suite;
    Board *board = nullptr;
    simtest::LogCapture log;
};
std::unique_ptr<ThreadsTest::Suite> ThreadsTest::suite;

// ---- "Audio" ----

TEST_F(ThreadsTest, CoreEventsAreRelayedAndCleared) {
    struct Row {
        int core;
        int severity;
        const char *label;
        int level; // log level of the line, -1: any
    };
    const Row rows[] = {{0, 4, "SH0", 3}, {1, 4, "SH1", 3}, {0, 0, "SH0", -1}, {1, 9, "SH1", -1}};
    audio_threadState_t state;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.severity);
        log.clear();
        ASSERT_EQ(ctl("sharc-event " + std::to_string(row.core) + " " + std::to_string(row.severity) + " dsp says hi"),
                  "ok");
        audio_threadPass(&state, host());
        // Severities outside 1-5 need not be logged, but they are taken.
        if (row.level >= 0) {
            ASSERT_EQ(log.count("dsp says hi"), 1u);
        }
        const auto lines = log.lines();
        for (const auto &l : lines) {
            if (l.line.find("dsp says hi") == std::string::npos)
                continue;
            EXPECT_NE(l.line.find(row.label), std::string::npos) << l.line;
            if (row.level >= 0) {
                EXPECT_EQ(l.level, row.level) << l.line;
            }
        }
        EXPECT_EQ(board->word(row.core == 0 ? 56 : 5244), 0);
    }
    // A text without a terminator: at most 127 characters are taken.
    for (unsigned off = 72; off < 72 + 128; off += 4)
        ctl("sharc-word " + std::to_string(off) + " 0x41414141");
    ctl("sharc-word 68 2");
    ctl("sharc-word 56 1");
    log.clear();
    audio_threadPass(&state, host());
    ASSERT_EQ(log.count(std::string(127, 'A')), 1u);
    EXPECT_EQ(log.count(std::string(128, 'A')), 0u);
}

TEST_F(ThreadsTest, AntiFeedbackFiltersArePublishedOnlyWhenTheyDiffer) {
    prop_channelIn_t &line2 = properties_settingsStore.inputLine[2];
    line2.antiFeedback[0] = 1;
    line2.antiFeedbackProperties[0] = {1000, -300}; // as the DSP has it
    line2.antiFeedbackProperties[1] = {500, 0};
    // DSP block of line input 2 (channel 95): filter i frequency in word 5 + 3 i, gain in word 6 + 3 i.
    std::string words;
    for (int w = 1; w < 76; ++w) {
        int v = 0;
        if (w == 5)
            v = 1000;
        if (w == 6)
            v = -300;
        if (w == 8)
            v = 2000;
        if (w == 9)
            v = -450;
        words += " " + std::to_string(v);
    }
    ASSERT_EQ(ctl("sharc-preset 9 95 0" + words), "ok");

    // The host says whether publishing is allowed (settings valid, no snapshot).
    for (const bool allowed : {false, true}) {
        host().allowed = allowed;
        props().sent.clear();
        audio_threadState_t state;
        for (uint32_t i = 0; i < AUDIO_AFB_PERIOD; ++i)
            audio_threadPass(&state, host());
        if (!allowed) {
            EXPECT_TRUE(props().sent.empty());
            EXPECT_EQ(line2.antiFeedbackProperties[1].frequency, 500);
            continue;
        }
        // Filter 0 matched; filter 1 and filters 2-11 (DSP 0/0 against the
        // store's zeros: no change) -> only filter 1 is announced.
        ASSERT_EQ(props().sent.size(), 1u);
        const auto [address, code] = firstRecord(props().sent[0]);
        EXPECT_EQ(address, 0x44170102u);
        EXPECT_EQ(code, 6202);
        EXPECT_EQ(line2.antiFeedbackProperties[1].frequency, 2000);
        EXPECT_EQ(line2.antiFeedbackProperties[1].boost, -450);
        // The store now matches: a second round is silent.
        props().sent.clear();
        audio_publishAntiFeedback(host());
        EXPECT_TRUE(props().sent.empty());
    }
    line2 = prop_channelIn_t{};
}

// ---- "Usrmain" ----

TEST_F(ThreadsTest, CoreStateAndInterruptChecks) {
    usrmain_state_t state;
    usrmain_links_t links{nullptr, suite->links.mcuHooks, host()};
    auto check = [&] {
        sleepMs(30); // the simulated counters advance with time
        for (int i = 0; i < 11; ++i)
            usrmain_threadPass(&state, links);
    };
    check(); // primes: the states are reported once
    EXPECT_EQ(log.count("SHARC0 status changed to 3"), 1u);
    EXPECT_EQ(log.count("SHARC1 status changed to 3"), 1u);
    check();
    EXPECT_EQ(log.count("interrupts not running"), 0u);

    ASSERT_EQ(ctl("sharc-freeze 0 on"), "ok");
    ASSERT_TRUE(ok("sharc-word 5240 7")); // core 2 halts: state 7, counters stopped
    ASSERT_TRUE(waitFor([&] { return board->word(5236) == 7; }));
    check();
    check();
    EXPECT_GE(log.count("SHARC1 interrupts not running"), 1u);
    EXPECT_EQ(log.count("SHARC2 interrupts not running"), 0u);
    EXPECT_EQ(log.count("SHARC1 status changed to 7"), 1u);

    ASSERT_EQ(ctl("sharc-freeze 0 off"), "ok");
    ASSERT_TRUE(board->setCore(1, false));
    ASSERT_TRUE(board->setCore(1, true));
}

TEST_F(ThreadsTest, LoadFigureFollowsTheAccumulator) {
    const struct {
        float accumulator;
        uint32_t figure;
    } rows[] = {
        {0.0f, 0},
        {250.0f, 500}, // 250 ms of 500: 50.0 %
        {1.25f, 2},
        {-3.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), UINT32_MAX},
        {1e30f, UINT32_MAX},
        {2147483648.0f, UINT32_MAX},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MCDATA_loadFigure(row.accumulator), row.figure) << row.accumulator;
}

TEST_F(ThreadsTest, StatisticsReportDropsAndHandTheLoadsToTheSink) {
    // Stopped cores keep their accumulators as written.
    ASSERT_TRUE(board->setCore(0, false));
    ASSERT_TRUE(board->setCore(1, false));
    ctl("sharc-word 208 4294967294"); // about to wrap
    audio_load_t load{};
    MCDATA_resetStatistics();
    MCDATA_collectStatistics(&load, host()); // primes the counters
    EXPECT_EQ(log.count("dropped"), 0u);

    ctl("sharc-drop 0 3");
    ctl("sharc-word 36 " + std::to_string(std::bit_cast<uint32_t>(300.0f)));
    ctl("sharc-word 5224 " + std::to_string(std::bit_cast<uint32_t>(std::nanf(""))));
    MCDATA_collectStatistics(&load, host());
    EXPECT_EQ(log.count("CORE1: dropped 3 audio frame(s) in the last second"), 1u);
    EXPECT_EQ(log.count("CORE2: dropped"), 0u);
    EXPECT_EQ(board->word(36), 0);
    EXPECT_EQ(board->word(5224), 0);
    // Every collection hands its three figures over, the core loads as read.
    const auto loads = host().loadsSeen();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].core1, 600u);
    EXPECT_EQ(loads[1].core2, 0u);
    EXPECT_LE(loads[1].arm, 1000u);

    // Unchanged counters: nothing logged.
    log.clear();
    MCDATA_collectStatistics(&load, host());
    EXPECT_EQ(log.count("dropped"), 0u);

    ASSERT_TRUE(board->setCore(0, true));
    ASSERT_TRUE(board->setCore(1, true));
}

// The board MCU's news reaches the application's hooks through the monitor
// pass: a long press asks for the shutdown, the MCU's confirmation makes the
// exit request. Without the MCU in the links its line is left alone.
TEST_F(ThreadsTest, UsrmainPassHandlesTheBoardMcuNews) {
    VORNMCU_RecordingHooks hooks;
    usrmain_state_t state;
    auto passes = [&](usrmain_links_t &links, int count) {
        for (int i = 0; i < count; ++i)
            usrmain_threadPass(&state, links);
    };
    usrmain_links_t without{nullptr, hooks, host()};
    ASSERT_EQ(ctl("mcu button 1 50"), "ok");
    passes(without, 22);
    EXPECT_EQ(board->sim.value("mcu line"), "0");

    usrmain_links_t links{&AUMAIN_monitorMcu().mcu_handler, hooks, host()};
    passes(links, 11); // the press: status 6 written, the MCU confirms
    EXPECT_EQ(board->sim.value("mcu status"), "6");
    EXPECT_EQ(hooks.shutdowns.load(), 0);
    passes(links, 11); // the confirmation
    EXPECT_EQ(hooks.shutdowns.load(), 1);
    EXPECT_EQ(log.count("ON button state: pressed: 50"), 1u);
    EXPECT_EQ(log.count("device mode: IN SHUTDOWN"), 1u);
    EXPECT_EQ(board->sim.value("mcu line"), "1");
    ASSERT_EQ(ctl("mcu status 5"), "ok");
    passes(links, 11);
}

// ---- "Usrdai" ----

TEST_F(ThreadsTest, IoBoardInterruptBits) {
    struct Row {
        uint16_t bits;
        std::vector<const char *> lines;
        std::vector<int> commands; // read by the handling, in the I/O board's log
    };
    ASSERT_EQ(ctl("io set mask 0xFFFF"), "ok");
    ASSERT_EQ(ctl("io set startup 3"), "ok");
    ASSERT_EQ(ctl("io set stack 6"), "ok");
    ASSERT_EQ(ctl("io set pll 0x41"), "ok");
    ASSERT_EQ(ctl("io set voltage-status 0x21"), "ok");
    ASSERT_EQ(ctl("io set analog-inputs 0x5"), "ok");
    const Row rows[] = {
        {1u << 0, {"startup_reason: WDG RESET", "interrupt startup reason"}, {12}},
        {1u << 1, {"interrupt parameters changed"}, {}},
        {1u << 2, {"flexgpio_doInterrupt I/O digital input status", "interrupt flex GPIO changed"}, {48}},
        {1u << 3, {"I/O PS status: 0x00000021", "PS 3V3: ", "PS main 24V: ", "interrupt PS failed"}, {20, 18}},
        {1u << 4, {"I/O PS status: 0x00000021", "interrupt PS failed"}, {20, 18}},
        {1u << 5, {"STACK_Underflow", "STACK_Overflow", "interrupt FW failed"}, {16}},
        {1u << 6, {"PLL_Stat_HSI_Clk_Failed", "PLL_Stat_LSICSSD_Failed", "interrupt HW failed"}, {14}},
        {1u << 7, {"interrupt parameters set to default value"}, {}},
        {1u << 8, {"MCU temp: ", "interrupt temperature outside range"}, {18}},
        {1u << 9, {"interrupt new event"}, {}},
        {1u << 10, {"Incorrect GPIO config", "interrupt incorrect GPIOparams"}, {}},
        {1u << 11,
         {"DAIBRD_do_GPIO_ana_int_CallBack: I/O digital input status: 0x00000005",
          "DAIBRD_do_GPIO_ana_int_CallBack: I/O analog input value", "interrupt flex Analog value changed"},
         {56, 44}},
    };
    // The board's GPIO channels, as the application attaches them.
    daibrd::RecordingInputSink inputs;
    daibrd::FlexGpio gpio(daibrd::ioBoardLayout(eDAIBRD_Board_F), inputs);
    struct Attached {
        explicit Attached(daibrd::IoBoard *board) { AUMAIN_Handler.daiBrd.gpio = board; }
        ~Attached() { AUMAIN_Handler.daiBrd.gpio = nullptr; }
    } attached(&gpio);
    usrdai_state_t state;
    uint8_t pending[2];
    ASSERT_EQ(BSPSPI_DAIBRD_Receive(eDaiCmd_IntStatus, 7, pending, 2), 1); // reading clears what the set-up raised
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bits);
        log.clear();
        ASSERT_EQ(ctl("io log clear"), "ok");
        ASSERT_EQ(ctl("io set irq " + std::to_string(row.bits)), "ok");
        ASSERT_TRUE(waitFor([&] { return board->sim.value("io get line") == "0"; }));
        usrdai_threadPass(&state, &AUMAIN_Handler.daiBrd, &AUMAIN_Handler);
        EXPECT_EQ(AUMAIN_Handler.daiBrd.intStatus.value, row.bits);
        for (const char *line : row.lines)
            EXPECT_GE(log.count(line), 1u) << line;
        const std::string frames = board->sim.value("io log");
        for (int command : row.commands)
            EXPECT_NE(frames.find("cmd " + std::to_string(command) + " "), std::string::npos) << command;
    }
}

TEST_F(ThreadsTest, InterruptWordWithEveryBitAndFailedReads) {
    usrdai_state_t state;
    state.stackStatus = 2; // from an earlier successful read
    // Every read fails: the closing lines still come, the stack bits last read are logged again.
    ASSERT_EQ(ctl("io fault fail 100"), "ok");
    usrdai_handleInterrupt(&state, &AUMAIN_Handler.daiBrd, 0xFFFF);
    for (const char *line :
         {"interrupt startup reason", "interrupt flex GPIO changed", "interrupt flex Analog value changed",
          "interrupt new event", "interrupt PS failed", "interrupt FW failed", "interrupt HW failed",
          "interrupt temperature outside range", "interrupt parameters changed",
          "interrupt parameters set to default value", "interrupt incorrect GPIOparams"})
        EXPECT_EQ(log.count(line), 1u) << line;
    EXPECT_EQ(log.count("STACK_Underflow"), 1u);
    EXPECT_EQ(log.count("I/O PS status"), 0u);
    ASSERT_EQ(ctl("io fault none"), "ok");
    // Back to a board that answers: one value per set analog input bit.
    ASSERT_EQ(ctl("io set analog-inputs 0x5"), "ok");
    log.clear();
    usrdai_handleInterrupt(&state, &AUMAIN_Handler.daiBrd, 1u << 11);
    EXPECT_EQ(log.count("I/O analog input value"), 2u);
}

TEST_F(ThreadsTest, ConverterCheck) {
    struct Row {
        const char *set; // control request that disturbs one chip
        const char *line;
        const char *restore;
    };
    const Row rows[] = {
        {"adc 0 reg 0 119 0xC5", "ADC 0 Active Chan. in OFF Mode: 0xC5", "adc 0 reg 0 119 0xE0"},
        {"adc 1 reg 0 119 0xA0", "ADC 1 Not in Run Mode: 0xA0", "adc 1 reg 0 119 0xE0"},
        {"adc 2 reg 0 119 0x85", "ADC 2 Active Chan. in SLEEP Mode: 0x85", "adc 2 reg 0 119 0xE0"},
        {"adc 3 reg 0 54 0x40", "ADC 3 int. latch: 0x40", "adc 3 reg 0 54 0"},
        {"adc 0 reg 0 21 0x08", "ADC 0 incorrect bus clock: 0x08", "adc 0 reg 0 21 0x48"},
        {"dac 2 reg 0 118 0x00", "DAC 3 Not in Run Mode: 0x00", "dac 2 reg 0 118 0x05"},
        {"dac 1 reg 0 90 0x02", "DAC 2 Overflow: 0x02", "dac 1 reg 0 90 0"},
        {"dac 4 reg 0 91 0x30", "DAC 5 RATE_DET_1: 0x30", "dac 4 reg 0 91 0x36"},
        {"dac 5 reg 0 94 0x00", "DAC 6 RATE_DET_4: 0x00", "dac 5 reg 0 94 0x20"},
        {"dac 0 reg 0 95 0x01", "DAC 1 CLOCK Status: 0x01", "dac 0 reg 0 95 0"},
    };
    // A healthy board: nothing to report.
    usrdai_checkConverters(&AUMAIN_Handler.daiBrd, &AUMAIN_Handler);
    EXPECT_EQ(log.count(3), 0u) << (log.texts().empty() ? "" : log.texts().front());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.set);
        log.clear();
        ASSERT_TRUE(ok(row.set));
        usrdai_checkConverters(&AUMAIN_Handler.daiBrd, &AUMAIN_Handler);
        EXPECT_EQ(log.count(row.line), 1u);
        ctl(row.restore);
    }
    // The clock fault restarts that DAC once per check, until it reports 0.
    ctl("dac 0 reg 0 95 0x01");
    log.clear();
    usrdai_checkConverters(&AUMAIN_Handler.daiBrd, &AUMAIN_Handler);
    usrdai_checkConverters(&AUMAIN_Handler.daiBrd, &AUMAIN_Handler);
    EXPECT_EQ(log.count("PCM512X restart DAC device [0]"), 2u);
    ctl("dac 0 reg 0 95 0");
    // A failing ADC read is tried once more and logged.
    log.clear();
    ASSERT_EQ(ctl("adc 0 fault fail 1"), "ok");
    usrdai_checkConverters(&AUMAIN_Handler.daiBrd, &AUMAIN_Handler);
    EXPECT_EQ(log.count("Spi TLV320adcx140 transmit failure"), 1u);
    EXPECT_EQ(log.count("ADC 0 "), 0u);
}

// ---- the restart request and the thread wrapper ----

TEST_F(ThreadsTest, RestartRequestPassesWriteRegister45) {
    const int before = std::stoi(board->sim.value("mcu restarts"));
    VORNMCU_Handler_t &mcu = AUMAIN_monitorMcu().mcu_handler;
    EXPECT_NE(AUMAIN_restartRequest(&mcu), 0);
    EXPECT_NE(AUMAIN_restartRequest(&mcu), 0);
    EXPECT_EQ(std::stoi(board->sim.value("mcu restarts")), before + 2);
    EXPECT_EQ(AUMAIN_restartRequest(nullptr), 0);
}

TEST_F(ThreadsTest, BodiesRunThroughTheThreadWrapper) {
    struct Body {
        const char *name;
        thread_body_t body;
        void *arg;
    };
    usrmain_links_t links{nullptr, suite->links.mcuHooks, host()};
    const Body bodies[] = {{"Audio", audio_thread, &host()},
                           {"Usrmain", usrmain_thread, &links},
                           {"Usrdai", usrdai_thread, &AUMAIN_Handler}};
    for (const Body &b : bodies) {
        Thread t;
        thrd_setName(&t, b.name);
        ASSERT_EQ(Thread::start(t, b.body, b.arg), 0);
        ASSERT_TRUE(waitFor([&] { return t.running.load() == 1; }));
        Thread::stop(t);
        EXPECT_EQ(t.running.load(), 0);
        const auto texts = log.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Thread ") + b.name + " start"), 1);
    }
    EXPECT_EQ(log.count("Mutex unlock"), 0u);
    EXPECT_EQ(log.count(" mutex unlock error"), 0u);
}

} // namespace
