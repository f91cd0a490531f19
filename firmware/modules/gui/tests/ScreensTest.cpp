// The screens on the simulated panel: golden images of each page, the dial
// walking through them, the menu's time-out, hold-to-confirm, the
// refreshers' edge cases and a burst of dial events across screens.
#include "PanelHarness.hpp"
#include "gui/testing/GoldenImage.hpp"

#include "front/graphics.hpp"
#include "gui/pages.hpp"
#include "gui/pictures.hpp"
#include "gui/style.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using guitest::Panel;

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel().up) << panel().failure;
        panel().start();
    }
    void TearDown() override { GUI_destroyScreens(); }
    static Panel &panel() { return Panel::get(); }
    static bool waitState(int state) {
        return Panel::waitFor([state] { return GUI_screenState() == state; });
    }
};

using guitest::expectGolden;

TEST_F(Screens, EachPageMatchesItsImage) {
    const std::pair<int, const char *> pages[] = {{GUI_MAIN, "main"}, {GUI_MENU, "menu"},     {GUI_INPUT, "input"},
                                                  {GUI_FLEX, "flex"}, {GUI_OUTPUT, "output"}, {GUI_GPIO, "gpio"}};
    for (const auto &[state, name] : pages) {
        GUI_gotoScreen(GUI_shownScreen(), state);
        ASSERT_EQ(GUI_screenState(), state + 1) << name;
        expectGolden(name);
    }
    EXPECT_EQ(panel().lcd().outside, 0);
}

TEST_F(Screens, TheDialWalksMainMenuAndConnections) {
    ASSERT_EQ(GUI_screenState(), 4);
    panel().dial("press");
    EXPECT_EQ(GUI_screenState(), 4); // a press alone does nothing
    panel().dial("release");
    ASSERT_TRUE(waitState(6));
    EXPECT_EQ(GUI_screen(GUI_SCREEN_MENU)->cursor, 1);
    panel().dial("right");
    EXPECT_EQ(GUI_screen(GUI_SCREEN_MENU)->cursor, 2);
    panel().dial("left");
    panel().dial("press");
    panel().dial("release");
    ASSERT_TRUE(waitState(10)); // Connections opens the Input page
    panel().dial("right");      // the right arrow
    expectGolden("input_right_arrow");
    panel().dial("right");
    ASSERT_TRUE(waitState(14));
    panel().dial("right");
    panel().dial("right");
    ASSERT_TRUE(waitState(8));
    panel().dial("right");
    panel().dial("right");
    ASSERT_TRUE(waitState(16));
    panel().dial("right");
    panel().dial("right"); // past the last page of the section
    ASSERT_TRUE(waitState(6));
}

TEST_F(Screens, TheMenuFallsBackAfterTenQuietSeconds) {
    GUI_gotoScreen(GUI_shownScreen(), GUI_MENU);
    GuiScreenRec *menu = GUI_screen(GUI_SCREEN_MENU);
    ASSERT_EQ(GUI_holdCountdown(menu), 100);
    // Each 100 ms step takes one tick off.
    for (int i = 0; i < 50; ++i) {
        const int before = GUI_holdCountdown(menu);
        guitest::g_now.fetch_add(100);
        ASSERT_TRUE(Panel::waitFor([&] { return GUI_holdCountdown(menu) < before; })) << i;
    }
    panel().dial("right"); // a turn restarts the ten seconds
    // (the dial's own clock step may already have taken one tick)
    EXPECT_GE(GUI_holdCountdown(menu), 99);
    int steps = 0;
    while (GUI_holdCountdown(menu) > 0 && steps < 200) {
        const int before = GUI_holdCountdown(menu);
        guitest::g_now.fetch_add(100);
        ASSERT_TRUE(Panel::waitFor([&] { return GUI_holdCountdown(menu) < before; })) << steps;
        ++steps;
    }
    EXPECT_GE(steps, 99);
    EXPECT_EQ(GUI_screenState(), 6);
    guitest::g_now.fetch_add(100);
    ASSERT_TRUE(waitState(4));
    // The main screen's thread runs; the menu's has ended.
    EXPECT_TRUE(Panel::waitFor([] { return GUI_core().threads[GUI_SCREEN_MAIN].running.load() == 1; }));
    EXPECT_TRUE(Panel::waitFor([] { return GUI_core().threads[GUI_SCREEN_MENU].running.load() == 0; }));
}

