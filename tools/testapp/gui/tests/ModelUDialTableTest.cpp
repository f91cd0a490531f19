// The model-U build's dial table row by row (menu <- Input 1-8 <-> Input
// 9-12 <-> Output <-> GPIO -> menu, no Flex page on any board) and what its
// status pages read for inputs 9 to 12.
#include "DialRows.hpp"

#include "src/tgui_levels.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_store.hpp"

namespace {

using namespace dialtest;

static_assert(TPROP_MODEL_IS_U, "this test runs against the model-U build of the panel");

TEST(ModelUDialTable, ConnectionsCarousel) {
    const Row rows[] = {
        // the menu's Connections item opens Input 1-8
        {6, 1, P, A::Goto, 9},
        // Input 1-8: 8..10
        {10, 8, L, A::Goto, 5},
        {10, 9, L, A::Cursor, 8},
        {10, 9, R, A::Cursor, 10},
        {10, 10, R, A::Goto, 11},
        {10, 9, P, A::None, 0},
        // Input 9-12: 4..6
        {12, 4, L, A::Goto, 9},
        {12, 5, L, A::Cursor, 4},
        {12, 5, R, A::Cursor, 6},
        {12, 6, L, A::Cursor, 5},
        {12, 6, R, A::Goto, 7},
        {12, 5, P, A::None, 0},
        {12, 5, D, A::None, 0},
        // Output: 8..10, its left end leads to Input 9-12
        {8, 8, L, A::Goto, 11},
        {8, 9, L, A::Cursor, 8},
        {8, 10, R, A::Goto, 15},
        // GPIO: 24..26
        {16, 24, L, A::Goto, 7},
        {16, 26, R, A::Goto, 5},
        {16, 25, R, A::Cursor, 26},
        // no Flex page; enter states take nothing
        {14, 10, R, A::None, 0},
        {14, 8, L, A::None, 0},
        {13, 9, R, A::None, 0},
        {11, 5, R, A::None, 0},
        // the Device and Settings carousels as on model F
        {20, 2, R, A::Goto, 28},
        {42, 1, L, A::Goto, 32},
    };
    // The model-U board has an I/O board of type 2: the same table either way.
    for (bool type2 : {false, true}) {
        SCOPED_TRACE(type2 ? "type-2 context" : "type-1 context");
        TguiDialContext c;
        c.ioBoardType2 = type2;
        for (const Row &r : rows)
            expectRow(r, c);
    }
}

TEST(ModelULevels, InputsNineToTwelve) {
    const struct {
        int input; // 0-based
        uint32_t offset;
    } rows[] = {{0, 252}, {7, 252 + 24 * 7}, {8, 444}, {9, 468}, {11, 444 + 24 * 3}};
    for (const auto &r : rows)
        EXPECT_EQ(tgui::lineInputLevel(r.input), r.offset) << "input " << r.input + 1;

    // Labels of inputs 9-12 come from line-input objects 8-11.
    tprop_input_t &in = tprop_settings.store.inputLine[11];
    const tprop_input_t saved = in;
    in.phantom = 0;
    in.gain = 3400;
    EXPECT_STREQ(tgui::inputLabel(11), " M ");
    in.phantom = 1;
    EXPECT_STREQ(tgui::inputLabel(11), " P ");
    in = saved;
}

} // namespace
