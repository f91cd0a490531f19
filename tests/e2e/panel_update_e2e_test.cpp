// The front panel's update offer on the whole device as `make run` starts
// it: the monitor's exchange folder holds "release" 1.5.0 and "auto/update"
// 1.6.0. The "Update" thread moves the main screen to the update page once;
// after the pincode unlocks the panel, holding the dial there shows the
// updating page and the announcement is removed. The display is read back
// through vorn-simctl and compared with the reviewed page images.
#include "comm_system.hpp"
#include "panel_support.hpp"

#include <gui/style.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::countOf;
using e2e::waitUntil;
using guitest::lcdColourText;

// The version the exchange folder offers (the reviewed image shows it).
const std::string kOffered = "1.6.0";

// Written whole and renamed into place, as the monitor does.
void writeKey(const fs::path &folder, const std::string &key, const std::string &value) {
    const fs::path path = folder / key;
    fs::create_directories(path.parent_path());
    std::ofstream(path.string() + ".new") << value;
    fs::rename(path.string() + ".new", path);
}

class PanelUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // What the monitor leaves for the application: the installed
        // release and an offered update.
        sys.setPrepare([this](const std::string &) {
            writeKey(exchange, "release", "1.5.0\n");
            writeKey(exchange, "auto/update", kOffered + "\n");
        });
        // The "Update" thread's first look comes at once, not a minute after
        // its start (the unit tests step through that minute): the offer then
        // waits until the panel shows its main screen.
        sys.setAppEnvironment({"ORVEX_UPDATE_FIRST_LOOK_MS=0"});
        ASSERT_TRUE(sys.start()) << logs();
    }
    std::string appLog() const { return sys.appLog(); }
    std::string logs() const {
        const std::string log = appLog();
        return "--- vorn-f-app\n" + (log.size() <= 4000 ? log : log.substr(log.size() - 4000));
    }
    std::string pixel(int x, int y) const { return panel.pixel(x, y); }
    bool showsPixel(int x, int y, uint16_t colour, std::chrono::seconds limit = 20s) const {
        return panel.showsPixel(x, y, colour, limit);
    }
    void dial(const std::string &action) { panel.dial(action); }
    std::string shot(const std::string &name) const { return panel.shot(name); }
    // Whether the display shows the reviewed image of a page, pixel for pixel.
    bool showsPage(const std::string &page) const {
        return panel.shows("firmware/modules/gui/tests/pages/golden/" + page + ".png");
    }
    bool waitPage(const std::string &page, std::chrono::seconds limit = 30s) const {
        return waitUntil([&] { return showsPage(page); }, limit, 50ms);
    }

    commtest::CommSystem sys{{.device = true, .communication = false}};
    fs::path root = sys.root();
    fs::path exchange = root / "var/volatile/orvex-monitor";
    e2e::FrontPanel panel{[this](const std::string &line) { return sys.simControl(line); }, root};
};

TEST_F(PanelUpdate, TheOfferSwitchesToTheUpdatePageOnceAndTheHoldStartsIt) {
    // The first look finds the offer; once the main screen is up, the offer
    // moves it to the update page with both versions and the hold line.
    ASSERT_TRUE(waitUntil([&] { return appLog().find("Update available") != std::string::npos; }, 180s)) << logs();
    EXPECT_NE(appLog().find("update from 1.5.0 to 1.6.0"), std::string::npos) << logs();
    ASSERT_TRUE(waitPage("update-offered")) << "the update page; see " << (root / "now.png") << "\n" << logs();
    shot("1-update-offered");

    // Back to the main screen: right arrow, past it to the menu, its home
    // entry. The offer stays known but does not move the panel again.
    dial("right");
    dial("right");
    ASSERT_TRUE(showsPixel(20, 92, GUI_COLOUR_AMBER)) << "the menu with Connections selected";
    dial("left");
    dial("press");
    dial("release");
    // The main screen's separator: the menu it left shows the panel at
    // (200,200) as well, and with the home entry selected nothing amber.
    ASSERT_TRUE(showsPixel(33, 161, GUI_COLOUR_SEPARATOR)) << "the main screen";
    EXPECT_EQ(pixel(200, 200), lcdColourText(GUI_COLOUR_PANEL));
    EXPECT_NE(pixel(20, 92), lcdColourText(GUI_COLOUR_AMBER));
    shot("2-main");
    // The thread looks every second: several looks pass while the main
    // screen stays.
    const std::string logBefore = appLog();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(pixel(33, 161), lcdColourText(GUI_COLOUR_SEPARATOR)) << "still the main screen";
    EXPECT_FALSE(showsPage("update-offered"));
    EXPECT_EQ(countOf(appLog(), "Update available"), 1u) << logs();
    EXPECT_TRUE(fs::exists(exchange / "auto/update"));

    // Menu, Device (the versions page), past its right arrow: the update page.
    dial("press");
    dial("release");
    ASSERT_TRUE(showsPixel(20, 92, GUI_COLOUR_AMBER)) << "the menu with Connections selected";
    dial("right");
    ASSERT_TRUE(showsPixel(20, 150, GUI_COLOUR_AMBER)) << "Device selected";
    dial("press");
    dial("release");
    dial("right");
    dial("right");
    ASSERT_TRUE(waitPage("update-offered")) << "the update page again";

    // Locked: the press opens the pincode overlay; 1 2 3 4 unlocks.
    dial("press");
    ASSERT_TRUE(showsPixel(40, 150, GUI_COLOUR_TITLE)) << "the overlay";
    dial("release"); // swallowed: the release of the opening press
    for (int digit = 1; digit <= 4; ++digit) {
        if (digit > 1)
            dial("right");
        dial("release");
        dial("right " + std::to_string(digit));
        dial("release");
    }
    ASSERT_TRUE(waitUntil([&] { return appLog().find("validation pincode valid") != std::string::npos; }, 30s))
        << logs();
    ASSERT_TRUE(waitPage("update-offered")) << "the overlay closed";

    // Unlocked: holding the dial shows the updating page; a second later
    // the announcement is gone and the update starts.
    dial("press");
    ASSERT_TRUE(waitPage("updating", 60s)) << "the updating page; see " << (root / "now.png") << "\n" << logs();
    shot("3-updating");
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(exchange / "auto/update"); }, 30s)) << logs();
    EXPECT_TRUE(waitUntil([&] { return appLog().find("Start update") != std::string::npos; }, 30s)) << logs();
    dial("release");
    EXPECT_TRUE(fs::exists(exchange / "release"));
    const std::string log = appLog();
    EXPECT_EQ(countOf(log, "Update available"), 1u) << logs();
    EXPECT_EQ(log.find("Timeout waiting for thread"), std::string::npos) << logs();
    EXPECT_EQ(log.find("update install not started"), std::string::npos) << logs();
}

} // namespace
