// The dial table, row by row, without threads or drawing.
#include "gui/transition.hpp"
#include "gui/gui.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns are L and R; DOWN is the press of the dial and UP its release. The rows show that most
// pages act on the release, while a DOWN counts only where a hold can begin, as on the update and
// default-settings pages.
constexpr uint8_t L = GUI_EV_LEFT, R = GUI_EV_RIGHT, UP = GUI_EV_UP, DOWN = GUI_EV_DOWN;

// One dial event and the transition it must give. state and cursor are where the dial stands. For
// a GUI_ACT_GOTO, wantState is the target screen's entry state, one below the state the screen
// then runs in: the menu is entered through 5 and runs in 6. For the other actions it is the state
// the dial is in afterwards.
struct Case {
    const char *what;
    int state;
    uint8_t cursor;
    uint8_t event;
    GuiDialFlags flags;
    int wantState;
    uint8_t wantCursor;
    GuiAction wantAction;
};

GuiDialFlags unlocked() {
    GuiDialFlags f;
    f.unlocked = true;
    return f;
}
// Value-initialised flags stand for the locked device, so the rows that expect GUI_ACT_OVERLAY
// rely on unlocked starting out false.
GuiDialFlags locked() {
    return GuiDialFlags{};
}
// The four bools are positional and easy to swap: with(true, false, true, false) is unlocked with
// DHCP on, with(true, true, false, false) is unlocked with Dante ready. flexAbsent, editField and
// octet keep their defaults.
GuiDialFlags with(bool unlockedFlag, bool dante, bool dhcp, bool update) {
    GuiDialFlags f;
    f.unlocked = unlockedFlag;
    f.danteReady = dante;
    f.dhcp = dhcp;
    f.updateAvailable = update;
    return f;
}

// N means the event was taken but changes nothing, which differs from an event that is not
// consumed at all; expectRows demands consumed for N rows too.
const GuiAction N = GUI_ACT_NONE, C = GUI_ACT_CURSOR, G = GUI_ACT_GOTO;

