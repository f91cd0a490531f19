// The front panel's update offer on the whole device as `make run` starts
// it: the monitor's exchange folder holds "release" 1.5.0 and "auto/update"
// 1.6.0. The "Update" thread moves the main screen to the update page once;
// after the pincode unlocks the panel, holding the dial there shows the
// updating page and the announcement is removed. The display is read back
// through vorn-simctl and compared with the reviewed page images.
#include "ipc_process.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const std::string SOURCE = std::getenv("ORVEX_SOURCE_DIR") ? std::getenv("ORVEX_SOURCE_DIR") : ".";
// The version the exchange folder offers (the reviewed image shows it).
const std::string kOffered = "1.6.0";

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written whole and renamed into place, as the monitor does.
void writeKey(const fs::path &folder, const std::string &key, const std::string &value) {
    const fs::path path = folder / key;
    fs::create_directories(path.parent_path());
    std::ofstream(path.string() + ".new") << value;
    fs::rename(path.string() + ".new", path);
}

bool waitUntil(const std::function<bool()> &pred, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

size_t count(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

bool readPng(const std::string &path, std::vector<uint8_t> &rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

constexpr const char *kAmber = "0xDD2A";
constexpr const char *kPanel = "0x39E8";
constexpr const char *kOverlay = "0x3166";

class PanelUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        root = sim.root();
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "var/run");
        fs::create_directories(root / "standins");
        for (const char *program : {"ip", "dhcpcd", "networking", "reboot", "shutdown"}) {
            std::ofstream(root / "standins" / program) << "#!/bin/sh\nexit 0\n";
            fs::permissions(root / "standins" / program, fs::perms::owner_all);
        }
        std::ofstream(root / "tmp/dev_type") << "eVORNMCU_Type_F";
        // What the monitor leaves for the application: the installed
        // release and an offered update.
        exchange = root / "var/volatile/orvex-monitor";
        writeKey(exchange, "release", "1.5.0\n");
        writeKey(exchange, "auto/update", kOffered + "\n");
        ASSERT_TRUE(hub.start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(root / "var/run/ipc.pid"); }, 10s));
        const std::string standins = (root / "standins").string();
        ASSERT_TRUE(app.start({BIN + "/vorn-f-app"}, (root / "app.log").string(),
                              [standins] { ::setenv("ORVEX_COMMAND_DIR", standins.c_str(), 1); }));
        ASSERT_TRUE(waitUntil([&] { return appLog().find("Start mainloop") != std::string::npos; }, 90s)) << logs();
    }
    void TearDown() override {
        app.stop();
        hub.stop();
    }
    std::string appLog() const { return readFile(root / "app.log"); }
    std::string logs() const {
        const std::string log = appLog();
        return "--- vorn-f-app\n" + (log.size() <= 4000 ? log : log.substr(log.size() - 4000));
    }
    std::string pixel(int x, int y) const {
        return sim.value("lcd pixel " + std::to_string(x) + " " + std::to_string(y));
    }
    bool showsPixel(int x, int y, const std::string &colour, std::chrono::seconds limit = 20s) const {
        return waitUntil([&] { return pixel(x, y) == colour; }, limit);
    }
    // One dial action; the next one goes out well after this one was
    // handled (the dial ignores changes within 50 ms of each other).
    void dial(const std::string &action) {
        ASSERT_EQ(sim.control("dial " + action), "ok");
        ASSERT_TRUE(waitUntil([&] { return sim.value("dial line") == "high"; }, 10s));
        std::this_thread::sleep_for(100ms);
    }
    // The display as a PNG under the root.
    std::string shot(const std::string &name) const {
        const std::string path = (root / (name + ".png")).string();
        return sim.control("lcd png " + path) == "ok " + path ? path : "";
    }
    // Whether the display shows the reviewed image of a page, pixel for pixel.
    bool showsPage(const std::string &page) const {
        std::vector<uint8_t> got, want;
        const std::string path = shot("now");
        return !path.empty() && readPng(path, got) &&
               readPng(SOURCE + "/firmware/modules/gui/tests/pages/golden/" + page + ".png", want) && got == want;
    }
    bool waitPage(const std::string &page, std::chrono::seconds limit = 30s) const {
        return waitUntil([&] { return showsPage(page); }, limit);
    }

    simtest::SimProcess sim;
    fs::path root;
    fs::path exchange;
    ipctest::Process hub;
    ipctest::Process app;
};

TEST_F(PanelUpdate, TheOfferSwitchesToTheUpdatePageOnceAndTheHoldStartsIt) {
    // The main screen comes up first.
    ASSERT_TRUE(showsPixel(200, 200, kPanel, 60s)) << logs();
    // The first look comes a minute after start; the offer then moves the
    // main screen to the update page with both versions and the hold line.
    ASSERT_TRUE(waitUntil([&] { return appLog().find("Update available") != std::string::npos; }, 180s)) << logs();
    EXPECT_NE(appLog().find("update from 1.5.0 to 1.6.0"), std::string::npos) << logs();
    ASSERT_TRUE(waitPage("update-offered")) << "the update page; see " << (root / "now.png") << "\n" << logs();
    shot("1-update-offered");

    // Back to the main screen: right arrow, past it to the menu, its home
    // entry. The offer stays known but does not move the panel again.
    dial("right");
    dial("right");
    ASSERT_TRUE(showsPixel(20, 92, kAmber)) << "the menu with Connections selected";
    dial("left");
    dial("press");
    dial("release");
    ASSERT_TRUE(showsPixel(200, 200, kPanel)) << "the main screen";
    EXPECT_NE(pixel(20, 92), kAmber);
    shot("2-main");
    // The thread looks every second: several looks pass while the main
    // screen stays.
    const std::string logBefore = appLog();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(pixel(200, 200), kPanel) << "still the main screen";
    EXPECT_FALSE(showsPage("update-offered"));
    EXPECT_EQ(count(appLog(), "Update available"), 1u) << logs();
    EXPECT_TRUE(fs::exists(exchange / "auto/update"));

    // Menu, Device (the versions page), past its right arrow: the update page.
    dial("press");
    dial("release");
    ASSERT_TRUE(showsPixel(20, 92, kAmber)) << "the menu with Connections selected";
    dial("right");
    ASSERT_TRUE(showsPixel(20, 150, kAmber)) << "Device selected";
    dial("press");
    dial("release");
    dial("right");
    dial("right");
    ASSERT_TRUE(waitPage("update-offered")) << "the update page again";

    // Locked: the press opens the pincode overlay; 1 2 3 4 unlocks.
    dial("press");
    ASSERT_TRUE(showsPixel(40, 150, kOverlay)) << "the overlay";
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
    EXPECT_EQ(count(log, "Update available"), 1u) << logs();
    EXPECT_EQ(log.find("Timeout waiting for thread"), std::string::npos) << logs();
    EXPECT_EQ(log.find("update install not started"), std::string::npos) << logs();
}

} // namespace
