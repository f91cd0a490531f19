/*
 * Drives the menu through next, previous and activate, with drawing recorded as text and programs
 * answered by a stub. How many partition files exist below the temporary root decides what the
 * first item does: with four it opens the keep dialog, with three it flashes at once. The tests
 * then compare the cursor, the recorded drawing and the commands that reached the stub.
 */
#include "recovery/Menu.hpp"
#include "RecoveryTestSupport.hpp"

#include <gtest/gtest.h>

using namespace recovery;
using namespace rectest;

namespace {

// The order of the members matters: each takes references to earlier ones, and the root comes
// first so that ORVEX_ROOT is set before the others are built.
struct MenuRun {
    TempRoot root;
    ConsoleCapture console;
    FakeSystem system;
    RecordingCanvas canvas;
    Runner runner{system.stub};
    Screen screen{canvas, ""};
    Installer installer{runner, screen, [] {}};
    Menu menu{screen, installer};

    explicit MenuRun(int partitions) {
        root.image("/dev/mmcblk0", 4096);
        for (int p = 1; p <= partitions; ++p)
            root.image("/dev/mmcblk0p" + std::to_string(p), 4096);
    }
    bool drew(const std::string &op) const {
        for (const auto &o : canvas.ops)
            if (o == op)
                return true;
        return false;
    }
};

} // namespace

TEST(RecoveryMenu, TheCursorStopsAtTheFirstAndLastItem) {
    MenuRun run(3);
    run.menu.drawMenu();
    EXPECT_EQ(run.screen.bodyRow(0), "Flash SD-card from USB");
    EXPECT_TRUE(run.drew("text 'Flash SD-card from USB' 30,45 31104 f3"));
    run.menu.previous();
    EXPECT_EQ(run.menu.cursor(), 1);
    // The items are numbered 1 to 5, so four steps reach the last one and the other three must
    // have no effect.
    for (int i = 0; i < 7; ++i)
        run.menu.next();
    EXPECT_EQ(run.menu.cursor(), 5);
    EXPECT_TRUE(run.drew("text 'Reboot' 30,145 31104 f3"));
}

TEST(RecoveryMenu, FourPartitionsOpenTheKeepDialogAndCancelChangesNothing) {
    MenuRun run(4);
    run.menu.activate();
    EXPECT_TRUE(run.menu.dialogOpen());
    EXPECT_TRUE(run.system.stub.calls().empty());
    EXPECT_TRUE(run.drew("text 'Keep:' 10,205 46486 f1"));
    run.menu.previous(); // stays on "Settings"
    EXPECT_EQ(run.menu.dialogCursor(), 0);
    run.menu.next();
    // Clearing the record makes the checks below see only what the toggle redraws. The entry under
    // the cursor is drawn in 31104, the other one in 46486.
    run.canvas.ops.clear();
    run.menu.activate(); // "Logging" unticked
    EXPECT_FALSE(run.installer.keep(keepLogging));
    EXPECT_TRUE(run.drew("text 'Logging [  ]' 155,205 31104 f1"));
    EXPECT_TRUE(run.drew("text 'Settings [x]' 60,205 46486 f1"));
    // From entry 1, three steps reach "Cancel" at 4; the rest show that the cursor stops there.
    for (int i = 0; i < 6; ++i)
        run.menu.next();
    EXPECT_EQ(run.menu.dialogCursor(), 4);
    run.menu.activate(); // "Cancel"
    EXPECT_FALSE(run.menu.dialogOpen());
    EXPECT_FALSE(run.installer.busy());
    EXPECT_TRUE(run.system.stub.calls().empty());
    // Opening the dialog again ticks every mark.
    run.menu.activate();
    EXPECT_TRUE(run.installer.keep(keepLogging));
}

TEST(RecoveryMenu, OkRunsTheFlashWithTheMarksAndClearsTheBusyFlag) {
    MenuRun run(4);
    run.menu.activate();
    // Three steps pass the marks at 0 to 2 and land on "OK" at 3.
    run.menu.next();
    run.menu.next();
    run.menu.next();
    run.menu.activate(); // "OK"
    EXPECT_FALSE(run.menu.dialogOpen());
    EXPECT_EQ(run.system.calls(run.root.path())[0], "mkdir -p /mnt/usb");
    EXPECT_FALSE(run.installer.busy());
}

TEST(RecoveryMenu, ThreePartitionsFlashAtOnce) {
    MenuRun run(3);
    run.menu.activate();
    EXPECT_FALSE(run.menu.dialogOpen());
    // The flash's first command is already recorded when activate() returns, so no dialog came in
    // between.
    EXPECT_EQ(run.system.calls(run.root.path())[0], "mkdir -p /mnt/usb");
}
