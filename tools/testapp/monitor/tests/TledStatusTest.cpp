// The status LEDs of "Usrmain" against the simulated board: the test
// firmware's status words (as vorn-sim's sharc-word writes them) and the DSP
// state light the LEDs on their GPIO lines, on the stepped clock of the
// thread body as well as pass by pass.
#include "testapp/tmon_leds.hpp"
#include "testapp/tmon_usrmain.hpp"

#include "bsp/bsp_i2c.hpp"
#include "hal/gpio.hpp"
#include "mcu/mod_leds.hpp"
#include "mcu/vorn_mcu.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"
#include "testapp/tsharc_window.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>
#include <linux/gpio.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

class TledStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        tapp_resetContext();
        MODLEDS_init();
        ASSERT_EQ(tsharc_mapWindow(), 0);
    }
    void TearDown() override {
        tsharc_detach();
        gpio_closeAll();
    }

    // One 100 ms pass of "Usrmain": ten ticks, the status read on the last.
    void pass() {
        for (int i = 0; i < 10; ++i)
            tmon_tick(&tapp_context(), &state);
    }
    // Ticks until the LED shows a dark step (bounded by the longest lit step).
    void tickUntilDark(uint8_t led) {
        for (int i = 0; i < 200 && (MODLEDS_state().onImage & (1u << led)); ++i)
            tmon_tick(&tapp_context(), &state);
        ASSERT_FALSE(MODLEDS_state().onImage & (1u << led));
    }
    std::string line(const char *chipLine) { return sim.value(std::string("gpio get ") + chipLine); }

    simtest::SimProcess sim;
    simtest::LogCapture log;
    tmon_state_t state;
};

struct Source {
    const char *name;
    uint8_t led;
    const char *line;
};
const Source kLed0{"dspState", 0, "1 6"};
const Source kLed1{"sharc-word 44", 1, "6 0"};
const Source kLed2{"sharc-word 5116", 2, "6 1"};

struct Row {
    Source source;
    uint32_t code;
    uint32_t pattern;
    uint16_t firstStep; // ticks of the pattern's first (lit) step
};

TEST_F(TledStatusTest, EachStatusCodeShowsItsPatternsFirstStep) {
    const Row rows[] = {
        {kLed1, 1, 2, 100}, {kLed1, 2, 4, 10}, {kLed1, 3, 6, 30},  {kLed1, 4, 3, 50},  {kLed1, 5, 7, 30},
        {kLed1, 6, 8, 30},  {kLed1, 7, 9, 30}, {kLed1, 8, 10, 30}, {kLed1, 9, 11, 30}, {kLed2, 1, 2, 100},
        {kLed2, 9, 11, 30}, {kLed0, 2, 4, 10}, {kLed0, 3, 6, 30},  {kLed0, 4, 3, 50},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.source.name) + " = " + std::to_string(r.code));
        tickUntilDark(r.source.led);
        ASSERT_EQ(line(r.source.line), "1 out");
        if (r.source.led == 0)
            tapp_context().dspState = r.code;
        else
            ASSERT_EQ(sim.value(std::string(r.source.name) + " " + std::to_string(r.code)), std::to_string(r.code));
        pass();
        EXPECT_EQ(line(r.source.line), "0 out") << "lit (active low) at once";
        const MODLEDS_Led_t &led = MODLEDS_state().led[r.source.led];
        EXPECT_EQ(led.pattern, r.pattern);
        EXPECT_EQ(led.stepIndex, 0);
        EXPECT_EQ(led.countdown, r.firstStep);
    }
}

TEST_F(TledStatusTest, UnchangedOrUnknownCodesWriteNothing) {
    ASSERT_EQ(sim.value("sharc-word 44 1"), "1");
    pass();
    ASSERT_EQ(MODLEDS_state().led[1].pattern, 2u);
    tickUntilDark(1);
    const uint8_t step = MODLEDS_state().led[1].stepIndex;

    // The same code pass after pass: the pattern runs on, the line stays dark.
    pass();
    EXPECT_EQ(line("6 0"), "1 out");
    EXPECT_EQ(MODLEDS_state().led[1].stepIndex, step);

    // Codes without a pattern (and garbage) leave the LED's pattern alone.
    for (const char *code : {"0", "10", "4294967295"}) {
        ASSERT_EQ(sim.value(std::string("sharc-word 44 ") + code), code);
        pass();
        EXPECT_EQ(MODLEDS_state().led[1].pattern, 2u) << code;
        EXPECT_EQ(line("6 0"), "1 out") << code;
    }
    // LED 2 never moved.
    EXPECT_EQ(MODLEDS_state().led[2].pattern, 0u);
    EXPECT_EQ(line("6 1"), "1 out");
}

