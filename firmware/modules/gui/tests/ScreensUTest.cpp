// The Vorn U's screens on the simulated panel: its pages against reviewed
// images and single pixels at their layout's coordinates, the dial walking
// its page links, its refreshers' edge cases, the GPIO page, and the
// pincode lock and network rows on its page table.
#include "PanelHarness.hpp"
#include "gui/testing/GoldenImage.hpp"

#include "front/graphics.hpp"
#include "gui/device_screens.hpp"
#include "gui/pages.hpp"
#include "gui/pictures.hpp"
#include "gui/pincode.hpp"
#include "gui/style.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using guitest::lcdColourText;
using guitest::Panel;

GuiPageTable pagesUWithoutLock() {
    GuiPageTable table = GUI_pagesU();
    table.lock = nullptr;
    return table;
}

void noWait(uint32_t) {}

class ScreensU : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel().up) << panel().failure;
        panel().start(pagesUWithoutLock());
    }
    void TearDown() override { GUI_destroyScreens(); }
    static Panel &panel() { return Panel::get(); }
    static bool waitState(int state) {
        return Panel::waitFor([state] { return GUI_screenState() == state; });
    }
    static void enter(int state) {
        GUI_gotoScreen(GUI_shownScreen(), state);
        ASSERT_EQ(GUI_screenState(), state + 1);
    }
    // Changes the fake device's readings under its mutex.
    template <typename Fn> static void set(Fn fn) {
        std::lock_guard<std::mutex> lock(panel().device.mutex);
        fn(panel().device);
    }
};

// The display's pixel at (x, y) as the simulator answers it.
std::string pixel(int x, int y) {
    return Panel::get().sim.value("lcd pixel " + std::to_string(x) + " " + std::to_string(y));
}

// Pixel (px, py) of a picture, as the display would show it.
std::string pictureColour(const char *name, int px, int py) {
    const GuiPicture *p = GUI_picture(name);
    return p != nullptr ? lcdColourText(p->pixels[py * p->width + px]) : "no picture";
}

// The object of a screen's layer at (x, y); null when there is none.
GuiObject *objectAt(GuiScreenId id, int layer, int x, int y) {
    for (GuiObject *o = GUI_screen(id)->gfx.lists[layer].head; o != nullptr; o = o->next)
        if (o->x == x && o->y == y)
            return o;
    return nullptr;
}

bool marked(const GuiObject *o) {
    return (o->flags & GUI_FLAG_REDRAW_ALL) != 0;
}

void clearMarks(GuiScreenId id, int layer) {
    for (GuiObject *o = GUI_screen(id)->gfx.lists[layer].head; o != nullptr; o = o->next)
        o->flags &= ~GUI_FLAG_REDRAW_ALL;
}

using guitest::expectGolden;

TEST_F(ScreensU, EachPageMatchesItsImage) {
    const std::pair<int, const char *> pages[] = {{GUI_MAIN, "u-main"},
                                                  {GUI_INPUT, "u-input1"},
                                                  {GUI_INPUT2, "u-input2"},
                                                  {GUI_OUTPUT, "u-output"},
                                                  {GUI_GPIO, "u-gpio"}};
    for (const auto &[state, name] : pages) {
        enter(state);
        expectGolden(name);
    }
    EXPECT_EQ(panel().lcd().outside, 0);
}

// Single pixels where the layout puts things, from the fake's readings.
TEST_F(ScreensU, PixelsStandWhereTheLayoutPutsThem) {
    // Main screen: inputs 9 to 12 at x = 136 + 30 i, y 141 (signal, clip,
    // none, far below -85 dB: none); one separator at (33,161) 327x2.
    const char *row2[4] = {"in_signal", "in_clip", "in_none", "in_none"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pixel(136 + 30 * i + 10, 141 + 10), pictureColour(row2[i], 10, 10)) << "input " << 9 + i;
    EXPECT_EQ(pixel(33, 161), lcdColourText(GUI_COLOUR_SEPARATOR));
    EXPECT_EQ(pixel(33 + 326, 162), lcdColourText(GUI_COLOUR_SEPARATOR));
    EXPECT_EQ(pixel(33, 133), lcdColourText(GUI_COLOUR_PANEL)) << "no second separator";

    // Input page 2: input 9's indicator at x 31 (picture centred in 29).
    enter(GUI_INPUT2);
    EXPECT_EQ(pixel(31 + 4 + 10, 106 + 10), pictureColour("in_signal", 10, 10));
    EXPECT_EQ(pixel(31 + 44 + 4 + 10, 106 + 10), pictureColour("in_clip", 10, 10));
    EXPECT_EQ(pixel(188, 51), lcdColourText(GUI_COLOUR_LIGHT)) << "second page dot selected";

    // GPIO page: GPI 1 at (22,86) active, GPO 1 (indicator 13) at (22,126)
    // off, GPO 2 on.
    enter(GUI_GPIO);
    EXPECT_EQ(pixel(22 + 12, 86 + 26), pictureColour("gpi_active", 12, 26));
    EXPECT_EQ(pixel(52 + 12, 86 + 26), pictureColour("gpi_inactive", 12, 26));
    EXPECT_EQ(pixel(22 + 1, 126 + 1), pictureColour("gpo_off", 1, 1));
    EXPECT_EQ(pixel(52 + 1, 126 + 1), pictureColour("gpo_on", 1, 1));
    EXPECT_NE(pictureColour("gpo_off", 1, 1), pictureColour("gpo_on", 1, 1));
}

