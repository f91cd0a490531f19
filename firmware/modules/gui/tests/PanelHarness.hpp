#pragma once
// Test helper: the front panel up on one vorn-sim for the whole program, a
// fake device with fixed readings, the project clock stepped by the test,
// and readers of the simulated display.
#include "front/front.hpp"
#include "gui/device.hpp"
#include "gui/gui.hpp"
#include "gui/pages.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/ThreadUtils.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace guitest {

// Fixed readings; tests change single values.
class FakeDevice final : public GuiDevice {
public:
    std::mutex mutex;
    int32_t levels[4][8] = {};
    uint8_t phantoms[2][8] = {};
    int16_t gains[2][8] = {};
    int gainError[2][8] = {};
    uint8_t flexIn[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t flexOut[8] = {};
    GuiGpioPort ports[24] = {};
    bool valid = false;
    std::tm now{};
    uint8_t boardType = 1;
    uint32_t stored = 0;
    int storeCount = 0;

    FakeDevice() { reset(); }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        // A fixed mix of classes: none, signal below 0, signal above 0, clip.
        static constexpr int32_t kMix[8] = {-8600, -7000, -6001, -6000, -20, 0, 999, 1000};
        for (auto &row : levels)
            std::memcpy(row, kMix, sizeof kMix);
        std::memset(phantoms, 0, sizeof phantoms);
        std::memset(gainError, 0, sizeof gainError);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 8; ++i)
                gains[k][i] = int16_t(i < 3 ? 0 : 4000);
        phantoms[0][1] = phantoms[1][1] = 1;
        for (int i = 0; i < 8; ++i) {
            flexIn[i] = i != 6;
            flexOut[i] = i >= 6;
        }
        for (int i = 0; i < 24; ++i)
            ports[i] = GuiGpioPort{uint8_t(i % 3 == 0), uint8_t(i % 3 == 1), uint8_t(i % 6 == 0)};
        valid = false;
        now = std::tm{};
        now.tm_year = 126;
        now.tm_mon = 11;
        now.tm_mday = 14;
        now.tm_hour = 9;
        now.tm_min = 41;
        boardType = 1;
        stored = 0;
        storeCount = 0;
    }

    bool localTime(std::tm &out) override {
        std::lock_guard<std::mutex> lock(mutex);
        out = now;
        return true;
    }
    bool timeValid() override {
        std::lock_guard<std::mutex> lock(mutex);
        return valid;
    }
    void storeLocalTime(uint32_t seconds) override {
        std::lock_guard<std::mutex> lock(mutex);
        stored = seconds;
        ++storeCount;
    }
    int32_t level(GuiLevel which, int i) override {
        std::lock_guard<std::mutex> lock(mutex);
        return levels[which][i];
    }
    uint8_t ioBoardType() override { return boardType; }
    int flexEnable(bool output, int i, uint8_t &enabled) override {
        std::lock_guard<std::mutex> lock(mutex);
        enabled = output ? flexOut[i] : flexIn[i];
        return 0;
    }
    int phantom(GuiInputKind kind, int i, uint8_t &on) override {
        std::lock_guard<std::mutex> lock(mutex);
        on = phantoms[kind][i];
        return 0;
    }
    int preGain(GuiInputKind kind, int i, int16_t &gain) override {
        std::lock_guard<std::mutex> lock(mutex);
        gain = gains[kind][i];
        return gainError[kind][i];
    }
    void gpioPorts(GuiGpioPort out[24]) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::memcpy(out, ports, sizeof ports);
    }
    void deviceName(char out[33]) override { std::strcpy(out, "Vorn test"); }
};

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
    bool up = false;
    uint64_t lastDial = 0;

    // Screens built, main screen shown; the clock stepped from here.
    // extra registers the test's own pages over the model's.
    void start(const std::function<void()> &extra = {}) {
        GUI_destroyScreens();
        GUI_registerPagesF();
        if (extra)
            extra();
        device.reset();
        GUI_setDevice(&device);
        GUI_setLockHooks(nullptr);
        GUI_setDanteReady(nullptr);
        GUI_setUpdateAvailable(nullptr);
        GUI_buildScreens();
        GUI_setState(GUI_MAIN);
        GUI_updateScreens();
    }

    // Advances the project clock by ms in 100 ms steps, giving the screen
    // thread a moment to take each step.
    // With a screen thread running, each step waits for the pass it runs.
    void step(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 100) {
            const uint64_t passes = GUI_passCount();
            g_now.fetch_add(100);
            GuiScreenRec *s = GUI_shownScreen();
            if (s != nullptr && s->thread != nullptr && s->thread->running.load() != 0)
                waitFor([passes] { return GUI_passCount() > passes; });
        }
    }

    // Waits (generously) until pred holds; false on time-out.
    static bool waitFor(const std::function<bool()> &pred, int seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // One dial action through the simulated expander and the dial thread;
    // the clock moves past the dial's settle time first.
    void dial(const std::string &action) {
        // The dial drops a turn within 50 ms of a button change.
        const uint64_t since = g_now.load() - lastDial;
        if (since < 60)
            g_now.fetch_add(60 - since);
        sim.control("dial " + action);
        waitFor([this] { return sim.value("dial line") == "high"; });
        // The dial thread has read the expander; wait until it delivered.
        waitFor([] {
            Rotary *r = front_rotary();
            if (pthread_mutex_trylock(&r->mutex) != 0)
                return false;
            pthread_mutex_unlock(&r->mutex);
            return true;
        });
        lastDial = g_now.load();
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
        if (!sim.ready())
            return;
        gpio_closeAll();
        if (gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2) != 0 ||
            gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2) < 0)
            return;
        up = front_init() == 1 && front_lcd()->fd >= 0;
    }
};

} // namespace guitest
