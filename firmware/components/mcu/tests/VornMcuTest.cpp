// The board MCU link against the simulated MCU at I2C 0x62.
#include "bsp/bsp_i2c.hpp"
#include "mcu/vorn_mcu.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

namespace {

// Drives the firmware's MCU driver and its progress loop over the board's I2C layer against a
// simulated MCU. A test changes the MCU through sim.control, lets VORNMONMCU_Progress take the
// news, then checks what that left behind: captured log lines, status values written back, and the
// shutdown count in the hooks. The simulator's "mcu line" reads 0 while news waits and 1 once it
// is taken. A fresh fixture starts with power-on news waiting, so tests about later news call
// bootQuietly first.
class VornMcuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(BSPI2C_Init(), 1);
        VORNMCU_setupHandle(&mcu);
        // VORNMCU_get_mac takes no handle and depends on this registration, so it follows the bus
        // start and the filling of the handle.
        VORNMCU_register(&mcu);
    }
    void TearDown() override {
        VORNMCU_register(nullptr);
        BSPI2C_DeInit();
    }
    // Handles the power-on news with the application not yet running.
    void bootQuietly() {
        // The status answer 5 is written even with the application not running, so tests that call
        // this expect "mcu writes" to begin with 5.
        hooks.running = false;
        VORNMONMCU_Progress(&mcu, hooks);
        hooks.running = true;
        log.clear();
    }
    uint64_t transfers() {
        std::string stats = sim.value("i2c stats");
        // Parses the number after the first space. Without a space, find gives npos and npos + 1
        // wraps to 0, so the whole text is parsed.
        return std::stoull(stats.substr(stats.find(' ') + 1));
    }
    int levelOf(const std::string &text) {
        for (const auto &l : log.lines())
            if (l.text == text)
                return l.level;
        // -1 lets a table row expect that a line was not printed. Only an exact match of the whole
        // text counts, and the first one decides.
        return -1;
    }

    simtest::SimProcess sim{{"--mac", "00:1b:5e:0a:0b:0c"}};
    simtest::LogCapture log;
    VORNMCU_Handler_t mcu{};
    VORNMCU_RecordingHooks hooks;
};

TEST_F(VornMcuTest, PowerOnNewsIsHandledAndBootingIsAnsweredFirst) {
    EXPECT_EQ(sim.value("mcu line"), "0");
    std::string writesWhenLogged = "not logged";
    // Samples the simulator's write list at the moment the line is logged. Finding "5" there
    // proves the answer went out before the log line, which a check after the call could not show.
    log.onLine([&](const simtest::LogLine &line) {
        if (line.text == "device mode: IN NORMAL BOOTING")
            writesWhenLogged = sim.value("mcu writes");
    });
    VORNMONMCU_Progress(&mcu, hooks);
    // The callback refers to a local string while log belongs to the fixture, so it is removed
    // before the string goes away.
    log.onLine(nullptr);
    EXPECT_EQ(writesWhenLogged, "5");
    EXPECT_EQ(levelOf("startup_reason: POR RESET"), 6);
    EXPECT_EQ(sim.value("mcu line"), "1"); // the news is taken
    EXPECT_EQ(sim.value("mcu status"), "5");
}