TEST_F(ScreensU, TheDialWalksItsPageLinks) {
    panel().dial("press");
    panel().dial("release");
    ASSERT_TRUE(waitState(6));
    panel().dial("press");
    panel().dial("release"); // "Connections"
    ASSERT_TRUE(waitState(10));
    const int forward[] = {12, 8, 16, 6}; // input 2, output, GPIO, back to the menu
    for (int shown : forward) {
        panel().dial("right"); // the right arrow first
        panel().dial("right");
        ASSERT_TRUE(waitState(shown));
    }
    GUI_gotoScreen(GUI_shownScreen(), GUI_GPIO);
    const int back[] = {8, 12, 10, 6}; // output, input 2, input 1, menu
    for (int shown : back) {
        panel().dial("left");
        panel().dial("left");
        ASSERT_TRUE(waitState(shown));
    }
}

// ---- refreshers ----

TEST_F(ScreensU, MainMetersFollowTheLevelClasses) {
    struct Case {
        int32_t before, after;
        bool remarked;
        const char *picture;
    };
    const Case cases[] = {
        {-8600, 999, true, "in_signal"},  {999, 1000, true, "in_clip"},      {-6001, -6000, true, "in_signal"},
        {-6000, -6001, true, "in_none"},  {-6001, -8600, false, "in_none"},  {0, -100, true, "in_signal"},
        {-100, -200, false, "in_signal"}, {-90000, -8500, false, "in_none"}, {2000000000, 1000, false, "in_clip"},
    };
    GuiObject *input9 = objectAt(GUI_SCREEN_MAIN, GUI_LAYER_VALUES, 136, 141);
    ASSERT_NE(input9, nullptr);
    pthread_mutex_lock(GUI_screenMutex());
    for (const Case &c : cases) {
        set([&](auto &d) { d.levels[GUI_LEVEL_LINE_IN][8] = c.before; });
        GUI_updateMainInput2Meters(1);
        set([&](auto &d) { d.levels[GUI_LEVEL_LINE_IN][8] = c.after; });
        EXPECT_EQ(GUI_updateMainInput2Meters(0), c.remarked) << c.before << " -> " << c.after;
        EXPECT_EQ(input9->picture, GUI_picture(c.picture)) << c.before << " -> " << c.after;
    }
    // Each refresher keeps to its row.
    set([](auto &d) { d.levels[GUI_LEVEL_LINE_OUT][0] = 1500; });
    EXPECT_FALSE(GUI_updateMainInputMeters(0));
    EXPECT_FALSE(GUI_updateMainInput2Meters(0));
    EXPECT_TRUE(GUI_updateMainOutputMeters(0));
    set([](auto &d) { d.levels[GUI_LEVEL_LINE_IN][7] = -8600; });
    EXPECT_FALSE(GUI_updateMainInput2Meters(0));
    EXPECT_TRUE(GUI_updateMainInputMeters(0));
    pthread_mutex_unlock(GUI_screenMutex());
}

