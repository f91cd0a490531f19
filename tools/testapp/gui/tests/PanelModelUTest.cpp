// The model-U panel on a simulated model-U board (type-2 I/O board): its
// pages against reviewed images, the Connections carousel by dial injection,
// the GPIO page's GPIs and GPOs, the display font after start-up.
#include "PanelFixture.hpp"

#include "gui/testing/GoldenImage.hpp"
#include "src/tgui_common.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_store.hpp"
#include "testgui/tgui_icons.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tguitest::Panel;
const char *const kGolden = "tools/testapp/gui/tests/golden";

static_assert(TPROP_MODEL_IS_U, "this test runs against the model-U build of the panel");

class ModelUPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel.up) << "the front panel did not come up on vorn-sim; its last log lines:\n"
                              << panel.sim.logTail();
        panel.start();
    }
    void TearDown() override { Panel::stopPages(); }

    void expectShown(const std::string &name) { EXPECT_TRUE(guitest::displayMatches(panel.sim, kGolden, name)); }
    void turn(const char *direction, int times) {
        for (int i = 0; i < times; ++i)
            panel.dial(direction);
    }
    void openConnections() {
        panel.press();
        panel.press();
        ASSERT_EQ(Panel::state(), TGUI_INPUT);
    }
    // The display shows picture at (x, y): checked at the first pixel where it
    // differs from other.
    void expectPicture(int x, int y, const char *picture, const char *other) {
        const GuiPicture *a = tgui_picture(picture), *b = tgui_picture(other);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const int n = a->width * a->height;
        int i = 0;
        while (i < n && a->pixels[i] == b->pixels[i])
            ++i;
        ASSERT_LT(i, n) << picture << " and " << other << " look alike";
        EXPECT_EQ(panel.pixel(x + i % a->width, y + i / a->width), guitest::lcdColourText(a->pixels[i]))
            << "expected " << picture << " at " << x << "," << y;
    }

    Panel &panel = Panel::get();
};

TEST_F(ModelUPanelTest, FrontInitLeavesArial16) {
    EXPECT_EQ(panel.fontAfterInit, &TFTLCD_FontArial16);
}

// menu <- Input 1-8 <-> Input 9-12 <-> Output <-> GPIO -> menu, each page as
// reviewed; the home page has a row of inputs 9-12 and no Flex label.
TEST_F(ModelUPanelTest, TheDialWalksTheConnectionsCarousel) {
    ASSERT_TRUE(panel.levels) << "the DSP window is not mapped on vorn-sim";
    // Input 1 clips, input 10 and 12 carry signal, output 5 a low signal.
    ASSERT_TRUE(panel.setLevel(false, 0, 1200));
    ASSERT_TRUE(panel.setLevel(false, 9, -300));
    ASSERT_TRUE(panel.setLevel(false, 11, 1500));
    ASSERT_TRUE(panel.setLevel(true, 4, -5000));
    panel.stepPage(100);
    EXPECT_EQ(Panel::state(), TGUI_HOME);
    expectShown("u_home");
    // No label on the second row: its label area is bare panel.
    const std::string panelFill = guitest::lcdColourText(tgui::kPanelFill);
    for (int y = 141; y < 154; y += 3)
        for (int x = 37; x < 87; x += 3)
            ASSERT_EQ(panel.pixel(x, y), panelFill) << x << "," << y;
    // Inputs 10 and 12 on the second row; nothing right of input 12.
    expectPicture(136 + 30, 141, "lvl12_signal", "lvl12_none");
    expectPicture(136 + 90, 141, "lvl12_clip", "lvl12_none");
    EXPECT_EQ(panel.pixel(136 + 120 + 5, 141 + 5), panelFill);

    openConnections();
    expectShown("u_input");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_INPUT_HIGH);
    expectShown("u_input_9_12");
    turn("left", 2);
    EXPECT_EQ(Panel::state(), TGUI_INPUT) << "left arrow of inputs 9-12 returns to inputs 1-8";
    turn("right", 2);
    ASSERT_EQ(Panel::state(), TGUI_INPUT_HIGH);
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_OUTPUT);
    expectShown("u_output");
    turn("left", 2);
    EXPECT_EQ(Panel::state(), TGUI_INPUT_HIGH) << "Output's left end leads to inputs 9-12";
    turn("right", 4);
    EXPECT_EQ(Panel::state(), TGUI_GPIO);
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    for (int k : {0, 9, 11})
        panel.setLevel(false, k, -8500);
    panel.setLevel(true, 4, -8500);
}

// Inputs 9-12: level classes from their own words, labels from line-input
// objects 8-11.
TEST_F(ModelUPanelTest, InputsNineToTwelvePage) {
    ASSERT_TRUE(panel.levels) << "the DSP window is not mapped on vorn-sim";
    openConnections();
    turn("right", 2);
    ASSERT_EQ(Panel::state(), TGUI_INPUT_HIGH);
    for (int k = 0; k < 4; ++k)
        expectPicture(31 + 44 * k, 106, "in_none", "in_signal");
    ASSERT_TRUE(panel.setLevel(false, 10, 1000)); // input 11
    panel.stepPage(100);
    expectPicture(31 + 44 * 2, 106, "in_clip", "in_none");
    expectPicture(31 + 44 * 1, 106, "in_none", "in_signal");
    ASSERT_TRUE(panel.setLevel(false, 10, -8500));
    panel.stepPage(100);
    expectPicture(31 + 44 * 2, 106, "in_none", "in_clip");
}

// GPIO page: icons 1-12 are the GPIs (state byte of GPI_VALUE), 13-24 the
// GPOs (the stored ENABLE at 0x09970000 + n).
TEST_F(ModelUPanelTest, GpioPageShowsGpisAndGpoEnables) {
    tprop_store_t &store = tprop_settings.store;
    uint8_t *enable = nullptr;
    ASSERT_EQ(tprop_enablePtr(0x09970003u, &store, &enable), 0u);
    ASSERT_NE(enable, nullptr);
    const uint8_t savedEnable = *enable;
    const uint8_t savedGpi = store.gpi[1].gpiValue.f1;
    *enable = 0;
    store.gpi[1].gpiValue.f1 = 0;
    openConnections();
    turn("right", 6);
    ASSERT_EQ(Panel::state(), TGUI_GPIO);
    auto iconX = [](int i) { return 22 + 30 * (i % 12); };
    auto iconY = [](int i) { return i < 12 ? 86 : 126; };
    expectPicture(iconX(1), iconY(1), "gpi_idle", "gpi_active");
    expectPicture(iconX(15), iconY(15), "gpo_off", "gpo_on");

    store.gpi[1].gpiValue.f1 = 1;
    *enable = 1;
    panel.stepPage(100);
    expectPicture(iconX(1), iconY(1), "gpi_active", "gpi_idle");
    expectPicture(iconX(15), iconY(15), "gpo_on", "gpo_off");
    expectPicture(iconX(14), iconY(14), "gpo_off", "gpo_on"); // GPO 3 untouched
    expectShown("u_gpio");

    // A GPI_VALUE state byte other than 1 is idle.
    store.gpi[1].gpiValue.f1 = 2;
    panel.stepPage(100);
    expectPicture(iconX(1), iconY(1), "gpi_idle", "gpi_active");
    *enable = savedEnable;
    store.gpi[1].gpiValue.f1 = savedGpi;
}

} // namespace
