#pragma once
// Test helper: the test panel up on one vorn-sim for the whole program
// (front-panel start-up, the SHARC window mapped, so "sharc-word" sets the
// levels the pages read), the project
// clock stepped by the test, and readers of the simulated display.
#include "src/tgui_pages.hpp"
#include "testgui/tgui.hpp"
#include "testgui/tgui_front.hpp"
#include "testgui/tgui_pages.hpp"

#include "gui/testing/SimDial.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"
#include "simtest/Watchdog.hpp"
#include "testapp/tapp_context.hpp"
#include "testapp/tprop_build.hpp"
#include "testapp/tsharc_window.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tguitest {

inline std::atomic<uint64_t> g_now{1000000};
inline uint64_t steppedClock() {
    return g_now.load();
}
// 5 March 2024, 14:07 UTC.
inline time_t fixedTime() {
    return 1709647620;
}

struct Lcd {
    long windows = 0, pixelBytes = 0, commands = 0;
};

class Panel {
public:
    static Panel &get() {
        static Panel panel;
        return panel;
    }

    // The build's own board: a model-U main board with its type-2 I/O board
    // for the model-U panel.
    simtest::SimProcess sim{TPROP_MODEL_IS_U ? std::vector<std::string>{"--board-type", "U", "--io-board-type", "2"}
                                             : std::vector<std::string>{}};
    bool up = false;
    const TFTLCD_Font *fontAfterInit = nullptr; // the display's font when front_init returned
    bool levels = false;                        // the test firmware answers "sharc-level"
    uint64_t lastDial = 0;

    // All pages built for an I/O board of type, the home page shown and drawn.
    void start(int ioBoardType = TPROP_IO_BOARD_TYPE) {
        stopPages();
        tapp_context().ioBoardType = uint8_t(ioBoardType);
        simtest::guarded("tgui_buildPages (the home page drawn on vorn-sim's display)", [] { tgui_buildPages(); });
        stepPage(100);
    }

    // Every page thread stopped and joined. The join has no end of its own
    // (the tool's exit and page changes wait for the thread as on the
    // device); here it gets one.
    static void stopPages() {
        simtest::guarded("tgui_stopPages (joining the page threads)", [] { tgui_stopPages(); });
    }

    // Advances the project clock by ms in 100 ms steps. Each step waits
    // until the shown page's thread runs (a loaded machine starts it late,
    // after the page change that created it returned) and is in its wait (a
    // running page thread holds its mutex but there, and has then read the
    // clock it waits from: a step moved before that would be lost to it),
    // moves the clock, and waits for the thread to take the step.
    void stepPage(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 100) {
            TguiThread *t = shownThread();
            if (t != nullptr)
                EXPECT_TRUE(waitFor([t] {
                    return t->running.load() != 0 || t->stop.load() != 0 || shownThread() != t;
                })) << "the page thread of state "
                    << state() << " did not start within " << kWaitSeconds << " s";
            if (t != nullptr && t->running.load() != 0)
                EXPECT_TRUE(waitFor([t] { return guitest::mutexFree(&t->mutex) || t->running.load() == 0; }))
                    << "the page thread of state " << state() << " did not come to its wait within " << kWaitSeconds
                    << " s";
            const uint32_t passes = t != nullptr ? t->passes.load() : 0;
            g_now.fetch_add(100);
            if (t != nullptr && t->running.load() != 0)
                EXPECT_TRUE(waitFor([t, passes] { return t->passes.load() > passes || t->running.load() == 0; }))
                    << "the page thread of state " << state() << " did not take the clock's step within "
                    << kWaitSeconds << " s";
        }
    }

    static TguiThread *shownThread() {
        const TguiPageEntry *e = tgui_pageShowing(tgui_state().state.load());
        return e != nullptr ? e->page->thread : nullptr;
    }

    static int state() { return tgui_state().state.load(); }

    // The harness's waits: generous, as a sanitized panel on a loaded
    // machine is slow, and each ends as soon as what it waits for happened.
    static constexpr int kWaitSeconds = 60;
    static bool waitFor(const std::function<bool()> &pred, int seconds = kWaitSeconds) {
        return guitest::waitFor(pred, seconds);
    }

    // One dial action through the simulated expander and the "Rotary"
    // thread; the clock moves past the dial's 50 ms rule first.
    void dial(const std::string &action) {
        const std::string problem = guitest::simDial(sim, g_now, lastDial, action, kWaitSeconds);
        EXPECT_EQ(problem, "") << "dial " << action;
    }
    void press() {
        dial("press");
        dial("release");
    }

    // An input's (0-7 line, 8-15 flex; model U: 0-11 line) or output's level
    // word, 0.01 dB.
    bool setLevel(bool output, int channel, int level) {
        const int offset = output ? 2368 + 4 * channel : 252 + 24 * channel;
        return sim.control("sharc-word " + std::to_string(offset) + " " + std::to_string(level)).rfind("ok", 0) == 0;
    }

    Lcd lcd() const {
        Lcd s;
        int on = 0;
        std::sscanf(sim.value("lcd stats").c_str(), "windows %ld pixel-bytes %ld commands %ld on %d", &s.windows,
                    &s.pixelBytes, &s.commands, &on);
        return s;
    }
    void resetLcd() const { sim.control("lcd stats reset"); }
    std::string pixel(int x, int y) const {
        return sim.value("lcd pixel " + std::to_string(x) + " " + std::to_string(y));
    }

    ~Panel() {
        simtest::guarded("the test panel's end (page threads, dial thread, SHARC window)", [] {
            tgui_stopPages();
            front_stopDial();
            // The window goes before the device layer's own tables do.
            tsharc_detach();
        });
    }

private:
    Panel() {
        setenv("TZ", "UTC", 1);
        tzset();
        thrd_setMonotonicSource(steppedClock);
        tgui_setPollMs(2);
        tgui_setClock(fixedTime);
        if (!sim.ready())
            return;
        gpio_closeAll();
        if (gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2) != 0 ||
            gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2) < 0)
            return;
        up = simtest::guarded("tgui::front_init on vorn-sim", [] { return tgui::front_init(); }) == 0 &&
             front_lcd()->fd >= 0;
        fontAfterInit = front_lcd()->pFont;
        levels = mapWindow();
    }

    // The window mapped as the start-up maps it; the levels are written into
    // it through the simulator ("sharc-word", byte offsets of the test
    // firmware's level words).
    bool mapWindow() {
        if (tsharc_mapWindow() != 0)
            return false;
        bool ok = true;
        for (int k = 0; k < 8; ++k) {
            ok = setLevel(false, k, -8500) && ok;
            ok = setLevel(false, 8 + k, -8500) && ok; // flex inputs
            ok = setLevel(true, k, -8500) && ok;
            ok = setLevel(true, 8 + k, -8500) && ok; // flex outputs
        }
        return ok;
    }
};

} // namespace tguitest