TEST_F(ScreensU, InputPageTwoMarksAndForce) {
    enter(GUI_INPUT2);
    GuiObject *input9 = objectAt(GUI_SCREEN_INPUT2, GUI_LAYER_VALUES, 31, 106);
    ASSERT_NE(input9, nullptr);
    struct Case {
        int16_t gain;
        uint8_t phantom;
        const char *mark;
    };
    const Case cases[] = {{3399, 0, " L "}, {3400, 0, " M "}, {0, 1, " P "}, {5000, 1, " P "}, {-200, 0, " L "}};
    pthread_mutex_lock(GUI_screenMutex());
    for (const Case &c : cases) {
        set([&](auto &d) {
            d.gains[GUI_IN_LINE][8] = c.gain;
            d.phantoms[GUI_IN_LINE][8] = c.phantom;
        });
        GUI_updateInput2Types(0);
        EXPECT_STREQ(input9->text, c.mark) << c.gain << " phantom " << int(c.phantom);
    }
    // An unchanged page marks nothing; force marks every indicator.
    clearMarks(GUI_SCREEN_INPUT2, GUI_LAYER_VALUES);
    EXPECT_FALSE(GUI_updateInput2Types(0));
    for (GuiObject *o = GUI_screen(GUI_SCREEN_INPUT2)->gfx.lists[GUI_LAYER_VALUES].head; o != nullptr; o = o->next)
        EXPECT_FALSE(marked(o));
    EXPECT_TRUE(GUI_updateInput2Types(1));
    int count = 0;
    for (GuiObject *o = GUI_screen(GUI_SCREEN_INPUT2)->gfx.lists[GUI_LAYER_VALUES].head; o != nullptr; o = o->next) {
        EXPECT_TRUE(marked(o));
        ++count;
    }
    EXPECT_EQ(count, 4);

    // A failing pre-gain read keeps the mic flag and logs one line.
    set([](auto &d) {
        d.gains[GUI_IN_LINE][8] = 4000;
        d.phantoms[GUI_IN_LINE][8] = 0;
    });
    GUI_updateInput2Types(0);
    ASSERT_STREQ(input9->text, " M ");
    simtest::LogCapture log;
    set([](auto &d) {
        d.gains[GUI_IN_LINE][8] = 0;
        d.gainError[GUI_IN_LINE][8] = 1024;
    });
    EXPECT_FALSE(GUI_updateInput2Types(0));
    EXPECT_STREQ(input9->text, " M ");
    pthread_mutex_unlock(GUI_screenMutex());
    const auto texts = log.texts();
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(), "audio_getMicGainSettings mic gain settings chan 93 stage 0 err 1024"),
        1);
}

TEST_F(ScreensU, TheSecondInputPageThreadLogsItsStartAndStop) {
    simtest::LogCapture log;
    enter(GUI_INPUT2);
    EXPECT_TRUE(Panel::waitFor([] { return GUI_core().threads[GUI_SCREEN_INPUT2].running.load() == 1; }));
    enter(GUI_MAIN);
    auto has = [&log](const std::string &text) {
        const auto texts = log.texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.rfind(text, 0) == 0; });
    };
    EXPECT_TRUE(has("start thr_input2_screen"));
    EXPECT_TRUE(has("stop thr_input2_screen"));
}

// ---- the GPIO page ----

TEST_F(ScreensU, GpioIndicatorsFollowGpiValuesAndGpoEnables) {
    auto indicator = [](int k) { // k = 0..23
        return objectAt(GUI_SCREEN_GPIO, GUI_LAYER_VALUES, 22 + 30 * (k % 12), k < 12 ? 86 : 126);
    };
    for (int k = 0; k < 24; ++k)
        ASSERT_NE(indicator(k), nullptr) << k;
    pthread_mutex_lock(GUI_screenMutex());
    // The first refresh after the start marks every GPO indicator, and the
    // GPIs whose value differs from the start's 0.
    clearMarks(GUI_SCREEN_GPIO, GUI_LAYER_VALUES);
    GUI_updateGpioIndicators(0);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(marked(indicator(k)), k >= 12 || k % 3 == 0) << k;
    EXPECT_EQ(indicator(0)->picture, GUI_picture("gpi_active"));
    EXPECT_EQ(indicator(1)->picture, GUI_picture("gpio_neutral"));
    EXPECT_EQ(indicator(12)->picture, GUI_picture("gpo_off"));
    EXPECT_EQ(indicator(13)->picture, GUI_picture("gpo_on"));
    // Only a change marks afterwards; a GPI value other than 1 is inactive.
    clearMarks(GUI_SCREEN_GPIO, GUI_LAYER_VALUES);
    EXPECT_FALSE(GUI_updateGpioIndicators(0));
    set([](auto &d) {
        d.gpi[1] = 1;
        d.gpi[0] = 2;
        d.gpo[0] = 1;
    });
    EXPECT_TRUE(GUI_updateGpioIndicators(0));
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(marked(indicator(k)), k == 0 || k == 1 || k == 12) << k;
    EXPECT_EQ(indicator(0)->picture, GUI_picture("gpi_inactive"));
    EXPECT_EQ(indicator(1)->picture, GUI_picture("gpi_active"));
    EXPECT_EQ(indicator(12)->picture, GUI_picture("gpo_on"));

    // Not the GPI/GPO board: each GPO logs and keeps its icon. The log's
    // bound of repeated lines writes ten in full and counts the rest.
    set([](auto &d) {
        d.gpioConfig = 1;
        d.gpo[0] = 0;
    });
    clearMarks(GUI_SCREEN_GPIO, GUI_LAYER_VALUES);
    simtest::LogCapture log;
    GUI_updateGpioIndicators(1);
    pthread_mutex_unlock(GUI_screenMutex());
    EXPECT_EQ(indicator(12)->picture, GUI_picture("gpo_on"));
    EXPECT_FALSE(marked(indicator(12)));
    orvex::log::flushRepeats();
    std::vector<std::string> expected;
    for (int k = 12; k < 22; ++k)
        expected.push_back("error prop_getGpoEnable " + std::to_string(k));
    expected.push_back(orvex::log::RepeatBound::summary("error prop_getGpoEnable 23", 2));
    EXPECT_EQ(log.texts(), expected);
}