// Pages with arrows need two turns to leave: Input starts at 9, the first R lands on the arrow at
// 10 and the second goes to 13. On the network page 0 to 8 are rows, 9 the left arrow, 10 no
// selection and 11 the right arrow; a release at 9, 10 or 11 enters the rows at 0, and one at 8
// leaves them to 10. With DHCP the address rows are skipped, so R from 0 gives 7 and L from 7
// gives 0. The menu reports GUI_ACT_MENU_TOUCH even at its ends, where the cursor stays.
const Case kCases[] = {
    // main screen
    {"main L at 0 stays", 4, 0, L, {}, 4, 0, N},
    {"main L from 1", 4, 1, L, {}, 4, 0, C},
    {"main R 0 becomes 1", 4, 0, R, {}, 4, 1, C},
    {"main R at 1 stays", 4, 1, R, {}, 4, 1, N},
    {"main up opens the menu", 4, 0, UP, {}, 5, 0, G},
    {"main down nothing", 4, 0, DOWN, {}, 4, 0, N},
    // main menu
    {"menu L", 6, 2, L, {}, 6, 1, GUI_ACT_MENU_TOUCH},
    {"menu L at home", 6, 0, L, {}, 6, 0, GUI_ACT_MENU_TOUCH},
    {"menu R", 6, 1, R, {}, 6, 2, GUI_ACT_MENU_TOUCH},
    {"menu R stops at 3", 6, 3, R, {}, 6, 3, GUI_ACT_MENU_TOUCH},
    {"menu up home", 6, 0, UP, {}, 3, 0, G},
    {"menu up Connections", 6, 1, UP, {}, 9, 1, G},
    {"menu up Device", 6, 2, UP, {}, 23, 2, G},
    {"menu up Settings", 6, 3, UP, {}, 39, 3, G},
    {"menu down nothing", 6, 1, DOWN, {}, 6, 1, N},
    // Input
    {"input L to the arrow", 10, 9, L, {}, 10, 8, C},
    {"input L past the arrow", 10, 8, L, {}, 5, 8, G},
    {"input R to the arrow", 10, 9, R, {}, 10, 10, C},
    {"input R past the arrow", 10, 10, R, {}, 13, 10, G},
    {"input up nothing", 10, 9, UP, {}, 10, 9, N},
    // Flex
    {"flex L past", 14, 8, L, {}, 9, 8, G},
    {"flex R past", 14, 10, R, {}, 7, 10, G},
    {"flex R to arrow", 14, 9, R, {}, 14, 10, C},
    // Output
    {"output L past", 8, 8, L, {}, 13, 8, G},
    {"output R past", 8, 10, R, {}, 15, 10, G},
    {"output L to arrow", 8, 9, L, {}, 8, 8, C},
    // GPIO: the last Connections page returns to the menu
    {"gpio L past", 16, 24, L, {}, 7, 24, G},
    {"gpio R past returns to the menu", 16, 26, R, {}, 5, 26, G},
    {"gpio R to arrow", 16, 25, R, {}, 16, 26, C},
    {"gpio down nothing", 16, 25, DOWN, {}, 16, 25, N},
    // hardware status
    {"hw L past", 22, 3, L, {}, 5, 3, G},
    {"hw R past", 22, 5, R, {}, 23, 5, G},
    {"hw L to arrow", 22, 4, L, {}, 22, 3, C},
    // versions
    {"versions L past", 24, 0, L, {}, 5, 0, G},
    {"versions R past", 24, 2, R, {}, 35, 2, G},
    {"versions R to arrow", 24, 1, R, {}, 24, 2, C},
    // software update
    {"update L at 1", 36, 1, L, {}, 23, 1, G},
    {"update L at 0 nothing", 36, 0, L, {}, 36, 0, N},
    {"update L to arrow", 36, 2, L, {}, 36, 1, C},
    {"update R past", 36, 3, R, {}, 5, 3, G},
    {"update R to arrow", 36, 2, R, {}, 36, 3, C},
    {"update press unlocked", 36, 2, DOWN, with(true, false, false, true), 36, 2, GUI_ACT_HOLD_PRESS},
    {"update press locked", 36, 2, DOWN, with(false, false, false, true), 36, 2, GUI_ACT_OVERLAY},
    {"update release", 36, 2, UP, with(true, false, false, true), 36, 2, GUI_ACT_HOLD_RELEASE},
    {"update press without update", 36, 2, DOWN, with(true, false, false, false), 36, 2, N},
    {"update release without update", 36, 2, UP, with(true, false, false, false), 36, 2, N},
    // updating
    {"updating L", 38, 0, L, {}, 38, 0, N},
    {"updating down", 38, 0, DOWN, {}, 38, 0, N},
    // Dante
    {"dante L at left arrow", 47, 10, L, {}, 39, 10, G},
    {"dante L at 0", 47, 0, L, {}, 47, 0, N},
    {"dante L", 47, 11, L, {}, 47, 10, C},
    {"dante R at right arrow", 47, 12, R, {}, 55, 12, G},
    {"dante R at 9", 47, 9, R, {}, 47, 9, N},
    {"dante R above 12", 47, 13, R, {}, 47, 13, N},
    {"dante R in rows", 47, 3, R, {}, 47, 4, C},
    {"dante up at 9 leaves the rows", 47, 9, UP, {}, 47, 11, C},
    {"dante up at 10 enters rows", 47, 10, UP, {}, 47, 0, C},
    {"dante up at 12 enters rows", 47, 12, UP, {}, 47, 0, C},
    {"dante up in rows", 47, 4, UP, {}, 47, 4, N},
    // loaded settings
    {"loaded L at 1", 54, 1, L, {}, 39, 1, G},
    {"loaded L at 0", 54, 0, L, {}, 54, 0, N},
    {"loaded R at 3", 54, 3, R, {}, 55, 3, G},
    {"loaded R", 54, 2, R, {}, 54, 3, C},
    // default settings
    {"defaults L at 1 Dante ready", 56, 1, L, with(true, true, false, false), 46, 1, G},
    {"defaults L at 1 Dante not ready", 56, 1, L, with(true, false, false, false), 39, 1, G},
    {"defaults L at 0", 56, 0, L, {}, 56, 0, N},
    {"defaults R at 3", 56, 3, R, {}, 5, 3, G},
    {"defaults press unlocked", 56, 2, DOWN, unlocked(), 56, 2, GUI_ACT_HOLD_PRESS},
    {"defaults press locked", 56, 2, DOWN, locked(), 56, 2, GUI_ACT_OVERLAY},
    {"defaults release", 56, 2, UP, locked(), 56, 2, GUI_ACT_HOLD_RELEASE},
    // message
    {"message L redraws", 20, 0, L, {}, 20, 0, GUI_ACT_REDRAW},
    {"message down redraws", 20, 0, DOWN, {}, 20, 0, GUI_ACT_REDRAW},
    // network, static mode
    {"net R at right arrow, Dante ready", 40, 11, R, with(true, true, false, false), 46, 11, G},
    {"net R at right arrow, no Dante", 40, 11, R, with(true, false, false, false), 55, 11, G},
    {"net R at 8", 40, 8, R, {}, 40, 8, N},
    {"net R static steps rows", 40, 2, R, {}, 40, 3, C},
    {"net R 10 to 11", 40, 10, R, {}, 40, 11, C},
    {"net L at left arrow", 40, 9, L, {}, 5, 9, G},
    {"net L at 0", 40, 0, L, {}, 40, 0, N},
    {"net L static", 40, 5, L, {}, 40, 4, C},
    {"net L from no selection to arrow", 40, 10, L, {}, 40, 9, C},
    {"net up mode unlocked toggles", 40, 0, UP, unlocked(), 40, 0, GUI_ACT_TOGGLE_MODE},
    {"net up mode locked", 40, 0, UP, locked(), 40, 0, GUI_ACT_OVERLAY},
    {"net up address unlocked edits", 40, 3, UP, unlocked(), 42, 3, GUI_ACT_EDIT_START},
    {"net up address locked", 40, 5, UP, locked(), 40, 5, GUI_ACT_OVERLAY},
    {"net up MAC nothing", 40, 6, UP, unlocked(), 40, 6, N},
    {"net up apply unlocked", 40, 7, UP, unlocked(), 40, 7, GUI_ACT_APPLY},
    {"net up apply locked", 40, 7, UP, locked(), 40, 7, GUI_ACT_OVERLAY},
    {"net up leave rows", 40, 8, UP, {}, 40, 10, C},
    {"net up arrow enters rows", 40, 9, UP, {}, 40, 0, C},
    {"net up no selection enters rows", 40, 10, UP, {}, 40, 0, C},
    {"net up right arrow enters rows", 40, 11, UP, {}, 40, 0, C},
    {"net down nothing", 40, 3, DOWN, unlocked(), 40, 3, N},
    // network, DHCP skips the address rows
    {"dhcp R from mode jumps to apply", 40, 0, R, with(true, false, true, false), 40, 7, C},
    {"dhcp R from 5 jumps to apply", 40, 5, R, with(true, false, true, false), 40, 7, C},
    {"dhcp R from MAC row", 40, 6, R, with(true, false, true, false), 40, 7, C},
    {"dhcp R from apply", 40, 7, R, with(true, false, true, false), 40, 8, C},
    {"dhcp L from apply jumps to mode", 40, 7, L, with(true, false, true, false), 40, 0, C},
    {"dhcp L from 2 jumps to mode", 40, 2, L, with(true, false, true, false), 40, 0, C},
    {"dhcp L from 1", 40, 1, L, with(true, false, true, false), 40, 0, C},
    {"dhcp L from 8", 40, 8, L, with(true, false, true, false), 40, 7, C},
};

