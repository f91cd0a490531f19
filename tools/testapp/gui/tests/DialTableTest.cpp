// The dial table row by row: each row is worked out from the page-state
// table and the navigation rules, not from the code.
#include "DialRows.hpp"

namespace {

using namespace dialtest;

TEST(DialTable, PagesOfATypeOneBoard) {
    const Row rows[] = {
        // home: 0..1, press opens the menu
        {4, 1, L, A::Cursor, 0},
        {4, 0, L, A::Cursor, 0},
        {4, 0, R, A::Cursor, 1},
        {4, 1, R, A::Cursor, 1},
        {4, 0, P, A::Goto, 5},
        {4, 0, D, A::None, 0},
        // menu: 0..3, press follows the item
        {6, 1, L, A::Cursor, 0},
        {6, 0, L, A::Cursor, 0},
        {6, 2, R, A::Cursor, 3},
        {6, 3, R, A::Cursor, 3},
        {6, 0, P, A::Goto, 3},
        {6, 1, P, A::Goto, 9},
        {6, 2, P, A::Goto, 19},
        {6, 3, P, A::Goto, 32},
        // the Connections carousel
        {10, 8, L, A::Goto, 5},
        {10, 9, L, A::Cursor, 8},
        {10, 9, R, A::Cursor, 10},
        {10, 10, R, A::Goto, 13},
        {10, 9, P, A::None, 0},
        {14, 8, L, A::Goto, 9},
        {14, 10, R, A::Goto, 7},
        {14, 10, L, A::Cursor, 9},
        {8, 8, L, A::Goto, 13},
        {8, 10, R, A::Goto, 15},
        {8, 9, R, A::Cursor, 10},
        {16, 24, L, A::Goto, 7},
        {16, 26, R, A::Goto, 5},
        {16, 25, L, A::Cursor, 24},
        {16, 25, P, A::None, 0},
        // the Device and Settings carousels
        {20, 0, L, A::Goto, 5},
        {20, 2, R, A::Goto, 28},
        {20, 1, R, A::Cursor, 2},
        {29, 1, L, A::Goto, 19},
        {29, 3, R, A::Goto, 5},
        {29, 2, D, A::HoldPress, 0},
        {29, 1, P, A::HoldRelease, 0},
        {42, 1, L, A::Goto, 32},
        {42, 3, R, A::Goto, 5},
        {42, 2, L, A::Cursor, 1},
        {42, 3, D, A::HoldPress, 0},
        {42, 2, P, A::HoldRelease, 0},
        // Updating, enter states and states no page shows take nothing
        {31, 0, L, A::None, 0},
        {31, 0, P, A::None, 0},
        {9, 9, R, A::None, 0},
        {13, 9, R, A::None, 0},
        {0, 0, R, A::None, 0},
        {99, 0, P, A::None, 0},
    };
    for (const Row &r : rows)
        expectRow(r, TguiDialContext{});
}

// On a type-2 board (no Flex page) Input's right end leads to Output and
// Output's left end to Input; the Flex page takes nothing.
TEST(DialTable, TypeTwoBoardSkipsTheFlexPage) {
    const Row rows[] = {
        {10, 10, R, A::Goto, 7}, {8, 8, L, A::Goto, 9},   {10, 8, L, A::Goto, 5},
        {8, 10, R, A::Goto, 15}, {14, 10, R, A::None, 0}, {14, 8, L, A::None, 0},
    };
    TguiDialContext c;
    c.ioBoardType2 = true;
    for (const Row &r : rows)
        expectRow(r, c);
}

TEST(DialTable, UpdatePageWithoutAnOfferHasNoHold) {
    TguiDialContext c;
    c.holdAllowed = false;
    expectRow({29, 2, D, A::None, 0}, c);
    expectRow({29, 2, P, A::None, 0}, c);
    expectRow({42, 2, D, A::HoldPress, 0}, c); // Default Settings always holds
}

TEST(DialTable, NetworkForm) {
    const Row rows[] = {
        // right: 10 leaves, 7 stays, otherwise one on
        {33, 10, R, A::Goto, 41},
        {33, 7, R, A::None, 0},
        {33, 9, R, A::Cursor, 10},
        {33, 8, R, A::Cursor, 9},
        {33, 0, R, A::Cursor, 1},
        {33, 6, R, A::Cursor, 7},
        // left: 8 leaves, 0 stays, otherwise one back
        {33, 8, L, A::Goto, 5},
        {33, 0, L, A::None, 0},
        {33, 10, L, A::Cursor, 9},
        {33, 9, L, A::Cursor, 8},
        {33, 6, L, A::Cursor, 5},
        // presses
        {33, 0, P, A::DhcpToggle, 0},
        {33, 1, P, A::EditRow, 35},
        {33, 5, P, A::EditRow, 35},
        {33, 6, P, A::Apply, 0},
        {33, 7, P, A::Cursor, 9},
        {33, 8, P, A::Cursor, 0},
        {33, 9, P, A::Cursor, 0},
        {33, 10, P, A::Cursor, 0},
        // octet select: 0..4 ("OK")
        {35, 0, R, A::OctetCursor, 1},
        {35, 4, R, A::OctetCursor, 4},
        {35, 0, L, A::OctetCursor, 0},
        {35, 2, P, A::OctetEdit, 36},
        {35, 4, P, A::OctetOk, 33},
        // octet edit
        {36, 0, P, A::OctetBack, 35},
    };
    for (const Row &r : rows)
        expectRow(r, TguiDialContext{});
    EXPECT_EQ(tgui_dialOutcome(36, 1, R, {}).delta, 1);
    EXPECT_EQ(tgui_dialOutcome(36, 1, L, {}).delta, -1);
}

TEST(DialTable, NetworkWithDhcpSkipsTheAddresses) {
    TguiDialContext c;
    c.dhcp = true;
    const Row rows[] = {
        {33, 0, R, A::Cursor, 6}, {33, 4, R, A::Cursor, 6}, {33, 5, R, A::Cursor, 6}, {33, 6, R, A::Cursor, 7},
        {33, 6, L, A::Cursor, 0}, {33, 2, L, A::Cursor, 0}, {33, 1, L, A::Cursor, 0}, {33, 7, L, A::Cursor, 6},
    };
    for (const Row &r : rows)
        expectRow(r, c);
}

} // namespace
