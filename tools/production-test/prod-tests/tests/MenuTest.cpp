/*
 * Drives the menu with keys fed to standard input and checks which groups it runs, what it prints
 * and how it colours its entries. runMenu connects the parts: it hands a fake board and a fake
 * suite to menu_init, feeds the keys, and captures the output of menu_head. The fakes only record
 * calls and return preset verdicts. Since the menu is drawn repeatedly, the colour checks look at
 * its last drawing.
 */
#include <gtest/gtest.h>

#include "ProdTestSupport.hpp"
#include "app_menu.hpp"

namespace {

struct FakeBoard : ProdBoard {
    int powerOffs = 0;
    bool bringUp() override { return true; }
    void ioPowerOff() override { ++powerOffs; }
};

// Each method appends the key of its menu entry to calls, so the string shows both which groups
// ran and in what order. The flags are the verdicts to return, and a test changes them before the
// run.
struct FakeSuite : ProdTestSuite {
    bool mpu = true, io = true, front = true, assembled = true, serial = true;
    std::string calls;
    void boardInfo() override { calls += 'a'; }
    // The comma operator records the call first and then returns the flag; the four methods below
    // work the same way.
    bool mpuGroup() override { return calls += 'b', mpu; }
    bool ioGroup() override { return calls += 'c', io; }
    bool frontGroup() override { return calls += 'd', front; }
    bool assembledGroup() override { return calls += 'e', assembled; }
    bool programSerial() override { return calls += 'f', serial; }
};

const std::string kGreen = "\033[42;30m", kRed = "\033[97;101m";
// These lines hold no leading colour, so a test can put the expected colour, or a newline for
// none, in front of them.
const std::string kSerialLine = "** [f] Prog. serial nbr.   **\033[0m\n";
const std::string kAssembledLine = "** [e] Assembled tests     **\033[0m\n";

struct MenuRun {
    std::string out;
    bool left;
};

// The feed must exist before menu_head reads its first key and stays in place until the function
// returns. left is true when the menu was left with x and false when the input ran out.
MenuRun runMenu(FakeBoard &board, FakeSuite &suite, const std::string &keys) {
    menu_init(board, suite);
    prodtest::StdinFeed feed(keys);
    testing::internal::CaptureStdout();
    const bool left = menu_head();
    return {testing::internal::GetCapturedStdout(), left};
}

// The last drawing of the menu.
std::string lastMenu(const std::string &out) {
    // Cuts at the last menu title, which drops earlier drawings with outdated colours. If no menu
    // was drawn, substr throws and the test fails.
    return out.substr(out.rfind("**       MENU"));
}

} // namespace

TEST(Menu, SerialNumberNeedsPassedAssembledTestsInThisRun) {
    struct Case {
        const char *keys;
        bool assembledPasses;
        const char *expectedCalls;
        const char *expectedText;
        std::string assembledColour, serialColour;
    };
    // In "eqfqx", e runs the assembled tests, q returns to the menu, f asks for the serial number,
    // q returns again and x leaves. When the assembled tests failed or never ran, f must not reach
    // programSerial, so no 'f' shows up in the calls. The last row repeats the keys in capitals.
    const Case cases[] = {
        {"fqx", true, "", "You cannot program the serial number\nCarry out the full assembly test first\n", "", kRed},
        {"eqfqx", false, "e",
         "You cannot program the serial number\nThe full assembly test has been FAILED\nCarry out the full assembly "
         "test again\n",
         kRed, kRed},
        {"EQFQX", true, "ef", "      **    Prog. serial Number **\n", kGreen, kGreen},
    };
    for (const Case &c : cases) {
        prodtest::ProdFixture fixture;
        FakeBoard board;
        FakeSuite suite;
        suite.assembled = c.assembledPasses;
        const MenuRun run = runMenu(board, suite, c.keys);
        EXPECT_TRUE(run.left) << c.keys;
        EXPECT_EQ(suite.calls, c.expectedCalls) << c.keys;
        EXPECT_NE(run.out.find(c.expectedText), std::string::npos) << c.keys << run.out;
        const std::string menu = lastMenu(run.out);
        EXPECT_NE(menu.find(c.serialColour + kSerialLine), std::string::npos) << c.keys;
        // An empty colour means the entry was not tested: its line must follow a newline directly,
        // with no colour code between.
        const std::string before = c.assembledColour.empty() ? std::string("\n") : c.assembledColour;
        EXPECT_NE(menu.find(before + kAssembledLine), std::string::npos) << c.keys;
        // Only groups B to E switch the I/O board's feed off after Q.
        EXPECT_EQ(board.powerOffs, c.expectedCalls[0] == 'e' ? 1 : 0) << c.keys;
    }
}

TEST(Menu, GroupsStopTheServicesRunAndWaitForQ) {
    prodtest::ProdFixture fixture;
    FakeBoard board;
    FakeSuite suite;
    suite.io = false;
    // Keys other than the entries redraw; a key other than Q at the prompt is ignored.
    const MenuRun run = runMenu(board, suite,
                                "zbq"
                                "Cwq"
                                "dQ"
                                "A"
                                "9x");
    EXPECT_TRUE(run.left);
    EXPECT_EQ(suite.calls, "bcda");
    // One switch-off for each of b, c and d; the board information under A adds none.
    EXPECT_EQ(board.powerOffs, 3);
    EXPECT_NE(
        run.out.find("ALL APPS CLOSED\n\033[1;1H\033[2J      ****************************\n      **     MPU board "
                     "tests    **\n"),
        std::string::npos);
    EXPECT_NE(run.out.find("      **     I/O board tests    **\n"), std::string::npos);
    EXPECT_NE(run.out.find("      **     Manual tests       **\n"), std::string::npos);
    const std::string menu = lastMenu(run.out);
    EXPECT_NE(menu.find(kGreen + "** [b] MPU board tests     **\033[0m\n"), std::string::npos);
    EXPECT_NE(menu.find(kRed + "** [c] I/O board tests     **\033[0m\n"), std::string::npos);
    EXPECT_NE(menu.find(kGreen + "** [d] Front panel tests   **\033[0m\n"), std::string::npos);
    // The fake group only returns a verdict, so the separate results for ps and mem must keep
    // their initial state.
    EXPECT_EQ(menu_results().ps, eTEST_RES_not_tested);
    EXPECT_EQ(menu_results().mem, eTEST_RES_not_tested);
}

// The input ends while the menu waits for Q after the group. menu_head must then return false
// instead of waiting on, and the group has run only once.
TEST(Menu, EndOfInputLeavesTheMenuWithoutX) {
    prodtest::ProdFixture fixture;
    FakeBoard board;
    FakeSuite suite;
    const MenuRun run = runMenu(board, suite, "b");
    EXPECT_FALSE(run.left);
    EXPECT_EQ(suite.calls, "b");
}