// ---- hold-to-confirm on a page of the test's own ----

struct HoldProbe {
    std::atomic<int> done{0};
    std::atomic<int> overlays{0};
    std::atomic<int> mainEnters{0};
    std::atomic<bool> unlocked{true};
    GuiObject *line = nullptr;
};
HoldProbe g_probe;

const GuiPage kHoldPage = {
    [](GuiScreenRec *s) {
        GUI_addTitle(s, "Settings", nullptr, 55);
        g_probe.line = GUI_addLabel(s, GUI_LAYER_EXTRA, 20, 120, 360, 20, "  Hold dial for 5 s set default  ", nullptr,
                                    GUI_ALIGN_CENTRE);
        s->holdLine = g_probe.line;
    },
    nullptr,
    GUI_holdTick,
    nullptr,
    nullptr,
    "  Hold dial for %d s set default  ",
    [](GuiScreenRec *) {
        ++g_probe.done;
        GUI_setState(GUI_MENU);
        GUI_updateScreens();
    },
    nullptr,
};

const GuiLockHooks kLock = {
    [] { return false; },
    nullptr,
    [](GuiDevice &, GuiScreenRec *) { ++g_probe.overlays; },
    [] { return g_probe.unlocked.load(); },
    [] { ++g_probe.mainEnters; },
};

class Hold : public Screens {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel().up) << panel().failure;
        GUI_destroyScreens();
        g_probe.done = 0;
        g_probe.overlays = 0;
        g_probe.mainEnters = 0;
        g_probe.unlocked = true;
        GuiPageTable table = Panel::pagesWithoutLock().withPage(GUI_SCREEN_DEFAULTS, &kHoldPage);
        table.lock = &kLock;
        panel().start(table);
        GUI_gotoScreen(GUI_shownScreen(), GUI_DEFAULTS);
        ASSERT_EQ(GUI_screenState(), 56);
    }
    void TearDown() override { GUI_destroyScreens(); }
    static GuiScreenRec *page() { return GUI_screen(GUI_SCREEN_DEFAULTS); }
    // Steps until the countdown shows want (one second is ten steps).
    static bool stepTo(int want) {
        for (int i = 0; i < 30 && GUI_holdCountdown(page()) > want; ++i)
            if (!guitest::stepClock(guitest::g_now, 100) || !guitest::settle())
                return false;
        return GUI_holdCountdown(page()) == want;
    }
};

TEST_F(Hold, ReleasingEarlyRestoresTheTextAndStartsNothing) {
    panel().dial("press");
    EXPECT_EQ(GUI_holdCountdown(page()), 5);
    EXPECT_EQ(page()->gfx.lists[GUI_LAYER_EXTRA].selected, g_probe.line);
    ASSERT_TRUE(stepTo(3));
    EXPECT_STREQ(g_probe.line->text, "  Hold dial for 3 s set default  ");
    panel().dial("release");
    EXPECT_EQ(GUI_holdCountdown(page()), 0);
    EXPECT_STREQ(g_probe.line->text, "  Hold dial for 5 s set default  ");
    EXPECT_EQ(page()->gfx.lists[GUI_LAYER_EXTRA].selected, nullptr);
    panel().step(3000);
    EXPECT_EQ(g_probe.done.load(), 0);
    EXPECT_EQ(GUI_screenState(), 56);
}

TEST_F(Hold, HoldingFiveSecondsCompletes) {
    panel().dial("press");
    for (int want = 4; want >= 1; --want) {
        ASSERT_TRUE(stepTo(want)) << want;
        EXPECT_EQ(std::string(g_probe.line->text), "  Hold dial for " + std::to_string(want) + " s set default  ");
    }
    for (int i = 0; i < 30 && g_probe.done.load() == 0; ++i)
        ASSERT_TRUE(guitest::stepClock(guitest::g_now, 100) && guitest::settle());
    ASSERT_EQ(g_probe.done.load(), 1);
    ASSERT_TRUE(waitState(6));
    // The hold thread has handed over to the menu's and ended.
    EXPECT_TRUE(Panel::waitFor([] { return GUI_core().threads[GUI_SCREEN_DEFAULTS].running.load() == 0; }));
    EXPECT_TRUE(Panel::waitFor([] { return GUI_core().threads[GUI_SCREEN_MENU].running.load() == 1; }));
}