// ---- the pincode lock and the network rows on the Vorn U's table ----

class LockU : public ScreensU {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel().up) << panel().failure;
        ASSERT_EQ(pincode_init(), 0);
        pincode_lock();
        pincode_setWaitFunction(noWait);
        panel().start(GUI_pagesU());
    }
    void TearDown() override {
        if (pincode_isOpen())
            pincode_closeScreen();
        pincode_setWaitFunction(nullptr);
        pincode_lock();
        ScreensU::TearDown();
    }
    void setPin(std::vector<uint8_t> digits, uint16_t count) {
        set([&](auto &d) {
            d.pin = {};
            std::copy(digits.begin(), digits.end(), d.pin.digits);
            d.pin.count = count;
        });
    }
    // The default-settings hold while locked opens the overlay.
    void openOverlay() {
        enter(GUI_DEFAULTS);
        panel().dial("press");
        ASSERT_TRUE(pincode_isOpen());
        EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_DEFAULTS)), 0);
        panel().dial("release"); // the release of the opening press
    }
    // Opens digit `at`, turns it from 0 to value and confirms it.
    void dialDigit(int value) {
        panel().dial("release");
        for (int i = 0; i < value; ++i)
            panel().dial("right");
        panel().dial("release");
    }
};

TEST_F(LockU, StoredCountsOfZeroAndFiveStayLocked) {
    for (uint16_t count : {uint16_t(0), uint16_t(5)}) {
        setPin({1, 2, 3, 4, 5}, count);
        openOverlay();
        EXPECT_EQ(pincode_currentEntry().count, 0) << count;
        // Turns find nothing but the close cross; any release closes.
        panel().dial("right");
        panel().dial("left");
        panel().dial("release");
        EXPECT_FALSE(pincode_isOpen()) << count;
        EXPECT_EQ(pincode_checkValid(), 1024u) << count;
        EXPECT_EQ(GUI_screenState(), GUI_DEFAULTS + 1);
    }
}

TEST_F(LockU, TheCloseCrossKeepsTheLock) {
    setPin({1, 2}, 2);
    openOverlay();
    panel().dial("right");
    panel().dial("right"); // past the last digit: the close cross
    panel().dial("release");
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(pincode_checkValid(), 1024u);
    EXPECT_EQ(GUI_screenState(), GUI_DEFAULTS + 1);
}

TEST_F(LockU, TwoDigitsValidateOnTheSecondConfirmation) {
    setPin({4, 2}, 2);
    openOverlay();
    dialDigit(4);
    EXPECT_TRUE(pincode_isOpen()) << "one digit confirmed: no validation yet";
    panel().dial("right"); // the second digit
    dialDigit(2);
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(pincode_checkValid(), 0u);
    // Unlocked, the hold starts its countdown.
    panel().dial("press");
    EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_DEFAULTS)), 5);
    panel().dial("release");
}

TEST_F(LockU, WithDhcpForwardFromModeLandsOnApply) {
    set([](auto &d) { d.network.mode = 1; });
    enter(GUI_NETWORK);
    panel().dial("release"); // into the rows: "Mode"
    ASSERT_EQ(GUI_screen(GUI_SCREEN_NETWORK)->cursor, 0);
    panel().dial("right");
    EXPECT_EQ(GUI_screen(GUI_SCREEN_NETWORK)->cursor, 7);
    panel().dial("left");
    EXPECT_EQ(GUI_screen(GUI_SCREEN_NETWORK)->cursor, 0);
}

} // namespace
