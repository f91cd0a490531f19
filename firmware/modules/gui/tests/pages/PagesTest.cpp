// The device and settings pages on the simulated display: each page in a
// fixed state against its reviewed image, the address edit through the
// dial, the pincode overlay in front of the locked actions, and the
// default-settings hold.
#include "gui/device_screens.hpp"
#include "gui/gui.hpp"
#include "gui/pincode.hpp"

#include "app/settings_state.hpp"
#include "front/front.hpp"
#include "hal/gpio.hpp"
#include "log/testing/LogCapture.hpp"
#include "properties/PropertyStore.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using orvex::log::testing::LogCapture;

namespace {

std::atomic<uint64_t> g_now{100000};
uint64_t steppedClock() {
    return g_now.load();
}

// What the fake device application saw and answers.
struct FakeApp {
    std::vector<prop_ip_t> applied;
    int installs = 0;
    int saves = 0;
    bool offer = false;
    uint32_t saveResult = 0;
    uint32_t allAddresses = 0; // non-zero: every address reads as this
} g_app;

uint32_t fakeReadNetwork(prop_ip_t *ip) {
    *ip = prop_ip_t{};
    ip->mode = 0;
    ip->address = 0xC0A8010A;
    ip->netmask = 0xFFFFFF00;
    ip->gateway = 0xC0A80101;
    ip->dns1 = 0xC0A80101;
    ip->dns2 = 0x08080808;
    if (g_app.allAddresses != 0)
        ip->address = ip->netmask = ip->gateway = ip->dns1 = ip->dns2 = g_app.allAddresses;
    return 0;
}
uint32_t fakeNotifyIp(const prop_ip_t *ip) {
    g_app.applied.push_back(*ip);
    return 0;
}
uint32_t fakeSave(bool) {
    ++g_app.saves;
    return g_app.saveResult;
}
void fakeVersions(gui_versions_t *v) {
    *v = gui_versions_t{{1, 2, 3}, {2, 0, 7}, 1, 2};
}
bool fakeNotice(char *version, size_t size) {
    std::snprintf(version, size, "%s", g_app.offer ? "1.6.0" : "");
    return g_app.offer;
}
uint32_t fakeInstall() {
    ++g_app.installs;
    return 0;
}

class PagesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sim = new simtest::SimProcess();
        ASSERT_TRUE(sim->ready());
        gpio_closeAll();
        ASSERT_EQ(gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2), 0);
        ASSERT_GE(gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2), 0);
        thrd_setMonotonicSource(steppedClock);
        ASSERT_EQ(front_init(), 1);
        settings_stateInit();
        ASSERT_EQ(pincode_init(), 0);
        std::filesystem::create_directories(sim->root() + "/etc");
        std::ofstream(sim->root() + "/etc/fs-release") << "2.1.0+77\n";
        std::filesystem::create_directories(sim->root() + "/var/volatile/orvex-monitor");
        std::ofstream(sim->root() + "/var/volatile/orvex-monitor/release") << "1.5.0\n";
        gui_appHooks_t hooks;
        hooks.readNetwork = fakeReadNetwork;
        hooks.notifyIp = fakeNotifyIp;
        hooks.saveSettings = fakeSave;
        hooks.versions = fakeVersions;
        hooks.updateNotice = fakeNotice;
        hooks.startAutoInstall = fakeInstall;
        GUI_setAppHooks(hooks);
        GUI_setPollMs(1);
        GUI_registerPagesF();
        GUI_buildScreens();
    }
    void TearDown() override {
        GUI_destroyScreens();
        if (front_rotary()->thread.running.load())
            Thread::stop(front_rotary()->thread);
        GUI_context().handleDial = nullptr;
        thrd_setMonotonicSource(nullptr);
        gpio_closeAll();
        delete sim;
    }
    simtest::SimProcess *sim = nullptr;
};
PagesEnvironment *g_env = static_cast<PagesEnvironment *>(::testing::AddGlobalTestEnvironment(new PagesEnvironment));

