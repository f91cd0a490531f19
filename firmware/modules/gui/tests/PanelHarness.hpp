#pragma once
// Test helper: the front panel up on one vorn-sim for the whole program, a
// fake device with fixed readings, the project clock stepped by the test,
// and readers of the simulated display.
#include "front/front.hpp"
#include "gui/gui.hpp"
#include "gui/pages.hpp"
#include "gui/testing/FakeDevice.hpp"
#include "gui/testing/GoldenImage.hpp"
#include "gui/testing/ScreenClock.hpp"
#include "gui/testing/SimDial.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"
#include "simtest/Watchdog.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace guitest {

// The project clock, stepped by the tests.
inline std::atomic<uint64_t> g_now{1000000};
inline uint64_t steppedClock() {
    return g_now.load();
}

struct Lcd {
    long windows = 0, pixelBytes = 0, commands = 0, outside = 0;
};

class Panel {
public:
    static Panel &get() {
        static Panel panel;
        return panel;
    }

    simtest::SimProcess sim;
    FakeDevice device;
    // The screens' table: the model's pages without the pincode lock.
    static GuiPageTable pagesWithoutLock() {
        GuiPageTable table = GUI_pagesF();
        table.lock = nullptr;
        return table;
    }
    bool up = false;
    // Why the panel is not up, with the simulator's last log lines.
    std::string failure;
    uint64_t lastDial = 0;

    // Screens built from table (the model's pages without the lock unless a
    // test brings its own), main screen shown; the clock stepped from here.
    void start(const GuiPageTable &table = pagesWithoutLock()) {
        // The screens' threads are joined without an end of their own (as on
        // the device); here the join and the first drawing get one.
        simtest::guarded("GUI_destroyScreens (joining the screen threads)", [] { GUI_destroyScreens(); });
        device.reset();
        simtest::guarded("the screens built and the main screen shown on vorn-sim", [this, &table] {
            GUI_buildScreens(device, table);
            GUI_setState(GUI_MAIN);
            GUI_updateScreens();
        });
    }

    // Advances the project clock by ms in 100 ms steps; each step waits
    // until the screen threads have done what the time before it made due.
    void step(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 100)
            EXPECT_TRUE(guitest::stepClock(g_now, 100)) << "the screen threads never settled";
        EXPECT_TRUE(guitest::settle()) << "the screen threads never settled";
    }

    // Waits (generously: a sanitized panel on a loaded machine is slow)
    // until pred holds; false on time-out.
    static bool waitFor(const std::function<bool()> &pred, int seconds = 60) { return guitest::waitFor(pred, seconds); }

    // One dial action through the simulated expander and the dial thread;
    // the clock moves past the dial's settle time first.
    void dial(const std::string &action) {
        const std::string problem = guitest::simDial(sim, g_now, lastDial, action);
        EXPECT_EQ(problem, "") << "dial " << action;
    }

    Lcd lcd() const {
        Lcd s;
        int on = 0;
        std::sscanf(sim.value("lcd stats").c_str(), "windows %ld pixel-bytes %ld commands %ld on %d outside %ld",
                    &s.windows, &s.pixelBytes, &s.commands, &on, &s.outside);
        return s;
    }
    void resetLcd() const { sim.control("lcd stats reset"); }

private:
    Panel() {
        thrd_setMonotonicSource(steppedClock);
        GUI_setPollMs(2);
        if (!sim.ready()) {
            down("vorn-sim did not answer on its control socket (it ended or was not started)");
            return;
        }
        gpio_closeAll();
        if (gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2) != 0 ||
            gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2) < 0) {
            down("the LCD's RS line or the dial's event line did not open on vorn-sim");
            return;
        }
        up = simtest::guarded("front_init on vorn-sim", [] { return front_init(); }) == 1 && front_lcd()->fd >= 0;
        if (!up)
            down("the front panel (front_init) did not come up on vorn-sim");
    }
    void down(const std::string &what) {
        failure = "panel harness: " + what + "; vorn-sim's last log lines:\n" + sim.logTail();
    }
};

// The display against tests/golden/<name>.png, pixel for pixel
// (ORVEX_UPDATE_GOLDEN=1 stores the display instead).
inline void expectGolden(const std::string &name) {
    EXPECT_TRUE(displayMatches(Panel::get().sim, "firmware/modules/gui/tests/golden", name));
}

} // namespace guitest
