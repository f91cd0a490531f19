// What the status pages make of the DSP's level words and the settings
// image: classes at their edges, input labels, the flex direction rule.
#include "src/tgui_levels.hpp"

#include "testapp/tapp_context.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_store.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Levels, ClassEdges) {
    // Each threshold is tested on both sides, and the integer extremes show that values far
    // outside the range still get a class.
    const struct {
        int32_t level;
        int cls;
    } rows[] = {{1000, 3},  {999, 2},   {0, 2},         {-1, 1},       {-6000, 1},
                {-6001, 0}, {-8500, 0}, {INT32_MIN, 0}, {INT32_MAX, 3}};
    for (const auto &r : rows)
        EXPECT_EQ(tgui::levelClass(r.level), r.cls) << r.level;
}

TEST(Levels, LevelOffsets) {
    EXPECT_EQ(tgui::lineInputLevel(7), 252u + 24 * 7);
    EXPECT_EQ(tgui::flexInputLevel(0), 444u);
    EXPECT_EQ(tgui::outputLevel(7), 2368u + 28);
    EXPECT_EQ(tgui::flexOutputLevel(1), 2404u);
    // Relies on no DSP window being mapped when this test runs.
    EXPECT_EQ(tgui::readLevel(252), -8500) << "no window: the floor";
}

TEST(Levels, InputLabels) {
    tprop_input_t &in = tprop_settings.store.inputLine[2];
    // The settings image is global, so the line input is put back after the rows have changed it.
    const tprop_input_t saved = in;
    const struct {
        uint8_t phantom;
        int16_t gain;
        const char *label;
    } rows[] = {{1, 0, " P "}, {1, 3400, " P "}, {0, 3400, " M "}, {0, 3399, " L "}, {0, -1000, " L "}};
    for (const auto &r : rows) {
        in.phantom = r.phantom;
        in.gain = r.gain;
        EXPECT_STREQ(tgui::inputLabel(2), r.label) << int(r.phantom) << " " << r.gain;
    }
    in = saved;
    tprop_settings.store.inputFlex[1].phantom = 1;
    EXPECT_STREQ(tgui::inputLabel(9), " P ");
    tprop_settings.store.inputFlex[1].phantom = 0;
}

TEST(Levels, FlexDirection) {
    uint8_t *in = nullptr, *out = nullptr;
    // The pointers lead into the live settings, so writing through them changes what flexIsOutput
    // reads for channel 3.
    ASSERT_EQ(tprop_enablePtr(0x47020003, &tprop_settings.store, &in), 0u);
    ASSERT_EQ(tprop_enablePtr(0x67020003, &tprop_settings.store, &out), 0u);
    const uint8_t savedIn = *in, savedOut = *out;
    tapp_context().ioBoardType = 1;
    const struct {
        uint8_t in, out;
        bool output;
    } rows[] = {{0, 1, true}, {1, 0, false}, {1, 1, false}, {0, 0, false}};
    for (const auto &r : rows) {
        *in = r.in;
        *out = r.out;
        // The last direction passed in is the opposite of the expected one, so merely handing it
        // back would fail.
        EXPECT_EQ(tgui::flexIsOutput(3, !r.output), r.output) << int(r.in) << " " << int(r.out);
    }
    // A type-2 board reads nothing: the last direction stays.
    tapp_context().ioBoardType = 2;
    *in = 0;
    *out = 1;
    // The flags now describe an output, yet false must come back, which shows that they are not
    // consulted.
    EXPECT_FALSE(tgui::flexIsOutput(3, false));
    EXPECT_TRUE(tgui::flexIsOutput(3, true));
    tapp_context().ioBoardType = 1;
    *in = savedIn;
    *out = savedOut;
}

} // namespace