// Runs each row as an independent call on the given table, so no row depends on the one before it.
// N is deduced from the array, so added rows are picked up without a count to maintain. The checks
// are EXPECTs: a failing row is reported under its what text and the remaining rows still run.
template <size_t N> void expectRows(const GuiPageTable &table, const Case (&cases)[N]) {
    for (const Case &c : cases) {
        const GuiTransition t = GUI_transition(table, c.state, c.cursor, c.event, c.flags);
        SCOPED_TRACE(c.what);
        // Holds for rows with no action as well: a state that has a screen takes the event even
        // when nothing follows from it.
        EXPECT_TRUE(t.consumed);
        EXPECT_EQ(t.state, c.wantState);
        // A GOTO leaves the page, and the target has its own starting cursor, checked by the
        // InitialCursors tests. The wantCursor in GOTO rows merely repeats the starting cursor and
        // is not compared.
        if (c.wantAction != GUI_ACT_GOTO) {
            EXPECT_EQ(t.cursor, c.wantCursor);
        }
        EXPECT_EQ(t.action, c.wantAction);
    }
}

TEST(DialTable, EveryRow) {
    expectRows(GUI_pagesF(), kCases);
}

// Editing an address alternates between two states: in 42 turns choose the octet, in 43 they
// change its value, and a release switches between them. Position 4, one past the last octet, is
// where a release in 42 stores the address and returns to the network page in state 40.
TEST(DialTable, AddressEdit) {
    GuiDialFlags f = unlocked();
    // Row 3 of the network page is the one being edited; the store step must hand this number back
    // as its arg.
    f.editField = 3;
    // The meaning of arg depends on the action: the resulting octet position for GUI_ACT_OCTET,
    // the octet to change for GUI_ACT_OCTET_INC and GUI_ACT_OCTET_DEC, and the edited row for
    // GUI_ACT_EDIT_STORE.
    struct Step {
        int state;
        uint8_t octet, event;
        int wantState;
        GuiAction action;
        uint8_t arg;
    };
    // Selection stops at both ends instead of wrapping: R at 4 stays 4 and L at 0 stays 0. Octet
    // values do wrap, as the GUI_octetStep checks below show.
    const Step steps[] = {
        {42, 0, R, 42, GUI_ACT_OCTET, 1},       {42, 3, R, 42, GUI_ACT_OCTET, 4},
        {42, 4, R, 42, GUI_ACT_OCTET, 4},       {42, 0, L, 42, GUI_ACT_OCTET, 0},
        {42, 2, L, 42, GUI_ACT_OCTET, 1},       {42, 2, UP, 43, GUI_ACT_OCTET, 2},
        {42, 4, UP, 40, GUI_ACT_EDIT_STORE, 3}, {43, 1, R, 43, GUI_ACT_OCTET_INC, 1},
        {43, 1, L, 43, GUI_ACT_OCTET_DEC, 1},   {43, 1, UP, 42, GUI_ACT_OCTET, 1},
    };
    // The steps are not one continuous edit. Each sets its own state and octet, and no result is
    // carried into the next, so rows may be reordered or added freely.
    for (const Step &s : steps) {
        f.octet = s.octet;
        const GuiTransition t = GUI_transition(GUI_pagesF(), s.state, 3, s.event, f);
        SCOPED_TRACE(std::to_string(s.state) + " octet " + std::to_string(s.octet) + " event " +
                     std::to_string(s.event));
        EXPECT_EQ(t.state, s.wantState);
        EXPECT_EQ(t.action, s.action);
        EXPECT_EQ(t.arg, s.arg);
    }
    // Storing returns the cursor to the edited row.
    f.octet = 4;
    // The cursor passed in is 0 here, unlike the 3 used in the loop, so a result of 3 can only
    // come from editField.
    EXPECT_EQ(GUI_transition(GUI_pagesF(), 42, 0, UP, f).cursor, 3);
    // Octets wrap both ways.
    EXPECT_EQ(GUI_octetStep(255, 1), 0);
    EXPECT_EQ(GUI_octetStep(0, -1), 255);
    EXPECT_EQ(GUI_octetStep(17, 1), 18);
}