// One dial event as the dial thread hands it over.
void dial(uint32_t event) {
    Rotary *rotary = front_rotary();
    pthread_mutex_lock(&rotary->mutex);
    rotary->event = event;
    GUI_handleDial();
    rotary->event = 0;
    pthread_mutex_unlock(&rotary->mutex);
}

void enter(int state) {
    GUI_gotoScreen(GUI_shownScreen(), state);
    ASSERT_EQ(GUI_screenState(), state + 1);
}

void setPincode(std::vector<uint8_t> digits) {
    SettingsLock lock;
    prop_pincode_t &code = properties_settingsStore.device.pincode;
    code = {};
    std::copy(digits.begin(), digits.end(), code.digits);
    code.count = static_cast<uint16_t>(digits.size());
}

// Waits (real time, generous) for a condition a screen thread brings about.
template <typename Fn> bool eventually(Fn fn, int seconds = 10) {
    for (int i = 0; i < seconds * 200; ++i) {
        if (fn())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fn();
}

// Steps the project clock in 100 ms steps until fn holds.
template <typename Fn> bool stepUntil(Fn fn, int maxSteps = 200) {
    for (int i = 0; i < maxSteps; ++i) {
        if (fn())
            return true;
        g_now += 100;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return fn();
}

bool readPng(const std::string &path, std::vector<uint8_t> &rgb, unsigned &width, unsigned &height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Compares the display with tests/pages/golden/<name>.png pixel for pixel
// (ORVEX_UPDATE_GOLDEN=1 stores the display as the new image).
void expectGolden(const std::string &name) {
    const std::string shot = g_env->sim->root() + "/" + name + ".png";
    ASSERT_EQ(g_env->sim->control("lcd png " + shot), "ok " + shot);
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string golden = std::string(source) + "/firmware/modules/gui/tests/pages/golden/" + name + ".png";
    if (const char *update = std::getenv("ORVEX_UPDATE_GOLDEN"); update && *update == '1')
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    std::vector<uint8_t> got, want;
    unsigned gw = 0, gh = 0, ww = 0, wh = 0;
    ASSERT_TRUE(readPng(shot, got, gw, gh));
    ASSERT_TRUE(readPng(golden, want, ww, wh)) << golden;
    ASSERT_EQ(gw, ww);
    ASSERT_EQ(gh, wh);
    size_t differ = 0, first = got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && differ++ == 0)
            first = i;
    EXPECT_EQ(differ, 0u) << name << ": first difference at pixel " << (first / 3) % gw << "," << (first / 3) / gw;
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        pincode_lock();
        g_app = FakeApp{};
        GUI_gotoScreen(GUI_shownScreen(), GUI_MENU);
    }
};

} // namespace

TEST_F(Pages, GoldenImages) {
    enter(GUI_HWSTATUS);
    expectGolden("hwstatus");
    enter(GUI_VERSIONS);
    expectGolden("versions");
    enter(GUI_UPDATE);
    expectGolden("update-none");
    g_app.offer = true;
    enter(GUI_UPDATE);
    expectGolden("update-offered");
    enter(GUI_UPDATING);
    expectGolden("updating");
    enter(GUI_NETWORK);
    expectGolden("network");
    enter(GUI_DANTE);
    expectGolden("dante");
    enter(GUI_LOADED);
    expectGolden("loaded");
    enter(GUI_DEFAULTS);
    expectGolden("defaults");
    std::snprintf(GUI_messageTitle(), GUI_MESSAGE_TEXT, "%s", "Notice");
    std::snprintf(GUI_messageLine(0), GUI_MESSAGE_TEXT, "%s", "First line");
    std::snprintf(GUI_messageLine(5), GUI_MESSAGE_TEXT, "%s", "Last line");
    GUI_buildMessageScreen();
    enter(GUI_MESSAGE);
    expectGolden("message");
}