TEST_F(VornMcuTest, PowerButton) {
    bootQuietly();
    // The rows pin the threshold: duration 29 only logs, 30 also asks for shutdown, and state 2
    // behaves like state 1. State 3 logs "*" and does not shut down even at 30.
    const struct {
        int state, duration;
        const char *text;
        bool shutdown; // status 6 written, and the MCU's confirmation asks the application to exit
    } cases[] = {
        {0, 0, "ON button state: released", false},
        {1, 29, "ON button state: pressed: 29", false},
        {1, 30, "ON button state: pressed: 30", true},
        {2, 45, "ON button state: pressed: 45", true},
        {3, 30, "*", false},
    };
    int expectedShutdowns = 0;
    // Grows with each shutdown row and is never reset: "5" for the first two rows, "5 6" after the
    // third, "5 6 6" from the fourth on.
    std::string writes = "5"; // the answer to the power-on booting state
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        ASSERT_EQ(sim.control("mcu button " + std::to_string(c.state) + " " + std::to_string(c.duration)), "ok");
        VORNMONMCU_Progress(&mcu, hooks);
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(levelOf(c.text), 6);
        if (c.shutdown)
            writes += " 6";
        EXPECT_EQ(sim.value("mcu writes"), writes);
        // Writing status 6 makes the MCU raise fresh news, so the line is back at 0 after a
        // shutdown row.
        EXPECT_EQ(sim.value("mcu line"), c.shutdown ? "0" : "1");

        log.clear();
        // The second pass takes the MCU's confirmation. The hook is called here and not on the
        // button press; in the other rows the count must stay as it was.
        VORNMONMCU_Progress(&mcu, hooks);
        if (c.shutdown) {
            EXPECT_EQ(log.texts(),
                      (std::vector<std::string>{"shutDown with power button", "device mode: IN SHUTDOWN"}));
            ++expectedShutdowns;
            sim.control("mcu status 5"); // back in operation for the next row
            VORNMONMCU_Progress(&mcu, hooks);
        }
        EXPECT_EQ(hooks.shutdowns, expectedShutdowns);
    }
}

TEST_F(VornMcuTest, BeforeTheApplicationRunsEventsAreDrainedAndTheButtonIgnored) {
    bootQuietly();
    hooks.running = false;
    sim.control("mcu event 0x0101 1 2 7");
    sim.control("mcu event 0x0102 0 2 8");
    // With the application running, a press of 60 would pass the threshold of 30 and add a 6 to
    // the writes.
    sim.control("mcu button 1 60");
    VORNMONMCU_Progress(&mcu, hooks);
    EXPECT_EQ(sim.value("mcu reg 26"), "00");
    EXPECT_FALSE(log.contains("MCU event"));
    EXPECT_FALSE(log.contains("ON button"));
    EXPECT_EQ(sim.value("mcu writes"), "5");
}

TEST_F(VornMcuTest, EventsAreLoggedAtTheirSeverity) {
    bootQuietly();
    // Severities 0 to 3 map to levels 6, 4, 3 and 2; 4 and 200 stand for values above that range,
    // which print nothing.
    const struct {
        int severity;
        int level; // -1: not printed
    } cases[] = {{0, 6}, {1, 4}, {2, 3}, {3, 2}, {4, -1}, {200, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.severity);
        log.clear();
        sim.control("mcu event 0x12ab 1 " + std::to_string(c.severity) + " 0xdeadbeef");
        VORNMONMCU_Progress(&mcu, hooks);
        EXPECT_EQ(levelOf("MCU event: Error Code: 0x12AB - Dir: SET - data: 0xDEADBEEF"), c.level);
    }
    log.clear();
    // Two events queued before one pass must both be logged, oldest first. The third argument is
    // the severity, the second gives SET or RESET.
    sim.control("mcu event 7 0 0 1");
    sim.control("mcu event 8 0 0 2");
    VORNMONMCU_Progress(&mcu, hooks);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"MCU event: Error Code: 0x0007 - Dir: RESET - data: 0x00000001",
                                                     "MCU event: Error Code: 0x0008 - Dir: RESET - data: 0x00000002"}));
}

TEST_F(VornMcuTest, DeviceStatus) {
    bootQuietly();
    const struct {
        int status;
        const char *text;
        int level;
    } cases[] = {
        {1, "device mode: INIT", 6},        {2, "device mode: OFF", 3},      {4, "device mode: IN RECOVERY BOOTING", 6},
        {5, "device mode: OPERATIONAL", 6}, {7, "device mode: FAILSAFE", 3}, {8, "device mode: Reboot", 6},
        {0, "device mode: UnKnown", 4},     {9, "device mode: UnKnown", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        sim.control("mcu status " + std::to_string(c.status));
        VORNMONMCU_Progress(&mcu, hooks);
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(levelOf(c.text), c.level);
    }
    EXPECT_EQ(sim.value("mcu writes"), "5");
    // Status 6, the one that raises this count in PowerButton, is not among the rows.
    EXPECT_EQ(hooks.shutdowns, 0);
}

TEST_F(VornMcuTest, VoltageStatusAndWarningBitsInTheirOrder) {
    bootQuietly();
    // Main supply, NTC, MCU temperature, INA voltage and current.
    sim.control("mcu power 0x0c0b");
    VORNMONMCU_Progress(&mcu, hooks);
    // 0x0c0b sets bits 0, 1, 3, 10 and 11, giving five lines. Comparing whole vectors fixes their
    // order and rules out extra lines.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Pwr_24V_Main", "pwr_24V_Volt_INA", "pwr_24V_Curr_INA",
                                                     "Temperature_MCU", "Temperature_NTC"}));
    log.clear();
    sim.control("mcu irq 0x04e2"); // bits 1, 5, 6, 7, 10
    VORNMONMCU_Progress(&mcu, hooks);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"interrupt default param bit", "interrupt hardware bit",
                                                     "interrupt incorrect params bit", "interrupt param saved bit",
                                                     "interrupt Software bit"}));
    for (const auto &l : log.lines())
        EXPECT_EQ(l.level, 4);
}

