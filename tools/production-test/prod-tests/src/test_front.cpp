/*
 * Steps the power-button LED and the screen through timed patterns for the operator to judge, then
 * watches the button and the knob. TEST_front_execute runs the two phases in turn and joins their
 * results: both need the answer P, the first also a complete screen cycle, the second enough turns
 * and presses recorded in Phase2. Each phase polls the keyboard and ends on Q, F, P or its step
 * limit. Button news arrives through the callback, which leaves the latest status in an atomic
 * that the second phase samples.
 */
#include "test_front.hpp"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "front/fonts.hpp"
#include "front/front.hpp"
#include "front/lcd.hpp"
#include "prodcommon/Clock.hpp"
#include "prodcommon/Console.hpp"
#include "prodlayers/front.hpp"
#include "prodlayers/monitor_mcu.hpp"

namespace {

// 12000 steps of 10 ms limit each phase to about 120 seconds. The pattern positions in Phase1
// count these same steps, so a change of kStepMs also changes the speed of the patterns.
constexpr int kStepMs = 10, kMaxSteps = 12000;
constexpr uint16_t kWidth = 400, kHeight = 240;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kOrange = 0xB52000, kWhite = 0xFFFFFF;

// Written by the callback and read by the phase 2 loop; atomic, so the two may run in different
// threads.
std::atomic<uint8_t> TEST_btnStatus{0};

const char *const kPrompt = "\n      Press 'Q' to cancel, 'P' for Passed tests, 'F' for Failed test: ";

// Background 0, foreground white, full backlight, then a full-height
// rectangle from the left edge.
void screenFill(uint16_t width, uint16_t colour) {
    TFTLCD *lcd = front_lcd();
    lcd->bgColor = 0x0000;
    lcd->fgColor = 0xFFFF;
    prod::front_lcdSetBacklight(100);
    lcdFillRetangle(lcd, 0, 0, width, kHeight, colour);
}

// A waiting key, upper case; 0 when none.
int pendingKey() {
    if (!console_kbhit())
        return 0;
    const int key = console_getch();
    return key > 0 ? std::toupper(key) : 0;
}

// State of the two patterns, each with its own step counter: the LED repeats after 900 steps and
// the screen after 1000. Both step methods must be called once per loop pass to keep the timing.
struct Phase1 {
    int j = 0, k = 0;
    int ledValue = 0, screenValue = 0;
    bool cycleSeen = false;

    void ledStep() {
        switch (j) {
        case 0:
            front_powerButtonSetBrightness(255);
            front_powerButtonSetColor(kRed);
            break;
        case 50:
            front_powerButtonSetColor(kGreen);
            break;
        case 100:
            front_powerButtonSetColor(kBlue);
            break;
        case 150:
            front_powerButtonSetColor(kOrange);
            break;
        case 200:
            front_powerButtonSetColor(kWhite);
            break;
        case 250:
            front_powerButtonSetColor(kBlue);
            ledValue = 0;
            break;
        case 551:
            ledValue = 255;
            break;
        case 820:
            front_powerButtonSetBrightness(180);
            break;
        default:
            // Ramp up: one level per step from 0 at step 251, so 255 is reached at step 506 and
            // then held to 549. The ramp down writes 255 at step 553 and ends with 2 at step 806.
            if (j >= 251 && j <= 549) {
                front_powerButtonSetBrightness(static_cast<uint8_t>(ledValue));
                if (ledValue < 255)
                    ++ledValue;
            } else if (j >= 553 && j <= 806) {
                front_powerButtonSetBrightness(static_cast<uint8_t>(ledValue));
                if (ledValue > 0)
                    --ledValue;
            }
        }
        if (++j > 900)
            j = 1;
    }

