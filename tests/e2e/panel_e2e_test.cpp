// The front panel as the device starts it: vorn-f-app brings the screens up
// on the simulated display; the dial, turned and pressed through vorn-sim,
// walks from the main screen to the menu and the Input page. Each step is
// kept as a PNG under the test's root.
#include "comm_system.hpp"
#include "panel_support.hpp"

#include <gui/style.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::waitUntil;

class Panel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sys.start()) << appLog(); }
    std::string appLog() const { return sys.appLog(); }
    std::string pixel(int x, int y) const { return panel.pixel(x, y); }
    bool showsPixel(int x, int y, uint16_t colour) const { return panel.showsPixel(x, y, colour); }
    void dial(const std::string &action) { panel.dial(action); }
    void shot(const std::string &name) { EXPECT_NE(panel.shot(name), ""); }

    commtest::CommSystem sys{{.device = true, .communication = false}};
    fs::path root = sys.root();
    e2e::FrontPanel panel{[this](const std::string &line) { return sys.simControl(line); }, root};
};

TEST_F(Panel, TheDialWalksFromTheMainScreenToTheInputPage) {
    // Main screen: its separator, the panel under the title, nothing amber.
    ASSERT_TRUE(showsPixel(33, 161, GUI_COLOUR_SEPARATOR));
    EXPECT_EQ(pixel(200, 200), guitest::lcdColourText(GUI_COLOUR_PANEL));
    EXPECT_NE(pixel(20, 92), guitest::lcdColourText(GUI_COLOUR_AMBER));
    shot("1-main");
    // vorn-sim keeps the display under the root as well.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(root / "panel.png"); }, 60s));

    dial("press");
    dial("release");
    ASSERT_TRUE(showsPixel(20, 92, GUI_COLOUR_AMBER)); // the menu with Connections selected
    shot("2-menu");

    dial("right");
    ASSERT_TRUE(showsPixel(20, 150, GUI_COLOUR_AMBER)); // Device
    EXPECT_EQ(pixel(20, 92), guitest::lcdColourText(GUI_COLOUR_PANEL));
    shot("3-menu-device");

    dial("left");
    ASSERT_TRUE(showsPixel(20, 92, GUI_COLOUR_AMBER));
    dial("press");
    dial("release");
    // The Input page: its first page dot lit, nothing amber in the rows.
    ASSERT_TRUE(showsPixel(162, 51, GUI_COLOUR_LIGHT));
    shot("4-input");

    dial("left"); // the left arrow turns amber
    ASSERT_TRUE(showsPixel(33, 31, GUI_COLOUR_AMBER));
    // The third dot stays dark. The dots after the first are drawn after it:
    // by the time the next dial action shows, the page's drawing is done.
    EXPECT_NE(pixel(214, 51), guitest::lcdColourText(GUI_COLOUR_LIGHT));
    shot("5-input-left-arrow");
    dial("left"); // past it: back to the menu
    ASSERT_TRUE(showsPixel(20, 92, GUI_COLOUR_AMBER));
    shot("6-menu");
    const std::string log = appLog();
    EXPECT_EQ(log.find("Timeout waiting for thread"), std::string::npos) << log;
}

} // namespace