TEST_F(Pages, VersionTexts) {
    enter(GUI_UPDATE);
    EXPECT_STREQ(GUI_updateLineText(0), "Running version: 1.5.0");
    EXPECT_STREQ(GUI_updateLineText(1), "No update available   ");
    // Without an update the hold does nothing.
    dial(GUI_DIAL_PRESSED);
    EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_UPDATE)), 0);
    EXPECT_FALSE(pincode_isOpen());
    dial(GUI_DIAL_RELEASED);
    EXPECT_EQ(GUI_screenState(), GUI_UPDATE + 1);
}

TEST_F(Pages, AddressEditAndApply) {
    enter(GUI_NETWORK);
    pincode_unlock();
    // Into the rows, down to the gateway (row 3), edit its last octet.
    dial(GUI_DIAL_RELEASED);
    for (int i = 0; i < 3; ++i)
        dial(GUI_DIAL_RIGHT);
    dial(GUI_DIAL_RELEASED);
    ASSERT_EQ(GUI_screenState(), GUI_NETWORK_EDIT_OCTET);
    for (int i = 0; i < 3; ++i)
        dial(GUI_DIAL_RIGHT);
    dial(GUI_DIAL_RELEASED);
    ASSERT_EQ(GUI_screenState(), GUI_NETWORK_EDIT_VALUE);
    dial(GUI_DIAL_LEFT);
    dial(GUI_DIAL_LEFT); // 1 -> 0 -> 255
    expectGolden("network-edit-value");
    dial(GUI_DIAL_RELEASED);
    dial(GUI_DIAL_RIGHT); // onto "OK"
    expectGolden("network-edit-ok");
    EXPECT_STREQ(GUI_networkRecord().addressText[GUI_NET_GATEWAY], "192.168.1.1") << "not stored before OK";
    dial(GUI_DIAL_RELEASED);
    EXPECT_EQ(GUI_screenState(), GUI_NETWORK + 1);
    EXPECT_STREQ(GUI_networkRecord().addressText[GUI_NET_GATEWAY], "192.168.1.255");
    EXPECT_TRUE(g_app.applied.empty()) << "an edit applies nothing";
    // On to "Apply" (row 7).
    for (int i = 0; i < 4; ++i)
        dial(GUI_DIAL_RIGHT);
    dial(GUI_DIAL_RELEASED);
    ASSERT_EQ(g_app.applied.size(), 1u);
    EXPECT_EQ(g_app.applied[0].mode, 0);
    EXPECT_EQ(g_app.applied[0].gateway, 0xC0A801FFu);
    EXPECT_EQ(g_app.applied[0].address, 0xC0A8010Au);
}

TEST_F(Pages, EveryOctetWrapsBothWays) {
    pincode_unlock();
    // Octets next to the wrap, so each wraps in a step or two: 255, 0, 254, 1.
    g_app.allAddresses = 0xFF00FE01;
    const uint8_t starts[4] = {255, 0, 254, 1};
    for (int field = 1; field <= 5; ++field) {
        enter(GUI_NETWORK);
        dial(GUI_DIAL_RELEASED);
        for (int i = 0; i < field; ++i)
            dial(GUI_DIAL_RIGHT);
        dial(GUI_DIAL_RELEASED);
        ASSERT_EQ(GUI_screenState(), GUI_NETWORK_EDIT_OCTET);
        for (int octet = 0; octet < 4; ++octet) {
            dial(GUI_DIAL_RELEASED); // change this octet
            const bool up = starts[octet] >= 128;
            for (int i = 0; i < (up ? 256 - starts[octet] : starts[octet] + 1); ++i)
                dial(up ? GUI_DIAL_RIGHT : GUI_DIAL_LEFT);
            EXPECT_EQ(GUI_core().editValue[octet], up ? 0 : 255) << field << "/" << octet;
            dial(up ? GUI_DIAL_LEFT : GUI_DIAL_RIGHT); // and back over the wrap
            EXPECT_EQ(GUI_core().editValue[octet], starts[octet] >= 128 ? 255 : 0) << field << "/" << octet;
            dial(up ? GUI_DIAL_RIGHT : GUI_DIAL_LEFT);
            dial(GUI_DIAL_RELEASED); // back to choosing
            dial(GUI_DIAL_RIGHT);    // the next octet, after the fourth "OK"
        }
        dial(GUI_DIAL_RELEASED);
        ASSERT_EQ(GUI_screenState(), GUI_NETWORK + 1);
        EXPECT_STREQ(GUI_networkRecord().addressText[field - 1], "0.255.0.255") << field;
        for (int other = field; other < 5; ++other)
            EXPECT_STREQ(GUI_networkRecord().addressText[other], "255.0.254.1") << "untouched " << other;
    }
}

