// The production front panel against the simulated panel: backlight steps,
// power-button colour, text wrapping and the dial counts.
#include "TestBoard.hpp"
#include "front/fonts.hpp"
#include "prodlayers/front.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Checks the front panel calls by reading the LED registers, display statistics and dial counts of
// one simulated panel shared by the suite. The front hardware is initialised before the GUI.
// Display and LED calls can be checked at once, whereas dial movements arrive through a separate
// thread and have to be polled for.
class FrontPanelTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startSuite());
        ASSERT_EQ(prod::front_init(), 0);
        ASSERT_EQ(prod::gui_init(), 3);
    }
    // The dial thread is stopped first, so that it is not still running when the simulator goes
    // away.
    static void TearDownTestSuite() {
        front_stopDial();
        sim.reset();
    }
    // The dial thread delivers asynchronously: waits (at most 5 s) until the
    // position has gathered the expected steps.
    static int waitForSteps(int expected) {
        int total = 0;
        for (int i = 0; i < 500 && total != expected; ++i) {
            total += rotary_get_position();
            if (total != expected)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return total;
    }
};

TEST_F(FrontPanelTest, BacklightStepsOfFivePercent) {
    // Percentages are capped at 100 and rounded down to a multiple of five, and the PWM value is
    // cut to an integer: 7 becomes 5, and 255 * 5 / 100 = 12.75 gives 12.
    const struct {
        int percent, pwm, recorded;
    } cases[] = {{100, 255, 100}, {7, 12, 5}, {150, 255, 100}, {4, 0, 0}, {50, 127, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        prod::front_lcdSetBacklight(static_cast<uint8_t>(c.percent));
        EXPECT_EQ(sim->value("leds reg 19"), std::to_string(c.pwm));
        EXPECT_EQ(front_lcd()->backlight, c.recorded);
    }
}

TEST_F(FrontPanelTest, PowerButtonBrightnessScalesTheColour) {
    front_powerButtonSetColor(0xFF8000);
    front_powerButtonSetBrightness(128);
    // Red, green and blue are each scaled by 128/255: 255 gives 128, 128 gives 64 and 0 stays 0.
    EXPECT_EQ(sim->value("leds reg 16"), "128");
    EXPECT_EQ(sim->value("leds reg 17"), "64");
    EXPECT_EQ(sim->value("leds reg 18"), "0");
}

TEST_F(FrontPanelTest, LineFeedContinuesOneFontHeightLowerWhereTheTextEnded) {
    TFTLCD *lcd = front_lcd();
    lcd->pFont = &TFTLCD_FontArial18;
    const TFTLCD_Font &font = *lcd->pFont;
    // A character advances the cursor by its width plus the font's spacing. The font table starts
    // at the space character, 0x20.
    const unsigned a = font.pFontTbl['A' - 0x20].width + font.spacing;
    const unsigned b = font.pFontTbl['B' - 0x20].width + font.spacing;
    sim->control("lcd stats reset");
    ASSERT_EQ(lcdPrintStringXY(lcd, "A\nB", 10, 20), 1);
    EXPECT_EQ(lcd->cursorX, 10 + a + b);
    EXPECT_EQ(lcd->cursorY, 20 + 24);
    const std::string stats = sim->value("lcd stats");
    EXPECT_NE(stats.find("windows 2"), std::string::npos) << stats;
    // One window per letter and none for the line feed; each letter covers its advance times 24
    // rows at 2 bytes a pixel.
    EXPECT_NE(stats.find("pixel-bytes " + std::to_string((a + b) * 24 * 2)), std::string::npos) << stats;

    // Not in the font: nothing drawn, the cursor stays.
    lcdPrintChar(lcd, 0x7F);
    EXPECT_EQ(lcd->cursorX, 10 + a + b);
    // At the right edge the cursor wraps to the next line first.
    lcd->cursorX = static_cast<uint16_t>(400 - a);
    lcd->cursorY = 0;
    lcdPrintChar(lcd, 'A');
    EXPECT_EQ(lcd->cursorX, a);
    EXPECT_EQ(lcd->cursorY, 24);
    EXPECT_EQ(lcdPrintStringXY(lcd, nullptr, 0, 0), 0);
    lcd->pFont = &TFTLCD_FontArial12;
}

TEST_F(FrontPanelTest, DialCountsAreConsumedByTheirReaders) {
    // Empties both counts, so earlier dial activity cannot be taken for this test's.
    rotary_get_position();
    rotary_get_btn();
    ASSERT_EQ(sim->control("dial right 2"), "ok");
    EXPECT_EQ(waitForSteps(2), 2);
    EXPECT_EQ(rotary_get_position(), 0);
    ASSERT_EQ(sim->control("dial left"), "ok");
    EXPECT_EQ(waitForSteps(-1), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // past the turn's settling time
    ASSERT_EQ(sim->control("dial press"), "ok");
    uint8_t button = 0;
    for (int i = 0; i < 500 && button == 0; ++i) {
        button = rotary_get_btn();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(button, 2);
    EXPECT_EQ(rotary_get_btn(), 0);
    EXPECT_EQ(prod::gui().idle, 0u);
}

} // namespace
