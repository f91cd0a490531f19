// The Vorn U's front panel as the device starts it: vorn-u-app brings its
// own screens up on the simulated display. The dial, turned and pressed
// through vorn-sim, walks the main screen, the menu, both input pages, the
// output page and the GPIO page; a contact closed on the I/O board and a
// GPO switched by a client show on the GPIO page; the menu left alone goes
// back to the main screen; a default-settings hold while locked asks for
// the pincode. Each page is kept as a PNG under the test's root.
#include "comm_system.hpp"
#include "panel_support.hpp"

#include <gui/pictures.hpp>
#include <gui/style.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::waitUntil;
using guitest::lcdColourText;

// Pixel (px, py) of a picture as the display shows it.
std::string pictureColour(const char *name, int px, int py) {
    const GuiPicture *p = GUI_picture(name);
    return p != nullptr ? lcdColourText(p->pixels[py * p->width + px]) : "no picture";
}

// Whether the display shows one of the input meter's pictures (none,
// signal, clip) with its top left corner at (x, y): sampled at the first
// point where none of the three shows the panel's colour.
template <typename Pixel> bool showsMeterAt(const Pixel &pixel, int x, int y) {
    const char *names[] = {"in_none", "in_signal", "in_clip"};
    const GuiPicture *none = GUI_picture(names[0]);
    if (none == nullptr)
        return false;
    for (int py = 0; py < none->height; ++py)
        for (int px = 0; px < none->width; ++px) {
            bool apart = true;
            for (const char *name : names)
                apart = apart && pictureColour(name, px, py) != lcdColourText(GUI_COLOUR_PANEL);
            if (!apart)
                continue;
            const std::string shown = pixel(x + px, y + py);
            for (const char *name : names)
                if (shown == pictureColour(name, px, py))
                    return true;
            return false;
        }
    return false;
}

// Where the GPIO page's indicators are sampled: on GPI 1's icon (22,86) and
// GPO 1's, indicator 13 (22,126), at a point where the two icons of each
// differ and neither shows the panel's colour, so that a page not drawn yet
// never reads as either. GPI: the icon's lowest outline row.
constexpr int kGpiPx = 12, kGpiPy = 37;
constexpr int kGpiX = 22 + kGpiPx, kGpiY = 86 + kGpiPy;
constexpr int kGpoX = 22 + 1, kGpoY = 126 + 1;

class PanelU : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sys.start()) << appLog();
        // The panel shows a screen: the title bar is up.
        ASSERT_TRUE(panel.showsPixel(200, 10, GUI_COLOUR_TITLE, 120s)) << appLog();
    }
    std::string appLog() const {
        const std::string log = sys.appLog();
        return "--- vorn-u-app\n" + (log.size() <= 4000 ? log : log.substr(log.size() - 4000));
    }
    std::string pixel(int x, int y) const { return panel.pixel(x, y); }
    bool showsPixel(int x, int y, uint16_t colour, std::chrono::milliseconds limit = 10s) const {
        return panel.showsPixel(x, y, colour, limit);
    }
    bool showsText(int x, int y, const std::string &colour, std::chrono::milliseconds limit = 10s) const {
        return waitUntil([&] { return pixel(x, y) == colour; }, limit);
    }
    void dial(const std::string &action) { panel.dial(action); }
    void shot(const std::string &name) { EXPECT_NE(panel.shot(name), ""); }
    // The lit page dot (1..4), or 0.
    int litDot() const {
        for (int dot = 1; dot <= 4; ++dot)
            if (pixel(160 + 26 * (dot - 1) + 3, 52) == lcdColourText(GUI_COLOUR_LIGHT))
                return dot;
        return 0;
    }
    bool showsDot(int dot) const {
        return waitUntil([&] { return litDot() == dot; }, 10s);
    }
    // The main screen: its one separator at (33,161) 327x2 and no menu row
    // selected.
    bool onMainScreen(std::chrono::milliseconds limit = 10s) const {
        return waitUntil(
            [&] {
                return pixel(33, 161) == lcdColourText(GUI_COLOUR_SEPARATOR) &&
                       pixel(359, 162) == lcdColourText(GUI_COLOUR_SEPARATOR) &&
                       pixel(20, 92) != lcdColourText(GUI_COLOUR_AMBER);
            },
            limit);
    }
    bool onMenu(std::chrono::milliseconds limit = 10s) const { return showsPixel(20, 92, GUI_COLOUR_AMBER, limit); }
    // Past the right arrow of a Connections page: the arrow first, then the next page.
    void forward() {
        dial("right");
        dial("right");
    }

    commtest::CommSystem sys{{.device = true, .model = commtest::CommSystem::Options::Model::U}};
    fs::path root = sys.root();
    e2e::FrontPanel panel{[this](const std::string &line) { return sys.simControl(line); }, root};
};

