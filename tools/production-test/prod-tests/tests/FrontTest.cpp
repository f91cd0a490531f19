// The front-panel test against the simulated panel: the operator's keys come
// through a pipe, the dial and the power button through the simulator, each
// at a chosen step of the test's (stepped) waits. A dial action is complete
// (read by the dial thread and delivered) before the test's next step, so
// what the test sees never depends on how the threads were scheduled.
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <unistd.h>

#include "ProdTestSupport.hpp"
#include "bsp/bsp_i2c.hpp"
#include "front/front.hpp"
#include "gui/testing/SimDial.hpp"
#include "hal/gpio.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/front.hpp"
#include "prodlayers/monitor_mcu.hpp"
#include "simtest/SimProcess.hpp"
#include "test_front.hpp"

namespace {

// What happens at a wait of the test (counted from 1).
std::map<int, std::function<void()>> g_script;
std::atomic<int> g_waits{0};

void scriptedSleep(uint32_t ms) {
    prodtest::g_nowMs += ms;
    const int n = ++g_waits;
    const auto it = g_script.find(n);
    if (it != g_script.end())
        it->second();
}

struct Panel {
    prodtest::ProdFixture fixture; // runner stub, stepped clock
    std::unique_ptr<simtest::SimProcess> sim;
    VORNMONMCU_Handler_t mcu{};
    int keys[2] = {-1, -1};
    int savedStdin = -1;

    Panel() {
        gpio_closeAll();
        BSPI2C_DeInit();
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--fixture", "production"});
        EXPECT_TRUE(sim->ready());
        EXPECT_EQ(BSPgpio_init(), 1);
        VORNMONMCU_init(&mcu, 1, 0x62);
        prod::front_init();
        prod::gui_init();
        prod_setSleeper(scriptedSleep);
        g_waits = 0;
        g_script.clear();
        EXPECT_EQ(pipe(keys), 0);
        savedStdin = dup(0);
        dup2(keys[0], 0);
    }
    ~Panel() {
        dup2(savedStdin, 0);
        close(savedStdin);
        close(keys[0]);
        close(keys[1]);
        front_stopDial();
        prod_setSleeper(nullptr);
        gpio_closeAll();
        BSPI2C_DeInit();
    }
    void key(char c) { (void)!write(keys[1], &c, 1); }
    void control(const std::string &request) { sim->control(request); }
    void dial(const std::string &action, int times = 1) {
        for (int i = 0; i < times; ++i)
            guitest::simDial(*sim, prodtest::g_nowMs, lastDial, action);
    }
    uint64_t lastDial = 0;
};

// Phase 1 ends with P after the screen cycle (1000 steps); phase 2 gets
// the dial, the knob and the button, a few steps apart (each step of phase
// 2 redraws a line of the display), then P.
void operatorScript(Panel &panel, char first, char second, bool turnLeft, int knobPresses, int buttonPresses,
                    int firstAt = 1100) {
    constexpr int kApart = 6;
    g_script[firstAt] = [&panel, first] { panel.key(first); };
    int at = firstAt + kApart;
    g_script[at] = [&panel] { panel.dial("right", 3); };
    at += kApart;
    if (turnLeft)
        g_script[at] = [&panel] { panel.dial("left", 6); };
    for (int i = 0; i < knobPresses; ++i) {
        g_script[at += kApart] = [&panel] { panel.dial("press"); };
        g_script[at += kApart] = [&panel] { panel.dial("release"); };
    }
    for (int i = 0; i < buttonPresses; ++i) {
        g_script[at += kApart] = [&panel] { panel.control("mcu button 1 0"); };
        g_script[at += kApart] = [&panel] { panel.control("mcu button 0 0"); };
    }
    g_script[at + kApart] = [&panel, second] { panel.key(second); };
}

bool runFront(Panel &panel) {
    testing::internal::CaptureStdout();
    const bool passed = TEST_front_execute(&panel.mcu);
    testing::internal::GetCapturedStdout();
    return passed;
}

} // namespace

TEST(FrontPanel, OperatorAnswersAndWhatTheDeviceSaw) {
    struct Case {
        const char *name;
        char first, second;
        bool turnLeft;
        int knobPresses, buttonPresses;
        bool passed;
    };
    const Case cases[] = {
        {"everything seen, P twice", 'p', 'P', true, 3, 3, true},
        {"failed by the operator", 'p', 'f', true, 3, 3, false},
        {"only turned right", 'P', 'p', false, 3, 3, false},
        {"two knob presses", 'p', 'p', true, 2, 3, false},
        {"button never reported", 'p', 'p', true, 3, 0, false},
    };
    for (const Case &c : cases) {
        Panel panel;
        operatorScript(panel, c.first, c.second, c.turnLeft, c.knobPresses, c.buttonPresses);
        EXPECT_EQ(runFront(panel), c.passed) << c.name;
    }
}

TEST(FrontPanel, AnswerBeforeTheScreenCycleFails) {
    Panel panel;
    operatorScript(panel, 'p', 'p', true, 3, 3, 500);
    EXPECT_FALSE(runFront(panel));
}