// On the F the Flex page lies between Input and Output. With flexAbsent set, the links from both
// sides must step over it: R from Input's right arrow goes to Output, and L from Output's left
// arrow goes to Input.
TEST(DialTable, FlexAbsentKeepsTheDialAlive) {
    GuiDialFlags f;
    f.flexAbsent = true;
    EXPECT_EQ(GUI_transition(GUI_pagesF(), 10, 10, R, f).state, GUI_OUTPUT);
    EXPECT_EQ(GUI_transition(GUI_pagesF(), 8, 8, L, f).state, GUI_INPUT);
    // The same two calls with the flag cleared lead to Flex again, which shows that the flag alone
    // made the difference.
    f.flexAbsent = false;
    EXPECT_EQ(GUI_transition(GUI_pagesF(), 10, 10, R, f).state, GUI_FLEX);
    EXPECT_EQ(GUI_transition(GUI_pagesF(), 8, 8, L, f).state, GUI_FLEX);
}

TEST(DialTable, StatesWithoutAScreenConsumeNothing) {
    // 3, 5 and 9 are entry states, which the dial cannot act on until the screen runs in the state
    // above; 41 and 44 border the address edit's 42 and 43, and 57 and 100 lie beyond the
    // default-settings page at 56.
    for (int state : {0, 3, 5, 9, 41, 44, 57, 100})
        EXPECT_FALSE(GUI_transition(GUI_pagesF(), state, 0, R, GuiDialFlags{}).consumed) << state;
}