TEST_F(PanelU, TheDialWalksTheModelUPagesAndTheGpioPageFollowsTheBoard) {
    ASSERT_NE(pictureColour("gpi_active", kGpiPx, kGpiPy), pictureColour("gpi_inactive", kGpiPx, kGpiPy));
    for (const char *icon : {"gpi_active", "gpi_inactive"})
        ASSERT_NE(pictureColour(icon, kGpiPx, kGpiPy), lcdColourText(GUI_COLOUR_PANEL)) << icon;
    for (const char *icon : {"gpo_on", "gpo_off"})
        ASSERT_NE(pictureColour(icon, 1, 1), lcdColourText(GUI_COLOUR_PANEL)) << icon;
    ASSERT_NE(pictureColour("gpo_on", 1, 1), pictureColour("gpo_off", 1, 1));
    ASSERT_EQ(sys.simControl("io set inputs 0"), "ok");

    ASSERT_TRUE(onMainScreen()) << appLog();
    // Inputs 9 to 12 stand in their own row at y 141, no longer on the panel.
    auto at = [this](int x, int y) { return pixel(x, y); };
    // The meters are drawn after the page's frame: each is waited for.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(waitUntil([&] { return showsMeterAt(at, 136 + 30 * i, 141); }, 10s)) << "input " << 9 + i;
    EXPECT_FALSE(showsMeterAt(at, 136 + 30 * 4, 141)) << "nothing past input 12";
    shot("u-1-main");

    dial("press");
    dial("release");
    ASSERT_TRUE(onMenu()) << "the menu with Connections selected";
    shot("u-2-menu");

    dial("press");
    dial("release");
    ASSERT_TRUE(showsDot(1)) << "input page 1";
    shot("u-3-input1");

    forward();
    ASSERT_TRUE(showsDot(2)) << "input page 2";
    // Inputs 9 to 12 at x = 31 + 44 i (the picture centred in 29).
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(waitUntil([&] { return showsMeterAt(at, 31 + 44 * i + 4, 106); }, 10s)) << "input " << 9 + i;
    shot("u-4-input2");

    forward();
    ASSERT_TRUE(showsDot(3)) << "output page";
    shot("u-5-output");

    forward();
    // The GPIO page (its own frame): GPI 1 open, GPO 1 off.
    ASSERT_TRUE(showsText(kGpiX, kGpiY, pictureColour("gpi_inactive", kGpiPx, kGpiPy))) << "GPI 1 open";
    EXPECT_TRUE(showsText(kGpoX, kGpoY, pictureColour("gpo_off", 1, 1))) << "GPO 1 off";
    shot("u-6-gpio");

    // A contact closed on input 1 of the I/O board: GPI 1 active.
    ASSERT_EQ(sys.simControl("io set inputs 1"), "ok");
    EXPECT_TRUE(showsText(kGpiX, kGpiY, pictureColour("gpi_active", kGpiPx, kGpiPy))) << "GPI 1 closed";
    shot("u-7-gpio-gpi1");

    // A client switches GPO 1 on: indicator 13 on.
    const std::string set = e2e::cmdtoolSend(
        {"--level", "49", "--replies", "1", "--wait", "60000", "VORN_U>1", "0x09970000", "GPO_ENABLE", "1:u8=1"});
    ASSERT_NE(set.find("SET_ACK"), std::string::npos) << set;
    EXPECT_TRUE(showsText(kGpoX, kGpoY, pictureColour("gpo_on", 1, 1))) << "GPO 1 on";
    // The indicators after the one that changed are drawn after it: once the
    // next change shows, the drawing of the one before is done.
    EXPECT_EQ(pixel(52 + kGpiPx, kGpiY), pictureColour("gpi_inactive", kGpiPx, kGpiPy)) << "GPI 2 stays open";
    shot("u-8-gpio-gpo1");
    ASSERT_EQ(sys.simControl("io set inputs 0"), "ok");
    EXPECT_TRUE(showsText(kGpiX, kGpiY, pictureColour("gpi_inactive", kGpiPx, kGpiPy))) << "GPI 1 open again";
    EXPECT_EQ(pixel(52 + 1, kGpoY), pictureColour("gpo_off", 1, 1)) << "GPO 2 stays off";

    // The reviewed page: GPIs 1, 4, 7 and 10 closed, GPOs 2, 6 and 10 on.
    ASSERT_EQ(sys.simControl("io set inputs " + std::to_string(1 << 0 | 1 << 3 | 1 << 6 | 1 << 9)), "ok");
    for (const auto &[gpo, on] : {std::pair{0, 0}, {1, 1}, {5, 1}, {9, 1}}) {
        const std::string ack = e2e::cmdtoolSend({"--level", "49", "--replies", "1", "--wait", "60000", "VORN_U>1",
                                                  "0x0997000" + std::string(1, "0123456789AB"[gpo]), "GPO_ENABLE",
                                                  "1:u8=" + std::to_string(on)});
        ASSERT_NE(ack.find("SET_ACK"), std::string::npos) << ack;
    }
    const std::string golden = "firmware/modules/gui/tests/golden/u-gpio.png";
    waitUntil([&] { return bool(panel.shows(golden)); }, 10s);
    EXPECT_TRUE(panel.shows(golden));

    // Past the GPIO page's right arrow: the menu.
    forward();
    ASSERT_TRUE(onMenu());
    const std::string log = sys.appLog();
    EXPECT_EQ(log.find("error prop_getGpoEnable"), std::string::npos) << appLog();
    EXPECT_NE(log.find("start thr_input2_screen"), std::string::npos) << appLog();
    EXPECT_NE(log.find("stop thr_input2_screen"), std::string::npos) << appLog();
    EXPECT_EQ(log.find("Timeout waiting for thread"), std::string::npos) << appLog();
}

