/*
 * Checks what the recovery screen draws and prints, through a canvas that keeps each drawing call
 * as a line of text. The Screen keeps the texts it was given, which lets it skip needless drawing
 * and lets redrawAll rebuild the whole picture after the display was set up again. Tests clear the
 * recorded calls before the step they look at, so the expected lists hold that step's drawing
 * alone.
 */
#include "recovery/Screen.hpp"
#include "RecoveryTestSupport.hpp"

#include <gtest/gtest.h>

using namespace recovery;
using namespace rectest;

TEST(RecoveryScreen, VersionTextIsTheFirstRunOfDigitsAndDots) {
    TempRoot root;
    const struct {
        const char *release;
        const char *text;
    } cases[] = {
        {"vorn-recovery 1.5.0+962\nsecond 2.0\n", "Version: 1.5.0"},
        {"1.5.0", "Version: 1.5.0"},
        {"no digits here\n", "Version: "},
        {"", ""}, // the first line cannot be read
    };
    for (const auto &c : cases) {
        root.write("/etc/fs-release", c.release);
        EXPECT_EQ(rec_versionText(root.at("/etc/fs-release")), c.text) << c.release;
    }
    // A run longer than 39 characters is cut; a line longer than 49 is read in part.
    root.write("/etc/fs-release", "v " + std::string(60, '7') + "\n");
    // Of the 62 characters, 49 are read: "v " and 47 sevens, of which 39 are kept.
    EXPECT_EQ(rec_versionText(root.at("/etc/fs-release")), "Version: " + std::string(39, '7'));
    EXPECT_EQ(rec_versionText(root.at("/etc/missing")), "");
}

TEST(RecoveryScreen, AnUnchangedNetworkLineIsNotRedrawn) {
    RecordingCanvas canvas;
    Screen screen(canvas, "");
    screen.setNetworkText("IP: 10.0.0.2            ");
    EXPECT_EQ(canvas.ops.size(), 2u); // cleared and drawn
    screen.setNetworkText("IP: 10.0.0.2            ");
    EXPECT_EQ(canvas.ops.size(), 2u);
    // Only the first 31 characters are kept and compared.
    screen.setNetworkText("IP: 10.0.0.2            " + std::string(20, 'x'));
    EXPECT_EQ(canvas.ops.size(), 4u);
    EXPECT_EQ(canvas.ops.back(), "text 'IP: 10.0.0.2            xxxxxxx' 300,25 33808 f0");
    screen.setNetworkText("IP: 10.0.0.2            " + std::string(7, 'x') + "yyy");
    EXPECT_EQ(canvas.ops.size(), 4u);
    screen.setNetworkText("Offline           ");
    EXPECT_EQ(canvas.ops.back(), "text 'Offline           ' 300,25 33808 f0");
    canvas.ops.clear();
    screen.setNetworkText(std::nullopt); // redraws the kept line
    EXPECT_EQ(canvas.ops,
              (std::vector<std::string>{"fill 300,25 100x20 0", "text 'Offline           ' 300,25 33808 f0"}));
}

TEST(RecoveryScreen, RowFiveOnlyPrintsItsConsoleLine) {
    ConsoleCapture console;
    RecordingCanvas canvas;
    Screen screen(canvas, "");
    // Rows run from 0 to 4. A row outside them must leave the canvas alone, since the status area
    // lies right below row 4.
    screen.setBodyRow("too far", 5, colour::grey);
    EXPECT_TRUE(canvas.ops.empty());
    EXPECT_EQ(console.text(), "Error: body only has 5 lines (tried writing to row 5)");
    screen.setBodyRow("Reboot", 4, colour::orange);
    // A body row is drawn without clearing its area first, unlike the status lines.
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"text 'Reboot' 30,145 31104 f3"}));
}

TEST(RecoveryScreen, RedAfterGreenRedrawsTheStatusTitle) {
    ConsoleCapture console;
    RecordingCanvas canvas;
    Screen screen(canvas, "");
    screen.setStatusTitle("Installing MCUs");
    screen.setStatus("Flashing MCU's...", colour::green);
    canvas.ops.clear();
    screen.setStatus("Still going", colour::green); // same colour: the title stays
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"fill 0,205 400x25 0", "text 'Still going' 50,205 993 f3"}));
    canvas.ops.clear();
    // The title shares the status colour, so a change of colour has to redraw it too, before the
    // status text.
    screen.setStatus("Failed", colour::red);
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"fill 0,180 400x25 0", "text 'Installing MCUs' 50,180 45056 f3",
                                                    "fill 0,205 400x25 0", "text 'Failed' 50,205 45056 f3"}));
    EXPECT_NE(console.text().find("\n-- Failed --\n"), std::string::npos);
}

TEST(RecoveryScreen, RedrawAllDrawsEveryKeptTextAndTheDialogInPlaceOfTheStatus) {
    RecordingCanvas canvas;
    Screen screen(canvas, "Version: 1.5.0");
    screen.setTitle("Vorn Recovery");
    screen.setBodyRow("Reboot", 4, colour::orange);
    screen.setStatusTitle("Installing MCUs");
    screen.setStatus("Failed", colour::red);
    canvas.ops.clear();
    screen.redrawAll([] { return false; });
    const std::vector<std::string> expected = {"reinit",
                                               "fill 0,0 400x240 0",
                                               "fill 10,10 290x35 0",
                                               "text 'Vorn Recovery' 10,10 46486 f2",
                                               "text 'Version: 1.5.0' 300,10 33808 f0",
                                               "fill 300,25 100x20 0",
                                               "text '' 300,25 33808 f0"};
    // After the 7 calls listed come one text for each of the five body rows, empty ones included,
    // and 4 calls for the status: a fill and a text for the title, and the same for the status
    // itself. Row 4 is thus found at index 7 + 4.
    ASSERT_GE(canvas.ops.size(), expected.size() + 5 + 4);
    EXPECT_EQ(std::vector<std::string>(canvas.ops.begin(), canvas.ops.begin() + expected.size()), expected);
    EXPECT_EQ(canvas.ops[expected.size() + 4], "text 'Reboot' 30,145 31104 f3");
    EXPECT_EQ(canvas.ops.back(), "text 'Failed' 50,205 45056 f3");
    canvas.ops.clear();
    bool dialogDrawn = false;
    // The callback's answer tells whether it drew a dialog. With true the status is left out, so
    // the last body row is the final call the canvas sees.
    screen.redrawAll([&] { return dialogDrawn = true; });
    EXPECT_TRUE(dialogDrawn);
    EXPECT_EQ(canvas.ops.back(), "text 'Reboot' 30,145 31104 f3");
}
