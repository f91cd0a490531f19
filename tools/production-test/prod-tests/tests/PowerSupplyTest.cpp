// The power-supply test on the simulated board's GPIO lines, with the
// main-board MCU's readings from a table (a reading can be made to fail).
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "ProdTestSupport.hpp"
#include "hal/gpio.hpp"
#include "prodlayers/board.hpp"
#include "simtest/SimProcess.hpp"
#include "test_ps.hpp"

namespace {

// The values the fake MCU reports, in millivolts, except supply[1], which is a current in
// milliamperes: 1200 is printed as 1.200V and 150 as 0.150A.
struct Readings {
    int32_t voltages[10] = {24000, 250, 1100, 1200, 1500, 3300, 5000, 24000, 5000, 5000};
    int32_t voltagesOff7 = 0, voltagesOff9 = 0; // feed off, USB HS supply off
    int32_t supply[2] = {24000, 230};
    // Fails the n-th read (1-based) of monitored voltage failIndex; 0: none.
    int failIndex = -1, failAt = 0, seen = 0;
};
Readings g_readings;

// Takes the place of the MCU's read function; 1 means success and 0 a failed read. Registers or
// indexes outside the table fail, so the tested code gets no made-up value for them.
int fakeRead(uint8_t, uint8_t, uint8_t reg, uint16_t index, uint8_t *data, uint32_t size) {
    int32_t value = 0;
    if (reg == 22) {
        value = 0;
    } else if (reg == 20 && index < 2) {
        value = g_readings.supply[index];
    } else if (reg == 18 && index < 10) {
        // The && counts only reads of the chosen voltage. With failIndex 7 and failAt 2, the first
        // read of voltage 7 succeeds, the second fails and later ones succeed again. With failAt 0
        // nothing fails, as seen is at least 1 when compared.
        if (int(index) == g_readings.failIndex && ++g_readings.seen == g_readings.failAt)
            return 0;
        value = g_readings.voltages[index];
        // Reading 7 follows the I/O feed, reading 9 the USB HS switch.
        if (index == 7 && gpio_getPin(4, 4) == 0)
            value = g_readings.voltagesOff7;
        // The two switches have opposite levels: the I/O feed is off at 0, the USB HS supply is
        // off at 1.
        if (index == 9 && gpio_getPin(0, 15) == 1)
            value = g_readings.voltagesOff9;
    } else {
        return 0;
    }
    // Copies at most the four bytes that value has; a larger buffer keeps its remaining bytes as
    // they were.
    std::memcpy(data, &value, size < 4 ? size : 4);
    return 1;
}

void noWait(uint32_t) {}

// One simulator serves all tests of this suite, while readings, runner, sleeper and handlers are
// set up anew for each test. A GPIO line that a test changes in the simulator therefore stays
// changed until it is set back.
class PowerSupply : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gpio_closeAll();
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--fixture", "production"});
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPgpio_init(), 1);
    }
    // The GPIO handles are closed before the simulator behind them goes away.
    static void TearDownTestSuite() {
        gpio_closeAll();
        sim.reset();
    }
    void SetUp() override {
        g_readings = Readings{};
        orvex::setCommandRunner(&runner);
        prod_setSleeper(noWait);
        // The fake read function is in place before TEST_ps_init receives the MCU handler.
        mcu.pFnc_read = fakeRead;
        ASSERT_TRUE(TEST_ps_init(&handler, &mcu));
    }
    void TearDown() override {
        // runner is a member of the test object, so the global pointer to it must be cleared
        // before the object is destroyed.
        orvex::setCommandRunner(nullptr);
        prod_setSleeper(nullptr);
    }
    struct Outcome {
        bool passed;
        std::string out, err;
    };
    Outcome run(int boardType, bool assembled) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool passed = TEST_ps_execute(&handler, boardType, assembled);
        return {passed, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    }
    // Asks the simulator for the line's state, independent of the GPIO layer under test. The
    // answer starts with the level, which is why callers compare its first character.
    std::string line(int chip, int line) {
        return sim->value("gpio get " + std::to_string(chip) + " " + std::to_string(line));
    }

    static inline std::unique_ptr<simtest::SimProcess> sim;
    orvex::CommandRunnerStub runner;
    VORNMCU_Handler_t mcu{};
    test_ps_hdlr_t handler{};
};

} // namespace