TEST_F(Pages, DhcpToggleSkipsTheAddressRowsAndApplies) {
    enter(GUI_NETWORK);
    pincode_unlock();
    dial(GUI_DIAL_RELEASED); // cursor 0: mode
    dial(GUI_DIAL_RELEASED); // static -> DHCP
    EXPECT_STREQ(GUI_networkRecord().modeText, "DHCP");
    dial(GUI_DIAL_RIGHT); // skips to Apply
    dial(GUI_DIAL_RELEASED);
    ASSERT_EQ(g_app.applied.size(), 1u);
    EXPECT_EQ(g_app.applied[0].mode, 1);
    EXPECT_EQ(g_app.applied[0].address, 0xC0A8010Au) << "the current addresses go with DHCP";
}

TEST_F(Pages, LockedActionsOpenTheOverlay) {
    setPincode({4, 2});
    enter(GUI_NETWORK);
    dial(GUI_DIAL_RELEASED); // into the rows
    dial(GUI_DIAL_RELEASED); // mode toggle: locked
    EXPECT_TRUE(pincode_isOpen());
    EXPECT_STREQ(GUI_networkRecord().modeText, "Static");
    expectGolden("overlay-network");
    dial(GUI_DIAL_RELEASED); // the release of the opening press
    dial(GUI_DIAL_RIGHT);
    dial(GUI_DIAL_RIGHT); // onto the cancel mark
    dial(GUI_DIAL_RELEASED);
    EXPECT_FALSE(pincode_isOpen());
    EXPECT_EQ(pincode_checkValid(), 1024u);
    expectGolden("network-after-overlay");

    enter(GUI_DEFAULTS);
    dial(GUI_DIAL_PRESSED);
    EXPECT_TRUE(pincode_isOpen());
    EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_DEFAULTS)), 0) << "no countdown while locked";
    pincode_closeScreen();
}

TEST_F(Pages, DefaultsHoldShowsAFailure) {
    pincode_unlock();
    g_app.saveResult = 1024; // the settings file cannot be written
    LogCapture log;
    enter(GUI_DEFAULTS);
    dial(GUI_DIAL_PRESSED);
    EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_DEFAULTS)), 5);
    ASSERT_TRUE(stepUntil([] { return std::strstr(GUI_defaultsWarningText(), "ERROR") != nullptr; }, 400));
    EXPECT_EQ(g_app.saves, 1);
    EXPECT_TRUE(log.contains("default settings failed"));
    EXPECT_EQ(std::string(GUI_defaultsWarningText()).find("Settings are set to default"), std::string::npos);
    ASSERT_TRUE(stepUntil([] { return GUI_screenState() == GUI_MENU + 1; }, 400));
}

TEST_F(Pages, UpdateHoldStartsTheInstall) {
    pincode_unlock();
    g_app.offer = true;
    enter(GUI_UPDATE);
    dial(GUI_DIAL_PRESSED);
    dial(GUI_DIAL_RELEASED); // released early: nothing starts
    EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_UPDATE)), 0);
    dial(GUI_DIAL_PRESSED);
    ASSERT_TRUE(stepUntil([] { return GUI_screenState() == GUI_UPDATING + 1; }, 400));
    ASSERT_TRUE(eventually([] { return g_app.installs == 1; }));
}
