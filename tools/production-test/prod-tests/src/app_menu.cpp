/*
 * Runs the operator's test menu as a loop of draw, read key, run and redraw. menu_init must come
 * first, since menu_head calls through the board and suite pointers it stores. The outcomes live
 * in one file-wide record: runGroup and runSerial write it, drawMenu colours the entries from it,
 * and runSerial reads the assembled result to decide whether programming may go ahead.
 */
#include "app_menu.hpp"

#include <cctype>
#include <cstdio>

#include "prodcommon/Console.hpp"
#include "prodcommon/Services.hpp"

namespace {

struct MENU_hdlr_t {
    ProdBoard *board = nullptr;
    ProdTestSuite *suite = nullptr;
};

MENU_hdlr_t menu_hdlr;
TEST_RES_result_t TEST_RES_result{};
// Survives later menu_init calls, so the terminal mode is set once per process.
bool g_consoleReady = false;

const char *const kGroupStars = "      ****************************\n";
const char *const kPressQ = "\n***   Press Q              **\n";

void drawLegend() {
    std::fputs("*****************************\n", stdout);
    std::fputs("**  LABELS:                **\n", stdout);
    std::fputs("**  \033[42;30m  PASS  \033[0m : test passed **\n", stdout);
    std::fputs("**  \033[97;101m  FAIL  \033[0m : test failed **\n", stdout);
    std::fputs("**  \033[103;30m WARNING\033[0m : warning     **\n", stdout);
    std::fputs("*****************************\n\n\n", stdout);
}

// Uses the legend's colours; an untested group gets none. The reset code goes out in each case, so
// a colour cannot run into the next line.
void drawGroupLine(const char *text, TEST_RES_result_e result) {
    if (result == eTEST_RES_pass)
        std::fputs("\033[42;30m", stdout);
    else if (result == eTEST_RES_failed)
        std::fputs("\033[97;101m", stdout);
    std::fputs(text, stdout);
    std::fputs("\033[0m\n", stdout);
}

void drawMenu() {
    console_clear();
    drawLegend();
    std::fputs("*****************************\n", stdout);
    std::fputs("**       MENU              **\n", stdout);
    std::fputs("*****************************\n", stdout);
    std::fputs("**                         **\n", stdout);
    std::fputs("** [a] Board info          **\n", stdout);
    drawGroupLine("** [b] MPU board tests     **", TEST_RES_result.mpu);
    drawGroupLine("** [c] I/O board tests     **", TEST_RES_result.io);
    drawGroupLine("** [d] Front panel tests   **", TEST_RES_result.front);
    drawGroupLine("** [e] Assembled tests     **", TEST_RES_result.assembled);
    drawGroupLine("** [f] Prog. serial nbr.   **", TEST_RES_result.serial);
    std::fputs("**                         **\n", stdout);
    std::fputs("** [x] return              **\n", stdout);
    std::fputs("** Select option           **\n", stdout);
    std::fputs("*****************************\n", stdout);
    // Stdout may be buffered, so the menu is pushed out before menu_head blocks on the key.
    std::fflush(stdout);
}

TEST_RES_result_e outcome(bool passed) {
    return passed ? eTEST_RES_pass : eTEST_RES_failed;
}

// Groups B to E: the services are stopped again (result not checked), the
// group runs, the operator acknowledges with Q and the I/O board's feed
// goes off.
void runGroup(const char *title, bool (ProdTestSuite::*group)(), TEST_RES_result_e &result) {
    console_start_stop_app(eApp_stop, eTypeApp_main_app);
    console_clear();
    std::fputs(kGroupStars, stdout);
    std::fputs(title, stdout);
    std::fputs(kGroupStars, stdout);
    std::fflush(stdout);
    // The member pointer selects the group and the call is virtual, so a fake suite works too. The
    // result overwrites the earlier one: a failed [e] after a passed one locks [f] again.
    result = outcome((menu_hdlr.suite->*group)());
    std::fputs(kPressQ, stdout);
    std::fflush(stdout);
    console_waitForQ();
    // The feed stays as the test left it until the operator has pressed Q, then goes off after a
    // pass and a failure alike.
    menu_hdlr.board->ioPowerOff();
}

void runSerial() {
    console_clear();
    std::fputs(kGroupStars, stdout);
    std::fputs("      **    Prog. serial Number **\n", stdout);
    std::fputs(kGroupStars, stdout);
    // Only a passed assembled test in this run leads to programming. The other two states also
    // mark the serial entry as failed, although nothing was written.
    if (TEST_RES_result.assembled == eTEST_RES_failed) {
        std::fputs("You cannot program the serial number\n", stdout);
        std::fputs("The full assembly test has been FAILED\n", stdout);
        std::fputs("Carry out the full assembly test again\n", stdout);
        TEST_RES_result.serial = eTEST_RES_failed;
    } else if (TEST_RES_result.assembled == eTEST_RES_not_tested) {
        std::fputs("You cannot program the serial number\n", stdout);
        std::fputs("Carry out the full assembly test first\n", stdout);
        TEST_RES_result.serial = eTEST_RES_failed;
    } else {
        std::fflush(stdout);
        TEST_RES_result.serial = outcome(menu_hdlr.suite->programSerial());
    }
    std::fputs(kPressQ, stdout);
    std::fflush(stdout);
    console_waitForQ();
}

} // namespace

void menu_init(ProdBoard &board, ProdTestSuite &suite) {
    if (!g_consoleReady)
        console_init_as_wait_on_key_pressed();
    g_consoleReady = true;
    menu_hdlr.board = &board;
    menu_hdlr.suite = &suite;
    // A new start forgets the earlier outcomes, so [f] needs a fresh pass of [e].
    TEST_RES_result = {};
}

const TEST_RES_result_t &menu_results() {
    return TEST_RES_result;
}

bool menu_head() {
    for (;;) {
        drawMenu();
        const int key = console_readKey();
        // The input has ended (the terminal is gone): no key can come any more.
        if (key < 0)
            return false;
        // The key is not negative here, which toupper needs; 'b' and 'B' select the same group.
        switch (std::toupper(key)) {
        case 'A':
            menu_hdlr.suite->boardInfo();
            break;
        case 'B':
            runGroup("      **     MPU board tests    **\n", &ProdTestSuite::mpuGroup, TEST_RES_result.mpu);
            break;
        case 'C':
            runGroup("      **     I/O board tests    **\n", &ProdTestSuite::ioGroup, TEST_RES_result.io);
            break;
        case 'D':
            runGroup("      **     Manual tests       **\n", &ProdTestSuite::frontGroup, TEST_RES_result.front);
            break;
        case 'E':
            runGroup("      **     Assembled tests    **\n", &ProdTestSuite::assembledGroup, TEST_RES_result.assembled);
            break;
        case 'F':
            runSerial();
            break;
        case 'X':
            return true;
        // Other keys just redraw the menu.
        default:
            break;
        }
    }
}
