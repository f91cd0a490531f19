// The three monitoring threads, driven pass by pass against vorn-sim after a
// real start-up, and the LOAD notification through a recording host.
#include "StartupHarness.hpp"

#include "app/app_context.hpp"
#include "app/notify_load.hpp"
#include "app/settings_state.hpp"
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

// Records every message the property model sends.
class RecordingHost : public PropertyHost {
public:
    RecordingHost() { properties_setHost(this); }
    ~RecordingHost() override { properties_setHost(nullptr); }
    bool appRunning() const override { return true; }
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        sent.push_back(msg);
        return 0;
    }
    void initSendData(cmd_sendData_t *sd) override { prop_initSendData(sd); }
    uint32_t time(prop_time_t *) override { return 1; }
    uint32_t updateRequestPath(char *, size_t) override { return 1; }
    uint32_t updateRequestInstall(const char *, cmd_record_t *, uint32_t, cmd_sendData_t *, uint32_t) override {
        return 256;
    }
    uint32_t updateStatus(prop_updateStatus_t *) override { return 1; }
    void setUpdateStatus(const prop_updateStatus_t &) override {}
    uint32_t snapshotName(char *, size_t) override { return 1; }
    void setSnapshotName(const char *) override {}
    uint32_t snapshotCheck(const char *) override { return 1; }
    bool snapshotStart(const char *, uint32_t) override { return false; }
    uint32_t paging(uint8_t, prop_paging_t *) override { return 1; }
    uint32_t pagingStatus(uint8_t, prop_pagingStatus_t *) override { return 1; }
    uint32_t pagingRequest(prop_address_t, prop_paging_t *) override { return 256; }
    uint32_t addSubscriber(cmd_sendData_t *, cmd_record_t *, prop_settings_t *) override { return 1; }

    // Address and code of the first record of message i.
    std::pair<uint32_t, uint16_t> firstRecord(std::size_t i) const {
        const uint8_t *p = sent.at(i).cmdList;
        return {uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], uint16_t(p[4] << 8 | p[5])};
    }
    std::vector<cmd_msg_t> sent;
};

class ThreadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        board = new Board();
        dir = new simtest::TempDir();
        copyImages(dir->path());
        AUMAIN_setProgramDir(dir->path());
        startResult = AUMAIN_startAudio();
        // The passes are driven by hand from here on.
        Thread::stop(AUMAIN_audioThread());
    }
    static void TearDownTestSuite() {
        delete board;
        delete dir;
    }
    void SetUp() override {
        ASSERT_TRUE(board->sim.ready());
        ASSERT_EQ(startResult, 0);
        ASSERT_EQ(ctl("io fault none"), "ok");
        App_Hdlr.app_running = false;
    }
    void TearDown() override { App_Hdlr.app_running = false; }
    std::string ctl(const std::string &line) { return board->sim.control(line); }
    // A request whose answer starts with "ok" (writes answer with the value read back).
    bool ok(const std::string &line) { return ctl(line).rfind("ok", 0) == 0; }
    void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    static Board *board;
    static simtest::TempDir *dir;
    static int startResult;
    simtest::LogCapture log;
};
Board *ThreadsTest::board = nullptr;
simtest::TempDir *ThreadsTest::dir = nullptr;
int ThreadsTest::startResult = -1;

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
        audio_threadPass(&state);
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
    audio_threadPass(&state);
    ASSERT_EQ(log.count(std::string(127, 'A')), 1u);
    EXPECT_EQ(log.count(std::string(128, 'A')), 0u);
}