TEST(DialTable, InitialCursors) {
    // Pages with arrows start between them, so a single turn in either direction reaches an arrow:
    // 9 on Input lies between 8 and 10. The menu starts at 1, so a release straight away opens
    // Connections. Update and default settings start at 2, the position where a press begins the
    // hold.
    const std::pair<int, uint8_t> expected[] = {{4, 0},  {6, 1},  {10, 9},  {14, 9},  {8, 9},  {16, 25}, {22, 4},
                                                {24, 1}, {36, 2}, {40, 10}, {47, 11}, {54, 2}, {56, 2}};
    for (const auto &[state, cursor] : expected)
        EXPECT_EQ(GUI_initialCursor(GUI_pagesF(), state), cursor) << state;
}

} // namespace

// ---- the Vorn U: its page links, from the model's dial table ----
namespace {

// Gives the pairs of rows that differ only in Dante readiness: R past the network page's right
// arrow enters 46 when ready and 55 when not, and L past the default settings' left arrow enters
// 46 or 39.
GuiDialFlags dante(bool ready) {
    GuiDialFlags f;
    f.unlocked = true;
    f.danteReady = ready;
    return f;
}

// Going right, the Connections pages form a loop of running states 6, 10, 12, 8, 16 and back to 6,
// and the left links retrace it. Input page 2 numbers its cursors 4, 5 and 6, not 8, 9 and 10 as
// on input page 1 and the output page, so its rows cannot be copied from theirs.
const Case kCasesU[] = {
    // main screen and menu: "Connections" opens input page 1
    {"main up opens the menu", 4, 0, UP, {}, 5, 0, G},
    {"main R 0 to 1", 4, 0, R, {}, 4, 1, C},
    {"main L 1 to 0", 4, 1, L, {}, 4, 0, C},
    {"menu R stops at 3", 6, 3, R, {}, 6, 3, GUI_ACT_MENU_TOUCH},
    {"menu L stops at 0", 6, 0, L, {}, 6, 0, GUI_ACT_MENU_TOUCH},
    {"menu up home", 6, 0, UP, {}, 3, 0, G},
    {"menu up Connections", 6, 1, UP, {}, 9, 1, G},
    {"menu up Device", 6, 2, UP, {}, 23, 2, G},
    {"menu up Settings", 6, 3, UP, {}, 39, 3, G},
    // input page 1: 8 / 9 / 10
    {"input1 L to the arrow", 10, 9, L, {}, 10, 8, C},
    {"input1 L past the arrow: menu", 10, 8, L, {}, 5, 8, G},
    {"input1 R to the arrow", 10, 9, R, {}, 10, 10, C},
    {"input1 R past the arrow: input page 2", 10, 10, R, {}, 11, 10, G},
    {"input1 release nothing", 10, 9, UP, {}, 10, 9, N},
    // input page 2: 4 / 5 / 6
    {"input2 L to the arrow", 12, 5, L, {}, 12, 4, C},
    {"input2 L past the arrow: input page 1", 12, 4, L, {}, 9, 4, G},
    {"input2 R to the arrow", 12, 5, R, {}, 12, 6, C},
    {"input2 R past the arrow: output page", 12, 6, R, {}, 7, 6, G},
    {"input2 release nothing", 12, 5, UP, {}, 12, 5, N},
    {"input2 push nothing", 12, 5, DOWN, {}, 12, 5, N},
    // output page: 8 / 9 / 10
    {"output L to the arrow", 8, 9, L, {}, 8, 8, C},
    {"output L past the arrow: input page 2", 8, 8, L, {}, 11, 8, G},
    {"output R to the arrow", 8, 9, R, {}, 8, 10, C},
    {"output R past the arrow: GPIO page", 8, 10, R, {}, 15, 10, G},
    // GPIO page: 24 / 25 / 26
    {"gpio L to the arrow", 16, 25, L, {}, 16, 24, C},
    {"gpio L past the arrow: output page", 16, 24, L, {}, 7, 24, G},
    {"gpio R to the arrow", 16, 25, R, {}, 16, 26, C},
    {"gpio R past the arrow: menu", 16, 26, R, {}, 5, 26, G},
    // the device pages
    {"hw L past", 22, 3, L, {}, 5, 3, G},
    {"hw R past", 22, 5, R, {}, 23, 5, G},
    {"versions L past", 24, 0, L, {}, 5, 0, G},
    {"versions R past", 24, 2, R, {}, 35, 2, G},
    {"update L past", 36, 1, L, {}, 23, 1, G},
    {"update R past", 36, 3, R, {}, 5, 3, G},
    {"loaded L past", 54, 1, L, {}, 39, 1, G},
    {"loaded R past", 54, 3, R, {}, 55, 3, G},
    {"defaults R past", 56, 3, R, {}, 5, 3, G},
    {"dante L past", 47, 10, L, {}, 39, 10, G},
    {"dante R past", 47, 12, R, {}, 55, 12, G},
    {"dante R stops at row 9", 47, 9, R, {}, 47, 9, N},
    // the Dante-ready rows
    {"network R past, Dante ready", 40, 11, R, dante(true), 46, 11, G},
    {"network R past, Dante not ready", 40, 11, R, dante(false), 55, 11, G},
    {"network L past", 40, 9, L, dante(true), 5, 9, G},
    {"defaults L past, Dante ready", 56, 1, L, dante(true), 46, 1, G},
    {"defaults L past, Dante not ready", 56, 1, L, dante(false), 39, 1, G},
};

TEST(DialTableU, EveryRow) {
    expectRows(GUI_pagesU(), kCasesU);
}

// The I/O board's flex flag only concerns a table with a Flex page.
TEST(DialTableU, TheFlexFlagChangesNoLink) {
    // The same flag, states and cursors send the F past its Flex page; here both links must still
    // lead to input page 2, which stands between the same two pages.
    GuiDialFlags f;
    f.flexAbsent = true;
    EXPECT_EQ(GUI_transition(GUI_pagesU(), 10, 10, R, f).state, GUI_INPUT2);
    EXPECT_EQ(GUI_transition(GUI_pagesU(), 8, 8, L, f).state, GUI_INPUT2);
}

// Each model's own pages: Flex only on the F, input page 2 only on the U.
TEST(DialTableU, PagesOfTheOtherModelTakeNoEvent) {
    // Adding 1 gives the running state, since an entry state would consume nothing on either
    // table. Cursors 10 and 6 are the right arrows of the two pages, where their own model's table
    // would follow a link, so the refusal comes from the table and not from an idle cursor.
    EXPECT_FALSE(GUI_transition(GUI_pagesU(), GUI_FLEX + 1, 10, R, GuiDialFlags{}).consumed);
    EXPECT_FALSE(GUI_transition(GUI_pagesF(), GUI_INPUT2 + 1, 6, R, GuiDialFlags{}).consumed);
}

TEST(DialTableU, InitialCursors) {
    // Differs from the F's list only in the page between Input and Output: state 12 starts at 5,
    // where the F has state 14 starting at 9.
    const std::pair<int, uint8_t> expected[] = {{4, 0},  {6, 1},  {8, 9},   {10, 9},  {12, 5}, {16, 25}, {22, 4},
                                                {24, 1}, {36, 2}, {40, 10}, {47, 11}, {54, 2}, {56, 2}};
    for (const auto &[state, cursor] : expected)
        EXPECT_EQ(GUI_initialCursor(GUI_pagesU(), state), cursor) << state;
}

// The pass visits the screens in this order; input page 2 stands where
// the Vorn F has its Flex page.
TEST(DialTableU, PassOrder) {
    // This is the order of the table's slots, not the order in which the dial reaches the pages:
    // Output and input page 2 come before Input here.
    const int expected[] = {GUI_MAIN,     GUI_MENU,    GUI_MESSAGE,  GUI_OUTPUT,   GUI_INPUT2,
                            GUI_INPUT,    GUI_GPIO,    GUI_HWSTATUS, GUI_VERSIONS, GUI_UPDATE,
                            GUI_UPDATING, GUI_NETWORK, GUI_DANTE,    GUI_LOADED,   GUI_DEFAULTS};
    const GuiPageTable &u = GUI_pagesU();
    // Has to be an ASSERT: the loop below runs to u.count while indexing expected, so a longer
    // table would read past the array's end.
    ASSERT_EQ(u.count, sizeof expected / sizeof expected[0]);
    for (uint8_t i = 0; i < u.count; ++i) {
        // The cast makes the failure text show the index as a number; a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(u.screens[i].enter, expected[i]) << int(i);
        EXPECT_NE(u.screens[i].page, nullptr) << int(i);
    }
    // Slot 4 is where expected has GUI_INPUT2, so the two tables hold their differing page at the
    // same index.
    EXPECT_EQ(GUI_pagesF().screens[4].enter, GUI_FLEX);
}

} // namespace