TEST_F(TledStatusTest, SetIgnoresOtherLedsAndRefusesUnknownPatterns) {
    EXPECT_EQ(tled_set(3, 2), 1);
    EXPECT_EQ(tled_set(0xFFFFFFFF, 2), 1);
    EXPECT_EQ(tled_set(0, 12), 0);
    EXPECT_EQ(MODLEDS_state().led[0].pattern, 0u);
    EXPECT_EQ(tled_set(0, 1), 1);
    EXPECT_EQ(line("1 6"), "0 out");
    EXPECT_EQ(tled_set(0, 1), 1) << "the same pattern again";
    EXPECT_EQ(line("1 6"), "0 out");
}

TEST_F(TledStatusTest, PendingMcuNewsIsServedOnTheHundredMsPass) {
    ASSERT_EQ(BSPI2C_Init(), 1);
    VORNMCU_setupHandle(&tapp_context().mcu);
    ASSERT_EQ(gpio_initPin(VORNMCU_IRQ_CHIP, VORNMCU_IRQ_LINE, GPIOHANDLE_REQUEST_INPUT), 0);
    VORNMCU_RecordingHooks hooks;
    tmon_io_t io;
    tmon_setIo(&io);
    ASSERT_EQ(sim.value("mcu line"), "0") << "the power-on news is pending";

    // Without the application's hooks the line is left alone.
    pass();
    EXPECT_EQ(sim.value("mcu line"), "0");

    io.mcuHooks = &hooks;
    pass();
    EXPECT_EQ(sim.value("mcu line"), "1");
    EXPECT_EQ(sim.value("mcu writes"), "5") << "the booting state answered";

    // A long press: served on the next 100 ms pass, not on a plain tick.
    ASSERT_EQ(sim.control("mcu button 1 30"), "ok");
    for (int i = 0; i < 9; ++i)
        tmon_tick(&tapp_context(), &state);
    EXPECT_EQ(sim.value("mcu line"), "0");
    tmon_tick(&tapp_context(), &state);
    EXPECT_EQ(sim.value("mcu writes"), "5 6") << "device status 6: the shutdown request";
    // The MCU answers with its shutdown state, which the next pass hands to
    // the application.
    EXPECT_EQ(hooks.shutdowns.load(), 0);
    pass();
    EXPECT_EQ(hooks.shutdowns.load(), 1);
    EXPECT_EQ(sim.value("mcu line"), "1");

    tmon_setIo(nullptr);
    BSPI2C_DeInit();
}

std::atomic<uint64_t> g_now{0};
uint64_t steppedClock() {
    return g_now.load();
}

TEST_F(TledStatusTest, ThreadFollowsTheSteppedClock) {
    g_now = 1000;
    thrd_setMonotonicSource(steppedClock);
    Thread thread;
    thrd_setName(&thread, "Usrmain");
    ASSERT_EQ(tthread_start(&thread, tmon_thread, true, &tapp_context()), 0);
    ASSERT_EQ(sim.value("sharc-word 44 2"), "2");
    int warnings = 0;
    for (const auto &l : log.lines())
        warnings += l.text == "Usrmain: no MCU hooks, the MCU's interrupts are not served" ||
                    l.text == "Usrmain: no message link, the loads are not sent";
    EXPECT_EQ(warnings, 2) << "a thread started without its links says so";

    auto waitFor = [&](const char *want) {
        for (int i = 0; i < 2500 && line("6 0") != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return line("6 0");
    };
    // The first tick runs at the start; nine more, 10 ms apart, make the pass
    // that reads the code. The clock stands still until the test moves it.
    for (int ms = 0; ms < 80; ms += 10) {
        g_now += 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_EQ(line("6 0"), "1 out");
    g_now += 10;
    EXPECT_EQ(waitFor("0 out"), "0 out");
    // Pattern 4 flashes for ten ticks, then stays dark.
    for (int ms = 0; ms < 100; ms += 10) {
        g_now += 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_EQ(waitFor("1 out"), "1 out");

    tthread_stop(&thread);
    EXPECT_EQ(thread.running.load(), 0);
    thrd_setMonotonicSource(nullptr);
}

} // namespace