TEST_F(PowerSupply, LateReadingFailureLeavesTheSuppliesAtRest) {
    struct Case {
        const char *name;
        int index, at; // the failing reading: monitored voltage, its n-th read
        const char *lastLine;
    };
    // Voltage 9 is read first with the USB HS supply on and then with it off, so its second read
    // is the off reading. Voltage 7 is read first with the feed off and then with it on.
    const Case cases[] = {
        {"USB HS off reading (step 9)", 9, 2, "      *** check USB HS ***\n"},
        {"feed off reading (step 10)", 7, 1, "      *** 24V I/O board switch ***\n"},
        {"feed on reading (step 11)", 7, 2, "I/O power switch OFF"},
    };
    for (const Case &c : cases) {
        // A fresh copy also sets seen back to 0; otherwise the count of the previous case would
        // shift the read that fails.
        g_readings = Readings{};
        g_readings.failIndex = c.index;
        g_readings.failAt = c.at;
        const Outcome outcome = run(eVORNMCU_Type_F, false);
        EXPECT_FALSE(outcome.passed) << c.name;
        EXPECT_NE(outcome.out.find(c.lastLine), std::string::npos) << c.name;
        // At rest both lines are at 0, which means the USB HS supply is on and the I/O feed is
        // off.
        EXPECT_EQ(line(0, 15).substr(0, 1), "0") << c.name << ": USB HS supply left off";
        EXPECT_EQ(line(4, 4).substr(0, 1), "0") << c.name << ": I/O feed left on";
    }
}

TEST_F(PowerSupply, RangesByBoardTypeAndMode) {
    struct Case {
        const char *name;
        int boardType;
        bool assembled;
        int32_t current;
        bool passed;
        const char *present;
        const char *absent;
    };
    // The same 150 mA passes from 0.148 A in the assembled unit and fails below 0.156 A for the
    // board on its own. The absent text shows what must not be printed: no 1.2V check for a U
    // board, no failure for a good F board, and no current check once the board type is unknown.
    const Case cases[] = {
        {"U board 150 mA assembled", eVORNMCU_Type_U, true, 150, true,
         "PASS\033[0m: External 24V PS current (U) : 0.150A (min. 0.148 - max. 0.222)\n", "Internal 1.2V PS"},
        {"U board 150 mA on its own", eVORNMCU_Type_U, false, 150, false,
         "FAIL\033[0m: External 24V PS current (U) : 0.150A (min. 0.156 - max. 0.234)\n", "Internal 1.2V PS"},
        {"F board", eVORNMCU_Type_F, false, 230, true, "PASS\033[0m: Internal 1.2V PS : 1.200V", "FAIL"},
        {"unknown board type", 2, false, 230, false, "FAIL\033[0m: Incorrect board detection: 2\n", "current ("},
    };
    for (const Case &c : cases) {
        g_readings = Readings{};
        g_readings.supply[1] = c.current;
        const Outcome outcome = run(c.boardType, c.assembled);
        const std::string all = outcome.out + outcome.err;
        EXPECT_EQ(outcome.passed, c.passed) << c.name << all;
        EXPECT_NE(all.find(c.present), std::string::npos) << c.name << all;
        EXPECT_EQ(all.find(c.absent), std::string::npos) << c.name;
    }
}

TEST_F(PowerSupply, SwitchChipFaultsAndAFeedThatStaysOn) {
    sim->control("gpio set 3 5 0");
    Outcome outcome = run(eVORNMCU_Type_F, false);
    // The line is restored before the checks, because the simulator is shared with the other
    // tests. The fault alone fails the run: the 5.1V reading itself still passes.
    sim->control("gpio set 3 5 1");
    EXPECT_FALSE(outcome.passed);
    EXPECT_NE(outcome.err.find("\033[97;101mFAIL\033[0m: USB OTG, TPS25833 in fault state\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("PASS\033[0m: USB OTG 5.1V PS : 5.000V"), std::string::npos);

    // The feed now reads 24 V even when switched off, far above the 0.5 V limit. The assembled run
    // below passes with the same reading because it leaves this check out.
    g_readings.voltagesOff7 = 24000;
    outcome = run(eVORNMCU_Type_F, false);
    EXPECT_FALSE(outcome.passed);
    EXPECT_NE(outcome.err.find("FAIL\033[0m: I/O power switch OFF : 24.000V (min. 0.000 - max. 0.500)\n"),
              std::string::npos);
    outcome = run(eVORNMCU_Type_F, true);
    EXPECT_TRUE(outcome.passed) << outcome.err;
    EXPECT_EQ(outcome.out.find("I/O power switch OFF"), std::string::npos);
}