TEST_F(PanelU, TheMenuLeftAloneReturnsToTheMainScreen) {
    ASSERT_TRUE(onMainScreen()) << appLog();
    // 100 ticks of 100 ms from the menu's entry, which comes after the
    // press: every look at the screen that ends within 7 s of the press
    // still finds the menu (a loaded machine only delays the ticks), and the
    // main screen comes back no sooner than that.
    const auto pressed = std::chrono::steady_clock::now();
    dial("press");
    dial("release");
    ASSERT_TRUE(onMenu());
    for (;;) {
        const std::string seen = pixel(20, 92);
        if (std::chrono::steady_clock::now() - pressed >= 7s)
            break;
        EXPECT_EQ(seen, lcdColourText(GUI_COLOUR_AMBER)) << "left the menu early";
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(onMainScreen(30s)) << appLog();
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 9s);
}

TEST_F(PanelU, ALockedDefaultSettingsHoldOpensThePincodeOverlay) {
    dial("press");
    dial("release");
    ASSERT_TRUE(onMenu());
    // Settings (the network page), then past its right arrow: the Dante page
    // when the module is ready, else the default-settings page (dot 4).
    dial("right");
    dial("right");
    ASSERT_TRUE(showsPixel(8, 207, GUI_COLOUR_AMBER)) << "Settings selected";
    dial("release");
    ASSERT_TRUE(showsPixel(300, 100, GUI_COLOUR_SEPARATOR)) << "the network page's value column";
    forward();
    int dot = 0;
    ASSERT_TRUE(waitUntil([&] { return (dot = litDot()) == 2 || dot == 4; }, 20s));
    if (dot == 2)
        forward();
    ASSERT_TRUE(showsPixel(210, 100, GUI_COLOUR_PANEL)) << "the default-settings page's panel";
    ASSERT_TRUE(showsDot(4)); // the dots are drawn after the page
    shot("u-defaults");

    // Locked: the press opens the overlay, no countdown starts.
    dial("press");
    ASSERT_TRUE(showsPixel(40, 150, GUI_COLOUR_TITLE)) << "the overlay" << appLog();
    shot("u-pincode");
    dial("release"); // the release of the opening press: the overlay stays
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(pixel(40, 150), lcdColourText(GUI_COLOUR_TITLE)) << "the overlay closed";
}

} // namespace