TEST_F(VornMcuTest, FailedStatusReadStopsTheProcessing) {
    // bootQuietly is left out on purpose: the power-on news must still be waiting, so that the
    // second pass can show it was not lost.
    uint64_t before = transfers();
    ASSERT_EQ(sim.control("i2c fail 0x62 3"), "ok");
    VORNMONMCU_Progress(&mcu, hooks);
    EXPECT_EQ(transfers() - before, 3u); // three attempts at register 32, nothing else
    EXPECT_FALSE(log.contains("startup_reason"));
    EXPECT_EQ(sim.value("mcu line"), "0"); // the news is still waiting
    VORNMONMCU_Progress(&mcu, hooks);
    EXPECT_TRUE(log.contains("startup_reason: POR RESET"));
}

TEST_F(VornMcuTest, MacAddress) {
    uint8_t mac[6];
    EXPECT_EQ(VORNMCU_get_mac(mac), 0);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x00, 0x1b, 0x5e, 0x0a, 0x0b, 0x0c}));

    // Reads of the MAC register failing through all the bus driver's tries:
    // reported once, the next read answers.
    ASSERT_EQ(sim.control("mcu fail-reg 38 3"), "ok");
    EXPECT_EQ(VORNMCU_get_mac(mac), 1024);
    EXPECT_EQ(VORNMCU_get_mac(mac), 0);
    EXPECT_EQ(mac[5], 0x0c);

    // A failed read, and no registered read function: reported, six zero bytes.
    ASSERT_EQ(sim.control("i2c fail 0x62 3"), "ok");
    // The 0xEE fill proves that the zeros are written by the call and are not left from before.
    std::fill(mac, mac + 6, 0xEE);
    EXPECT_EQ(VORNMCU_get_mac(mac), 1024);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0));
    VORNMCU_register(nullptr);
    std::fill(mac, mac + 6, 0xEE);
    // 256 means no read function is registered, 1024 that the read itself failed; callers can tell
    // the two apart.
    EXPECT_EQ(VORNMCU_get_mac(mac), 256);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0));
}

TEST_F(VornMcuTest, DeviceStatusWriteNeedsAHandleWithAWriteFunction) {
    // This call returns nonzero on success and 0 on refusal, the reverse of VORNMCU_get_mac.
    EXPECT_NE(VORNMCU_set_device_status(&mcu, 5), 0);
    EXPECT_EQ(sim.value("mcu writes"), "5");
    EXPECT_EQ(VORNMCU_set_device_status(nullptr, 5), 0);
    EXPECT_TRUE(log.contains("pHdlr != pNull in "));
    // A copy, so the fixture's own handle keeps its write function. Had the 6 been sent, the
    // writes would read "5 6".
    VORNMCU_Handler_t readOnly = mcu;
    readOnly.pFnc_write = nullptr;
    EXPECT_EQ(VORNMCU_set_device_status(&readOnly, 6), 0);
    EXPECT_EQ(sim.value("mcu writes"), "5");

    // Cleared because the null-handle write above logged the same text, which would satisfy the
    // next check by itself.
    log.clear();
    VORNMONMCU_Progress(nullptr, hooks);
    EXPECT_TRUE(log.contains("pHdlr != pNull in "));
}

} // namespace
