// The main-board MCU test and the serial loop test against the simulated
// board (monitor MCU on I2C, the fixture's serial loop and relay).
#include <gtest/gtest.h>
#include <memory>

#include "ProdTestSupport.hpp"
#include "bsp/bsp_i2c.hpp"
#include "hal/gpio.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/monitor_mcu.hpp"
#include "simtest/SimProcess.hpp"
#include "test_ext_serial.hpp"
#include "test_mcu.hpp"

namespace {

// Stands in for the sleeper, so the waits of the tested code that go through it take no time.
void noWait(uint32_t) {}

// One simulated board for one case. The destructor body runs before the members are destroyed, so
// the global runner pointer is cleared while runner still exists, and GPIO and I2C are closed
// while the simulator is still there.
struct Board {
    std::unique_ptr<simtest::SimProcess> sim;
    VORNMONMCU_Handler_t mcu{};
    orvex::CommandRunnerStub runner;

    explicit Board(std::vector<std::string> arguments) {
        // Closes what an earlier test may have left open, so that the GPIO and I2C layers open
        // again against the simulator started below.
        gpio_closeAll();
        BSPI2C_DeInit();
        // The fixture option goes in front, and the arguments of the case follow it.
        arguments.insert(arguments.begin(), {"--fixture", "production"});
        sim = std::make_unique<simtest::SimProcess>(std::move(arguments));
        EXPECT_TRUE(sim->ready());
        EXPECT_EQ(BSPgpio_init(), 1);
        VORNMONMCU_init(&mcu, 1, 0x62);
        orvex::setCommandRunner(&runner);
        prod_setSleeper(noWait);
    }
    ~Board() {
        orvex::setCommandRunner(nullptr);
        prod_setSleeper(nullptr);
        gpio_closeAll();
        BSPI2C_DeInit();
    }
};

struct Outcome {
    bool passed;
    std::string out, err;
};

// Runs body with both output streams captured. GoogleTest allows one capture per stream at a time,
// so body must not start its own. The call has to finish before the return statement collects the
// texts.
template <typename F> Outcome capture(F &&body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool passed = body();
    return {passed, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

// The colour codes are part of the expected text, so a match also proves that the verdict was
// printed in its colour.
const std::string kPass = "\033[42;30mPASS\033[0m: ", kFail = "\033[97;101mFAIL\033[0m: ";

} // namespace

TEST(MainBoardMcu, Cases) {
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::vector<std::string> setup;
        bool passed;
        std::vector<std::string> lines;
    };
    // Each setup line is a control request for the simulator. In the event requests the numbers
    // are code, data and count: two events with data 1 still pass, while a third event or data 0
    // fails. Code 301 is 0x012D, which the printed event line must show.
    const Case cases[] = {
        {"as delivered",
         {"--mac", "0a:1b:5e:00:00:01"},
         {},
         true,
         {kPass + "check MAC\n", kPass + "check BOOT mode\n", kPass + "check MCU RESET\n",
          kPass + "check MCU events\n"}},
        {"erased MAC",
         {"--mac", "ff:ff:ff:ff:ff:ff"},
         {},
         false,
         {kFail + "check MAC\nVORNMCU_get_mac: MAC: FF-FF-FF-FF-FF-FF\n"}},
        {"two start-up events",
         {"--mac", "0a:1b:5e:00:00:01"},
         {"mcu after-restart event 301 1 2"},
         true,
         {kPass + "check MCU events\n"}},
        {"event with data 0",
         {"--mac", "0a:1b:5e:00:00:01"},
         {"mcu after-restart event 301 0 1"},
         false,
         {kFail + "check MCU events\n"}},
        {"three events",
         {"--mac", "0a:1b:5e:00:00:01"},
         {"mcu after-restart event 301 1 3"},
         false,
         {kFail + "check MCU events\n", "VORNMCU_get_event: code Info - ErrCode: 0x012D - Dir: "}},
        {"device status 4",
         {"--mac", "0a:1b:5e:00:00:01"},
         {"mcu status 4"},
         false,
         {kFail + "check MCU device status\nVORNMCU_get_device_status: 0x04"}},
    };
    for (const Case &c : cases) {
        // Every case starts its own simulator, so a status or event set for one case cannot reach
        // the next.
        Board board(c.arguments);
        // rfind with position 0 matches only at the start, so the answer has to begin with "ok".
        for (const std::string &request : c.setup)
            EXPECT_EQ(board.sim->control(request).rfind("ok", 0), 0u) << c.name << ": " << request;
        const Outcome outcome = capture([&] { return TEST_mcu_execute(&board.mcu.mcu_handler); });
        // Standard output comes first and standard error after it, so the order between the
        // streams is lost. An expected text of two lines must therefore stand in one piece in this
        // joined string.
        const std::string all = outcome.out + outcome.err;
        EXPECT_EQ(outcome.passed, c.passed) << c.name << all;
        for (const std::string &line : c.lines)
            EXPECT_NE(all.find(line), std::string::npos) << c.name << ": " << line << "\n" << all;
    }
}

TEST(SerialLoop, Cases) {
    const std::string to232 = "communication from RS485 to RS232", to485 = "communication from RS232 to RS485",
                      relay = "external fail safe relay";
    struct Case {
        const char *name;
        std::vector<std::string> setup;
        bool passed;
        std::vector<std::string> lines;
    };
    // Three of six messages are enough for a direction to pass. The pattern x.xx.x loses four and
    // lets two through, which fails both directions. The relay has its own verdict: it still
    // passes with too few messages or with no loop, and with the relay off the RS232 to RS485
    // direction still passes.
    const Case cases[] = {
        {"loop fitted", {}, true, {kPass + to232 + " \n", kPass + to485 + " \n", kPass + relay + " \n"}},
        {"every other message lost (3 of 6)", {"serial lose-alternate on"}, true, {kPass + to232 + " \n"}},
        {"the first three of six lost (3 of 6)",
         {"serial lose-count 3 6"},
         true,
         {kPass + to232 + " \n", kPass + to485 + " \n", kPass + relay + " \n"}},
        {"2 of 6",
         {"serial lose x.xx.x"},
         false,
         {kFail + to232 + " : 0x00000000 != 0x00000001\n", kFail + to485 + " : 0x00000000 != 0x00000001\n",
          kPass + relay + " \n"}},
        {"echo",
         {"serial echo on"},
         false,
         {kFail + to232 + " : 0x00000000 != 0x00000001\n", kFail + to485 + " : 0x00000000 != 0x00000001\n"}},
        {"no loop",
         {"serial loop off"},
         false,
         {kFail + to232 + " : 0x00000000 != 0x00000001\n", kPass + relay + " \n"}},
        {"no relay",
         {"serial relay off"},
         false,
         {kPass + to485 + " \n", kFail + relay + " : 0x00000000 != 0x00000001\n"}},
    };
    for (const Case &c : cases) {
        // No extra arguments: the faults of this test are switched on by control requests once the
        // simulator runs.
        Board board({});
        for (const std::string &request : c.setup)
            EXPECT_EQ(board.sim->control(request).rfind("ok", 0), 0u) << c.name << ": " << request;
        const Outcome outcome = capture([] { return TEST_ext_serial_execute(); });
        const std::string all = outcome.out + outcome.err;
        EXPECT_EQ(outcome.passed, c.passed) << c.name << all;
        for (const std::string &line : c.lines)
            EXPECT_NE(all.find(line), std::string::npos) << c.name << ": " << line << "\n" << all;
        // The MCU runs its application again after the relay check.
        EXPECT_EQ(board.sim->value("mcu mode"), "application") << c.name;
    }
}