    void screenStep() {
        static const struct {
            uint16_t x, colour;
        } bars[] = {{50, 0x07E0},  {100, 0x001F}, {150, 0xFFFF}, {200, 0x0000},
                    {250, 0xB000}, {300, 0x03E1}, {350, 0x008F}};
        switch (k) {
        case 0:
            prod::front_lcdSetBacklight(179);
            screenFill(kWidth, 0x0000);
            break;
        case 10:
            front_lcd()->pFont = &TFTLCD_FontArial12;
            screenFill(50, 0xF800);
            // The red bar drawn by screenFill and these seven, each 50 wide, fill the width of 400
            // exactly.
            for (const auto &bar : bars)
                lcdFillRetangle(front_lcd(), bar.x, 0, 50, kHeight, bar.colour);
            break;
        case 200:
            screenFill(kWidth, 0xFFFF);
            screenValue = 255;
            break;
        case 456:
            prod::front_lcdSetBacklight(0);
            screenValue = 0;
            break;
        case 856:
            prod::front_lcdSetBacklight(180);
            break;
        default:
            // Dims the white screen from 255 at step 201 to 2 at step 454. Step 456 sets the light
            // to 0, where it stays until the rise that starts at step 601.
            if (k >= 201 && k <= 454) {
                prod::front_lcdSetBacklight(static_cast<uint8_t>(screenValue));
                if (screenValue > 0)
                    --screenValue;
            } else if (k >= 601 && k <= 854) {
                prod::front_lcdSetBacklight(static_cast<uint8_t>(screenValue));
                if (screenValue < 255)
                    ++screenValue;
            }
        }
        // A first cycle takes steps 0 to 1000, about 10 seconds. A P pressed before that ends the
        // phase with cycleSeen still false, and the whole test then fails. The wrap goes to 1, so
        // the case 0 setup runs only for a fresh Phase1.
        if (++k > 1000) {
            k = 1;
            cycleSeen = true;
        }
    }
};

void restPanel() {
    front_powerButtonSetBrightness(180);
    front_powerButtonSetColor(kBlue);
    prod::front_lcdSetBacklight(180);
    screenFill(kWidth, 0x0000);
}

// Phase 1; the answer (Q, F, P or 0 after the time limit).
int ledAndScreen(bool &cycleSeen) {
    console_clear();
    for (const char *line :
         {"      *****************************\n", "      ***   Visual front tests   **\n",
          "      *****************************\n", "      *** Power ON button LED & TFT screen ***\n",
          "      - The Power ON button LED brightness should change\n",
          "      - The Power ON button color should be changed in RED, GREEN, BLUE, ORANGE and WHITE\n",
          "      - TFT white background to check missing pixels\n", "      - TFT black background\n",
          "      - TFT color bar, red, green, blue, white, black, dark red, dark green and dark blue\n",
          "      - TFT blacklight dimming on a white background\n"})
        std::fputs(line, stdout);
    std::fputs(kPrompt, stdout);
    std::fflush(stdout);
    console_set_conio_terminal_mode_keypressed();
    Phase1 phase;
    int answer = 0;
    for (int step = 0; step < kMaxSteps && answer == 0; ++step) {
        phase.ledStep();
        phase.screenStep();
        prod_sleepMs(kStepMs);
        const int key = pendingKey();
        // Another key starts both patterns again from step 0 but keeps cycleSeen, so a cycle once
        // completed still counts; the step limit runs on.
        if (key == 'Q' || key == 'F' || key == 'P')
            answer = key;
        else if (key != 0)
            phase = Phase1{.cycleSeen = phase.cycleSeen};
    }
    console_reset_terminal_mode();
    restPanel();
    cycleSeen = phase.cycleSeen;
    return answer;
}

// What phase 2 has seen, judged by TEST_front_execute. The two button counts grow by one in each
// loop round whose status is 1 or 0, so they measure rounds, not separate presses.
struct Phase2 {
    bool left = false, right = false;
    int knobPresses = 0, knobReleases = 0, buttonPressed = 0, buttonReleased = 0;
};

int buttonsAndRotary(VORNMONMCU_Handler_t *mcu, Phase2 &seen) {
    for (const char *line :
         {"\n\n      *** Power ON button & rotary ***\n", "      - Press the on the power ON button at least twice\n",
          "      - Turn the rotary switch left and right (turn at least 3 positions left and right)\n",
          "      - Press on the rotarty switch (at least 3 times)\n",
          "      Verify on the TFT screen the functionalities\n"})
        std::fputs(line, stdout);
    std::fputs(kPrompt, stdout);
    std::fflush(stdout);
    TFTLCD *lcd = front_lcd();
    screenFill(kWidth, 0x0000);
    // Must follow screenFill, which sets the backlight to 100.
    prod::front_lcdSetBacklight(180);
    lcd->pFont = &TFTLCD_FontArial18;
    const uint16_t h = lcd->pFont->height;
    lcdPrintStringXY(lcd, "Power ON button: ", 10, static_cast<uint16_t>(2 * h + 10));
    lcdPrintStringXY(lcd, "Rotary position: ", 10, static_cast<uint16_t>(4 * h + 10));
    lcdPrintStringXY(lcd, "Rotary button  : ", 10, static_cast<uint16_t>(5 * h + 10));
    int8_t total = 0;
    int answer = 0;
    for (int round = 0; round < kMaxSteps && answer == 0; ++round) {
        VORNMONMCU_Progress(mcu);
        const int8_t steps = rotary_get_position();
        if (steps != 0) {
            total = static_cast<int8_t>(total + steps);
            char text[16];
            std::snprintf(text, sizeof text, "%4d\n", total);
            lcdPrintStringXY(lcd, text, 220, static_cast<uint16_t>(4 * h + 10));
            // The total is the net position since the phase began, so each side needs three net
            // steps past the start: after -3 has set left, six steps back to +3 set right.
            seen.left |= total < -2;
            seen.right |= total > 2;
        }
        const uint8_t knob = rotary_get_btn();
        if (knob == 2) {
            lcdPrintStringXY(lcd, "Pressed ", 220, static_cast<uint16_t>(5 * h + 10));
            ++seen.knobPresses;
        } else if (knob == 1) {
            lcdPrintStringXY(lcd, "Released", 220, static_cast<uint16_t>(5 * h + 10));
            ++seen.knobReleases;
        }
        switch (TEST_btnStatus.load()) {
        case 1:
            // The three status texts are padded to 11 characters so that a new one covers the one
            // before.
            lcdPrintStringXY(lcd, "Pressed    ", 220, static_cast<uint16_t>(2 * h + 10));
            ++seen.buttonPressed;
            break;
        case 0:
            lcdPrintStringXY(lcd, "Released   ", 220, static_cast<uint16_t>(2 * h + 10));
            ++seen.buttonReleased;
            break;
        case 2:
            lcdPrintStringXY(lcd, "Pressed 3s.", 220, static_cast<uint16_t>(2 * h + 10));
            break;
        default:
            break;
        }
        const int key = pendingKey();
        if (key == 'Q' || key == 'F' || key == 'P')
            answer = key;
        prod_sleepMs(kStepMs);
    }
    restPanel();
    return answer;
}

} // namespace

void TEST_front_buttonCallback(uint8_t status, uint8_t /*state*/) {
    TEST_btnStatus = status;
}

bool TEST_front_execute(VORNMONMCU_Handler_t *mcu) {
    // Cleared first, so that a status left from an earlier run is not counted in this one.
    TEST_btnStatus = 0;
    VORNMONMCU_setButtonCallback(TEST_front_buttonCallback);
    bool cycleSeen = false;
    const int first = ledAndScreen(cycleSeen);
    Phase2 seen;
    // Runs whatever the first answer was: Q or F in phase 1 does not skip phase 2, though the
    // result is then false.
    const int second = buttonsAndRotary(mcu, seen);
    return seen.left && seen.right && seen.knobPresses > 2 && seen.knobReleases > 2 && seen.buttonPressed > 2 &&
           seen.buttonReleased > 2 && second == 'P' && cycleSeen && first == 'P';
}