TEST_F(Hold, LockedPressOpensTheOverlay) {
    g_probe.unlocked = false;
    panel().dial("press");
    EXPECT_EQ(g_probe.overlays.load(), 1);
    EXPECT_EQ(GUI_holdCountdown(page()), 0);
}

TEST_F(Hold, EnteringTheMainScreenLocksAgain) {
    const int before = g_probe.mainEnters.load();
    GUI_gotoScreen(page(), GUI_MAIN);
    EXPECT_EQ(g_probe.mainEnters.load(), before + 1);
}

// ---- refreshers ----

TEST(SignalClass, Edges) {
    const std::pair<int32_t, uint8_t> cases[] = {
        {1000, GUI_SIGNAL_CLIP},  {999, GUI_SIGNAL_HIGH},         {0, GUI_SIGNAL_HIGH},
        {-1, GUI_SIGNAL_LOW},     {-6000, GUI_SIGNAL_LOW},        {-6001, GUI_SIGNAL_NONE},
        {-8500, GUI_SIGNAL_NONE}, {-2000000000, GUI_SIGNAL_NONE}, {2000000000, GUI_SIGNAL_CLIP}};
    for (const auto &[level, cls] : cases)
        EXPECT_EQ(GUI_signalClass(level), cls) << level;
}

TEST(InputMark, PhantomWinsOverGain) {
    EXPECT_STREQ(GUI_inputMark(1, 0), " P ");
    EXPECT_STREQ(GUI_inputMark(1, 5000), " P ");
    EXPECT_STREQ(GUI_inputMark(0, 3400), " M ");
    EXPECT_STREQ(GUI_inputMark(0, 3399), " L ");
}

TEST_F(Screens, ClockShowsDashesUntilTheTimeIsValidAndChangesOncePerMinute) {
    EXPECT_STREQ(GUI_clockText(), "--:--");
    EXPECT_STREQ(GUI_dateText(), "--/--/----");
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.valid = true;
    }
    pthread_mutex_lock(GUI_screenMutex());
    EXPECT_TRUE(GUI_updateClock(0));
    EXPECT_STREQ(GUI_clockText(), "09:41");
    EXPECT_STREQ(GUI_dateText(), "14/12/2026");
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.now.tm_sec = 30; // seconds do not count
    }
    EXPECT_FALSE(GUI_updateClock(0));
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.now.tm_min = 42;
    }
    EXPECT_TRUE(GUI_updateClock(0));
    EXPECT_STREQ(GUI_clockText(), "09:42");
    pthread_mutex_unlock(GUI_screenMutex());
    std::tm t = panel().device.now;
    EXPECT_EQ(panel().device.stored, uint32_t(timegm(&t)));
}

TEST_F(Screens, IdlePassSendsNothingAndAMinuteSendsOnlyClockAndDate) {
    panel().step(300);
    panel().resetLcd();
    panel().step(500); // five idle passes of the main screen's thread
    EXPECT_EQ(panel().lcd().pixelBytes, 0);
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.valid = true;
    }
    panel().step(100);
    const long minuteBytes = panel().lcd().pixelBytes;
    EXPECT_GT(minuteBytes, 0);
    // Exactly what redrawing the clock and the date boxes alone sends.
    panel().resetLcd();
    pthread_mutex_lock(GUI_screenMutex());
    for (GuiObject *o = GUI_screen(GUI_SCREEN_MAIN)->gfx.lists[GUI_LAYER_VALUES].head; o != nullptr; o = o->next)
        if (o->text == GUI_clockText() || o->text == GUI_dateText()) {
            GRAPHICS_invalidate(o);
            GRAPHICS_drawObject(o);
        }
    pthread_mutex_unlock(GUI_screenMutex());
    EXPECT_EQ(minuteBytes, panel().lcd().pixelBytes);
}

TEST_F(Screens, IndicatorsChangeOnlyWithTheirClassOrMark) {
    GUI_gotoScreen(GUI_shownScreen(), GUI_INPUT);
    pthread_mutex_lock(GUI_screenMutex());
    EXPECT_FALSE(GUI_updateInputTypes(0));
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.levels[GUI_LEVEL_LINE_IN][4] = -30; // same class as -20
    }
    EXPECT_FALSE(GUI_updateInputTypes(0));
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.levels[GUI_LEVEL_LINE_IN][4] = 1500;
    }
    EXPECT_TRUE(GUI_updateInputTypes(0));
    EXPECT_TRUE(GUI_updateInputTypes(1)); // forced
    pthread_mutex_unlock(GUI_screenMutex());
}