TEST_F(ThreadsTest, AntiFeedbackFiltersArePublishedOnlyWhenTheyDiffer) {
    RecordingHost host;
    App_Hdlr.app_running = true;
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

    const struct {
        uint32_t state;
        bool snapshot;
        bool publishes;
    } gates[] = {{0, false, false}, {eSettings_valid, true, false}, {eSettings_valid, false, true}};
    for (const auto &gate : gates) {
        settings_state = gate.state;
        snapshot_applying = gate.snapshot;
        host.sent.clear();
        audio_threadState_t state;
        for (uint32_t i = 0; i < AUDIO_AFB_PERIOD; ++i)
            audio_threadPass(&state);
        if (!gate.publishes) {
            EXPECT_TRUE(host.sent.empty());
            EXPECT_EQ(line2.antiFeedbackProperties[1].frequency, 500);
            continue;
        }
        // Filter 0 matched; filter 1 and filters 2-11 (DSP 0/0 against the
        // store's zeros: no change) -> only filter 1 is announced.
        ASSERT_EQ(host.sent.size(), 1u);
        const auto [address, code] = host.firstRecord(0);
        EXPECT_EQ(address, 0x44170102u);
        EXPECT_EQ(code, 6202);
        EXPECT_EQ(line2.antiFeedbackProperties[1].frequency, 2000);
        EXPECT_EQ(line2.antiFeedbackProperties[1].boost, -450);
        // The store now matches: a second round is silent.
        host.sent.clear();
        audio_publishAntiFeedback();
        EXPECT_TRUE(host.sent.empty());
    }
    settings_state = 0;
    snapshot_applying = false;
    line2 = prop_channelIn_t{};
}

// ---- "Usrmain" ----

TEST_F(ThreadsTest, CoreStateAndInterruptChecks) {
    usrmain_state_t state;
    auto check = [&] {
        sleepMs(30); // the simulated counters advance with time
        for (int i = 0; i < 11; ++i)
            usrmain_threadPass(&state, nullptr);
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

TEST_F(ThreadsTest, StatisticsReportDropsAndAnnounceTheLoads) {
    RecordingHost host;
    // Stopped cores keep their accumulators as written.
    ASSERT_TRUE(board->setCore(0, false));
    ASSERT_TRUE(board->setCore(1, false));
    ctl("sharc-word 208 4294967294"); // about to wrap
    app_load_t load{};
    MCDATA_resetStatistics();
    MCDATA_collectStatistics(&load); // primes the counters
    EXPECT_EQ(log.count("dropped"), 0u);

    ctl("sharc-drop 0 3");
    for (int8_t &v : properties_settingsStore.device.load)
        v = -1; // every figure differs from the store: three updates
    ctl("sharc-word 36 " + std::to_string(std::bit_cast<uint32_t>(300.0f)));
    ctl("sharc-word 5224 " + std::to_string(std::bit_cast<uint32_t>(std::nanf(""))));
    App_Hdlr.app_running = true;
    MCDATA_collectStatistics(&load);
    EXPECT_EQ(log.count("CORE1: dropped 3 audio frame(s) in the last second"), 1u);
    EXPECT_EQ(log.count("CORE2: dropped"), 0u);
    EXPECT_EQ(load.core1, 600u);
    EXPECT_EQ(load.core2, 0u);
    EXPECT_EQ(board->word(36), 0);
    EXPECT_EQ(board->word(5224), 0);
    // Three LOAD updates at addresses 0, 1, 2.
    ASSERT_EQ(host.sent.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(host.firstRecord(i).second, 1003);
        EXPECT_EQ(host.firstRecord(i).first, 0x01000000u | i);
    }
    EXPECT_EQ(properties_settingsStore.device.load[0], 60);
    EXPECT_EQ(properties_settingsStore.device.load[1], 0);

    // Unchanged counters: nothing logged. Before the application runs: nothing sent.
    log.clear();
    host.sent.clear();
    App_Hdlr.app_running = false;
    MCDATA_collectStatistics(&load);
    EXPECT_EQ(log.count("dropped"), 0u);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(prop_notifyLoad(&load), 0u);
    EXPECT_TRUE(host.sent.empty());

    ASSERT_TRUE(board->setCore(0, true));
    ASSERT_TRUE(board->setCore(1, true));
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
    const Body bodies[] = {{"Audio", audio_thread, &AUMAIN_Handler},
                           {"Usrmain", usrmain_thread, &App_Hdlr},
                           {"Usrdai", usrdai_thread, &App_Hdlr}};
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
