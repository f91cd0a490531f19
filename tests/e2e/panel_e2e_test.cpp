// The front panel as the device starts it: vorn-f-app brings the screens up
// on the simulated display; the dial, turned and pressed through vorn-sim,
// walks from the main screen to the menu and the Input page. Each step is
// kept as a PNG under the test's root.
#include "ipc_process.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitUntil(const std::function<bool()> &pred, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

// Colours the pages leave at fixed places.
constexpr const char *kAmber = "0xDD2A";
constexpr const char *kLight = "0xF79E";
constexpr const char *kPanel = "0x39E8";

class Panel : public ::testing::Test {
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
        ASSERT_TRUE(hub.start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(root / "var/run/ipc.pid"); }, 10s));
        const std::string standins = (root / "standins").string();
        ASSERT_TRUE(app.start({BIN + "/vorn-f-app"}, (root / "app.log").string(),
                              [standins] { ::setenv("ORVEX_COMMAND_DIR", standins.c_str(), 1); }));
        ASSERT_TRUE(waitUntil([&] { return appLog().find("Start mainloop") != std::string::npos; }, 90s)) << appLog();
    }
    void TearDown() override {
        app.stop();
        hub.stop();
    }
    std::string appLog() const { return readFile(root / "app.log"); }
    std::string pixel(int x, int y) const {
        return sim.value("lcd pixel " + std::to_string(x) + " " + std::to_string(y));
    }
    bool showsPixel(int x, int y, const std::string &colour) const {
        return waitUntil([&] { return pixel(x, y) == colour; }, 10s);
    }
    // One dial action; the next one goes out well after this one was handled
    // (the dial ignores changes within 50 ms of each other).
    void dial(const std::string &action) {
        ASSERT_EQ(sim.control("dial " + action), "ok");
        ASSERT_TRUE(waitUntil([&] { return sim.value("dial line") == "high"; }, 10s));
        std::this_thread::sleep_for(100ms);
    }
    void shot(const std::string &name) {
        const std::string path = (root / (name + ".png")).string();
        EXPECT_EQ(sim.control("lcd png " + path), "ok " + path);
    }

    simtest::SimProcess sim;
    fs::path root;
    ipctest::Process hub;
    ipctest::Process app;
};

TEST_F(Panel, TheDialWalksFromTheMainScreenToTheInputPage) {
    // Main screen: the panel under the title, nothing amber.
    ASSERT_TRUE(showsPixel(200, 200, kPanel));
    EXPECT_NE(pixel(20, 92), kAmber);
    shot("1-main");
    // vorn-sim keeps the display under the root as well.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(root / "panel.png"); }, 10s));

    dial("press");
    dial("release");
    ASSERT_TRUE(showsPixel(20, 92, kAmber)); // the menu with Connections selected
    shot("2-menu");

    dial("right");
    ASSERT_TRUE(showsPixel(20, 150, kAmber)); // Device
    EXPECT_EQ(pixel(20, 92), kPanel);
    shot("3-menu-device");

    dial("left");
    ASSERT_TRUE(showsPixel(20, 92, kAmber));
    dial("press");
    dial("release");
    // The Input page: its first page dot lit, nothing amber in the rows.
    ASSERT_TRUE(showsPixel(162, 51, kLight));
    EXPECT_NE(pixel(214, 51), kLight); // the third dot stays dark
    shot("4-input");

    dial("left"); // the left arrow turns amber
    ASSERT_TRUE(showsPixel(33, 31, kAmber));
    shot("5-input-left-arrow");
    dial("left"); // past it: back to the menu
    ASSERT_TRUE(showsPixel(20, 92, kAmber));
    shot("6-menu");
    const std::string log = appLog();
    EXPECT_EQ(log.find("Timeout waiting for thread"), std::string::npos) << log;
}

} // namespace