// A date past the last second of a signed 32-bit count (19 January 2038) is
// shown and stored as itself: the seconds are worked out apart from the code.
TEST_F(Screens, TheClockShowsAndStoresATimeAfterJanuary2038AsItIs) {
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.valid = true;
        panel().device.now = std::tm{};
        panel().device.now.tm_year = 2040 - 1900;
        panel().device.now.tm_mon = 1; // February
        panel().device.now.tm_mday = 29;
        panel().device.now.tm_hour = 13;
        panel().device.now.tm_min = 45;
        panel().device.now.tm_sec = 10;
    }
    pthread_mutex_lock(GUI_screenMutex());
    EXPECT_TRUE(GUI_updateClock(1));
    EXPECT_STREQ(GUI_clockText(), "13:45");
    EXPECT_STREQ(GUI_dateText(), "29/02/2040");
    pthread_mutex_unlock(GUI_screenMutex());
    EXPECT_EQ(panel().device.stored, 2214135910u); // 2040-02-29 13:45:10
}

TEST_F(Screens, AFailingGainReadIsLoggedAndKeepsTheMark) {
    GUI_gotoScreen(GUI_shownScreen(), GUI_INPUT);
    simtest::LogCapture log;
    pthread_mutex_lock(GUI_screenMutex());
    {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        panel().device.gainError[GUI_IN_LINE][5] = 1024;
        panel().device.gains[GUI_IN_LINE][5] = 0; // would read " L "
    }
    EXPECT_FALSE(GUI_updateInputTypes(0)); // " M " stays
    pthread_mutex_unlock(GUI_screenMutex());
    const auto texts = log.texts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "audio_getMicGainSettings mic gain settings chan 93 stage 0 err 1024"),
        texts.end());
}

TEST_F(Screens, FlexPortsOnBoardTypeTwoAreLeftOut) {
    GUI_destroyScreens();
    panel().start();
    panel().device.boardType = 2;
    GUI_gotoScreen(GUI_shownScreen(), GUI_INPUT);
    GUI_screen(GUI_SCREEN_INPUT)->cursor = 10;
    panel().dial("right"); // past the right arrow: no Flex page, Output instead
    EXPECT_TRUE(waitState(8));
    panel().device.boardType = 1;
}

// A model's panel is its page table: the core builds, passes and dials
// only the screens the table lists, in its order.
TEST_F(Screens, TheCoreShowsOnlyTheScreensOfItsTable) {
    GUI_destroyScreens();
    GuiPageTable table{};
    table.screens[0] = {GUI_SCREEN_MAIN, GUI_MAIN, true, false, 0, {}, &GUI_pageMain};
    table.screens[1] = {GUI_SCREEN_MENU, GUI_MENU, true, false, 1, {}, &GUI_pageMenu};
    table.count = 2;
    panel().start(table);
    ASSERT_EQ(GUI_screenState(), GUI_MAIN + 1);
    EXPECT_TRUE(GUI_screen(GUI_SCREEN_MENU)->built);
    EXPECT_FALSE(GUI_screen(GUI_SCREEN_INPUT)->built);
    GUI_gotoScreen(GUI_shownScreen(), GUI_INPUT); // not in the table: nothing enters it
    EXPECT_EQ(GUI_screenState(), GUI_INPUT);
    EXPECT_EQ(GUI_shownScreen(), nullptr);
    panel().dial("right"); // no screen is shown: the dial changes nothing
    EXPECT_EQ(GUI_screenState(), GUI_INPUT);
    GUI_gotoScreen(nullptr, GUI_MAIN);
    panel().dial("press");
    panel().dial("release");
    EXPECT_TRUE(waitState(GUI_MENU + 1)) << "the table's own screens work as before";
}

// ---- a burst of dial events across screens ----

