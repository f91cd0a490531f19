// The device and settings pages on the simulated display: each page in a
// fixed state against its reviewed image, the address edit through the
// dial, the pincode overlay in front of the locked actions, and the
// default-settings hold.
#include "gui/device_screens.hpp"
#include "gui/gui.hpp"
#include "gui/pincode.hpp"

#include "front/front.hpp"
#include "gui/testing/FakeDevice.hpp"
#include "gui/testing/GoldenImage.hpp"
#include "gui/testing/ScreenClock.hpp"
#include "hal/gpio.hpp"
#include "log/testing/LogCapture.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using orvex::log::testing::LogCapture;

namespace {

std::atomic<uint64_t> g_now{100000};
uint64_t steppedClock() {
    return g_now.load();
}

class PagesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sim = std::make_unique<simtest::SimProcess>();
        ASSERT_TRUE(sim->ready());
        gpio_closeAll();
        ASSERT_EQ(gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2), 0);
        ASSERT_GE(gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2), 0);
        thrd_setMonotonicSource(steppedClock);
        ASSERT_EQ(front_init(), 1);
        ASSERT_EQ(pincode_init(), 0);
        std::filesystem::create_directories(sim->root() + "/etc");
        std::ofstream(sim->root() + "/etc/fs-release") << "2.1.0+77\n";
        std::filesystem::create_directories(sim->root() + "/var/volatile/orvex-monitor");
        std::ofstream(sim->root() + "/var/volatile/orvex-monitor/release") << "1.5.0\n";
        GUI_setPollMs(1);
        GUI_buildScreens(device, GUI_pagesF());
    }
    void TearDown() override {
        GUI_destroyScreens();
        if (front_rotary()->thread.running.load())
            Thread::stop(front_rotary()->thread);
        GUI_context().handleDial = nullptr;
        thrd_setMonotonicSource(nullptr);
        gpio_closeAll();
        sim.reset();
    }
    std::unique_ptr<simtest::SimProcess> sim;
    guitest::FakeDevice device;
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

guitest::FakeDevice &device() {
    return g_env->device;
}

void setPincode(std::vector<uint8_t> digits) {
    std::lock_guard<std::mutex> lock(device().mutex);
    prop_pincode_t &code = device().pin;
    code = {};
    std::copy(digits.begin(), digits.end(), code.digits);
    code.count = static_cast<uint16_t>(digits.size());
}

// Waits (real time, generous) for a condition a screen thread brings about.
template <typename Fn> bool eventually(Fn fn, int seconds = 30) {
    for (int i = 0; i < seconds * 200; ++i) {
        if (fn())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fn();
}

// Steps the project clock in 100 ms steps until fn holds; each step waits
// until the screen threads have done what the time before it made due.
template <typename Fn> bool stepUntil(Fn fn, int maxSteps = 200) {
    for (int i = 0; i < maxSteps; ++i) {
        if (!guitest::settle())
            return false;
        if (fn())
            return true;
        g_now += 100;
    }
    return guitest::settle() && fn();
}

// Compares the display with tests/pages/golden/<name>.png pixel for pixel
// (ORVEX_UPDATE_GOLDEN=1 stores the display as the new image).
void expectGolden(const std::string &name) {
    EXPECT_TRUE(guitest::displayMatches(*g_env->sim, "firmware/modules/gui/tests/pages/golden", name));
}

// Every address of the network the device reads as value.
void allAddresses(uint32_t value) {
    std::lock_guard<std::mutex> lock(device().mutex);
    prop_ip_t &ip = device().network;
    ip.address = ip.netmask = ip.gateway = ip.dns1 = ip.dns2 = value;
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        pincode_lock();
        device().reset();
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
    device().read([](auto &d) { return d.offer = true; });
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
    EXPECT_TRUE(device().read([](auto &d) { return d.applied.empty(); })) << "an edit applies nothing";
    // On to "Apply" (row 7).
    for (int i = 0; i < 4; ++i)
        dial(GUI_DIAL_RIGHT);
    dial(GUI_DIAL_RELEASED);
    const auto applied = device().read([](auto &d) { return d.applied; });
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].mode, 0);
    EXPECT_EQ(applied[0].gateway, 0xC0A801FFu);
    EXPECT_EQ(applied[0].address, 0xC0A8010Au);
}

TEST_F(Pages, EveryOctetWrapsBothWays) {
    pincode_unlock();
    // Octets next to the wrap, so each wraps in a step or two: 255, 0, 254, 1.
    allAddresses(0xFF00FE01);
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
    const auto applied = device().read([](auto &d) { return d.applied; });
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].mode, 1);
    EXPECT_EQ(applied[0].address, 0xC0A8010Au) << "the current addresses go with DHCP";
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

// A failed restore or a failed save is shown as a failure, never as done;
// both still save once, with the backup copy.
TEST_F(Pages, DefaultsHoldShowsAFailure) {
    struct Case {
        const char *what;
        uint32_t defaultsResult, saveResult;
    };
    for (const Case c :
         {Case{"the settings file cannot be written", 0, 1024}, Case{"a restore step failed", 1024, 0}}) {
        SCOPED_TRACE(c.what);
        device().reset();
        pincode_unlock();
        device().read([&](auto &d) {
            d.defaultsResult = c.defaultsResult;
            return d.saveResult = c.saveResult;
        });
        LogCapture log;
        enter(GUI_DEFAULTS);
        dial(GUI_DIAL_PRESSED);
        EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_DEFAULTS)), 5);
        ASSERT_TRUE(stepUntil([] { return std::strstr(GUI_defaultsWarningText(), "ERROR") != nullptr; }, 400));
        EXPECT_EQ(device().read([](auto &d) { return d.saves; }), std::vector<bool>{true})
            << "saved once, with the backup";
        EXPECT_EQ(device().read([](auto &d) { return d.defaults; }), 1);
        EXPECT_TRUE(log.contains("default settings failed"));
        EXPECT_EQ(std::string(GUI_defaultsWarningText()).find("Settings are set to default"), std::string::npos);
        ASSERT_TRUE(stepUntil([] { return GUI_screenState() == GUI_MENU + 1; }, 400));
    }
}

TEST_F(Pages, UpdateHoldStartsTheInstall) {
    pincode_unlock();
    device().read([](auto &d) { return d.offer = true; });
    enter(GUI_UPDATE);
    dial(GUI_DIAL_PRESSED);
    dial(GUI_DIAL_RELEASED); // released early: nothing starts
    EXPECT_EQ(GUI_holdCountdown(GUI_screen(GUI_SCREEN_UPDATE)), 0);
    dial(GUI_DIAL_PRESSED);
    ASSERT_TRUE(stepUntil([] { return GUI_screenState() == GUI_UPDATING + 1; }, 400));
    ASSERT_TRUE(eventually([] { return device().read([](auto &d) { return d.installs; }) == 1; }));
}