void dialBurst() {
    Panel &panel = Panel::get();
    simtest::LogCapture log;
    std::atomic<bool> stop{false};
    std::atomic<int> overlapping{0};
    std::thread watcher([&] {
        while (!stop.load()) {
            int running = 0;
            for (const auto &t : GUI_core().threads)
                running += t.running.load();
            if (running > 1)
                ++overlapping;
            guitest::g_now.fetch_add(20); // the screen threads keep redrawing
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const char *const bursts[] = {"right 7", "release", "right 3",  "left 9", "press",   "release", "right 12",
                                  "release", "left 20", "right 30", "press",  "release", "left 5",  "release"};
    for (int round = 0; round < 3; ++round)
        for (const char *b : bursts)
            panel.sim.control(std::string("dial ") + b);
    const bool settled = Panel::waitFor([&] { return panel.sim.value("dial line") == "high"; }, 30);
    stop = true;
    watcher.join();
    ASSERT_TRUE(settled);
    panel.lastDial = guitest::g_now.load();
    panel.dial("left");
    EXPECT_EQ(overlapping.load(), 0);
    EXPECT_NE(GUI_shownScreen(), nullptr);
    EXPECT_EQ(panel.lcd().outside, 0);
    // Every GUI lock is let go again. The clock steps above (the watcher's
    // and the last turn's) leave the shown screen's thread a tick or two to
    // catch up, and a tick redraws under the screen and drawing locks: each
    // lock is waited for (its release wakes the wait), and only a lock that
    // nobody lets go fails.
    for (pthread_mutex_t *m : {GUI_screenMutex(), GRAPHICS_drawMutex(), &GUI_core().dialMutex}) {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 60;
        ASSERT_EQ(pthread_mutex_timedlock(m, &deadline), 0);
        pthread_mutex_unlock(m);
    }
    for (const auto &l : log.lines())
        EXPECT_EQ(l.text.find(" line "), std::string::npos) << l.text; // no assertion report
}

// Bursts of turns and presses while pages change, on each model's panel.
TEST_F(Screens, DialBurstKeepsOneScreenThreadAndFreesEveryLock) {
    GuiPageTable u = GUI_pagesU();
    u.lock = nullptr;
    for (const GuiPageTable &table : {Panel::pagesWithoutLock(), u}) {
        panel().start(table);
        dialBurst();
        if (HasFatalFailure())
            return;
    }
}

} // namespace

// ---- a screen thread that is late to stop ----

std::atomic<bool> g_blockTick{false};
std::atomic<bool> g_inTick{false};

const GuiPage kSlowPage = {
    [](GuiScreenRec *s) { GUI_addTitle(s, "Status", nullptr, 55); },
    nullptr,
    [](GuiScreenRec *) {
        // Holds the screen mutex, as a refresh does, until the test lets go.
        pthread_mutex_lock(GUI_screenMutex());
        g_inTick = true;
        while (g_blockTick.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        g_inTick = false;
        pthread_mutex_unlock(GUI_screenMutex());
        return true;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

TEST_F(Screens, ALateScreenThreadIsWaitedForNeverCancelled) {
    GUI_destroyScreens();
    panel().start(Panel::pagesWithoutLock().withPage(GUI_SCREEN_HWSTATUS, &kSlowPage));
    GUI_gotoScreen(GUI_shownScreen(), GUI_HWSTATUS);
    ASSERT_EQ(GUI_screenState(), 22);
    g_blockTick = true;
    guitest::g_now.fetch_add(100);
    ASSERT_TRUE(Panel::waitFor([] { return g_inTick.load(); }));
    simtest::LogCapture log;
    std::thread leave([] { GUI_gotoScreen(GUI_screen(GUI_SCREEN_HWSTATUS), GUI_MENU); });
    ASSERT_TRUE(Panel::waitFor(
        [&] {
            const auto texts = log.texts();
            return std::find(texts.begin(), texts.end(), " Timeout waiting for thread to stop") != texts.end();
        },
        30));
    EXPECT_EQ(GUI_screenState(), 22); // still waiting for the thread
    g_blockTick = false;
    leave.join();
    EXPECT_EQ(GUI_screenState(), 6);
    EXPECT_EQ(GUI_core().threads[GUI_SCREEN_HWSTATUS].running.load(), 0);
    // The screen mutex was released by the thread itself and works on.
    ASSERT_EQ(pthread_mutex_trylock(GUI_screenMutex()), 0);
    pthread_mutex_unlock(GUI_screenMutex());
    // The record's mutex lives on for the next entry.
    GUI_gotoScreen(GUI_shownScreen(), GUI_HWSTATUS);
    EXPECT_EQ(GUI_screenState(), 22);
}
