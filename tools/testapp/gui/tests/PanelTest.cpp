// The test panel on the simulated front panel: the pages against reviewed
// images, the dial through the simulated expander, the holds on the stepped
// clock, the level classes from the simulated DSP.
#include "PanelFixture.hpp"

#include "front/fonts.hpp"
#include "gui/testing/GoldenImage.hpp"
#include "testapp/tprop_store.hpp"
#include "testgui/tgui_icons.hpp"
#include "testgui/tgui_versions.hpp"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tguitest::Panel;
const char *const kGolden = "tools/testapp/gui/tests/golden";

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel.up) << "the front panel did not come up on vorn-sim; its last log lines:\n"
                              << panel.sim.logTail();
        panel.start();
    }
    void TearDown() override { Panel::stopPages(); }

    // The golden image of the display, by page name.
    void expectShown(const std::string &name) { EXPECT_TRUE(guitest::displayMatches(panel.sim, kGolden, name)); }
    void turn(const char *direction, int times) {
        for (int i = 0; i < times; ++i)
            panel.dial(direction);
    }

    Panel &panel = Panel::get();
};

// Every page reached by the dial, each drawn as reviewed.
TEST_F(PanelTest, TheDialWalksEveryPage) {
    // A clipping input, a signal on an input, a flex input and an output.
    ASSERT_TRUE(panel.setLevel(false, 0, 1200));
    ASSERT_TRUE(panel.setLevel(false, 1, -300));
    ASSERT_TRUE(panel.setLevel(false, 8 + 2, 0));
    ASSERT_TRUE(panel.setLevel(true, 5, -5000));
    panel.stepPage(100);
    EXPECT_EQ(Panel::state(), TGUI_HOME);
    expectShown("home");
    panel.press();
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    expectShown("menu");
    panel.press(); // Connections
    EXPECT_EQ(Panel::state(), TGUI_INPUT);
    expectShown("input");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_FLEX);
    expectShown("flex");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_OUTPUT);
    expectShown("output");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_GPIO);
    expectShown("gpio");
    turn("right", 1);
    expectShown("gpio_right_arrow");
    turn("right", 1);
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    turn("right", 1);
    panel.press(); // Device
    EXPECT_EQ(Panel::state(), TGUI_VERSIONS);
    expectShown("versions");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_UPDATE);
    expectShown("update_none");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    turn("right", 2);
    panel.press(); // Settings
    EXPECT_EQ(Panel::state(), TGUI_NETWORK);
    expectShown("network");
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_DEFAULT);
    expectShown("default");
    turn("left", 2);
    EXPECT_EQ(Panel::state(), TGUI_NETWORK);
    turn("left", 2);
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    turn("left", 3);
    panel.press(); // back
    EXPECT_EQ(Panel::state(), TGUI_HOME);
    for (int k : {0, 1, 8 + 2})
        panel.setLevel(false, k, -8500);
    panel.setLevel(true, 5, -8500);
}

// The start-up programmed the expander from the test application's table:
// IOCON 0x18, port A inputs with pull-ups, port B outputs (reset released,
// enables set by the start-up).
TEST_F(PanelTest, FrontInitProgramsTheTestExpanderTable) {
    const struct {
        int reg;
        const char *value;
    } rows[] = {{0x0A, "24"}, {0x0B, "24"}, {0x00, "255"}, {0x01, "0"}, {0x0C, "255"}, {0x04, "40"}, {0x15, "13"}};
    for (const auto &r : rows)
        EXPECT_EQ(panel.sim.value("panel-io reg " + std::to_string(r.reg)), r.value) << "register " << r.reg;
    EXPECT_EQ(GUI_context().handleDial.load(), &tgui_handleDial);
    EXPECT_EQ(panel.fontAfterInit, &TFTLCD_FontArial12) << "model F keeps the display's own font";
}

TEST_F(PanelTest, StartingAPageThreadThatRunsCreatesNothing) {
    TguiThread *home = Panel::shownThread();
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->running.load(), 1);
    const pthread_t tid = home->tid;
    EXPECT_EQ(tgui_startPageThread(home->page, [](void *) -> void * { return nullptr; }), 0);
    EXPECT_TRUE(pthread_equal(home->tid, tid));
    EXPECT_EQ(tgui_startPageThread(nullptr, nullptr), -1);
}

// On a type-2 I/O board the Flex page is left out, and the dial goes on
// between Input and Output both ways.
TEST_F(PanelTest, TypeTwoBoardKeepsTheDialAlive) {
    panel.start(2);
    panel.press();
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_INPUT);
    turn("right", 2);
    EXPECT_EQ(Panel::state(), TGUI_OUTPUT);
    turn("left", 2);
    EXPECT_EQ(Panel::state(), TGUI_INPUT);
    turn("left", 2);
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    panel.start(1);
}

TEST_F(PanelTest, TurnsWhileTheSwitchIsHeldDoNothing) {
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_MENU);
    panel.dial("press");
    turn("left", 2);
    panel.dial("release"); // a press: Connections, the cursor did not move
    EXPECT_EQ(Panel::state(), TGUI_INPUT);
}

TEST_F(PanelTest, MenuReturnsHomeTenSecondsAfterTheLastTurn) {
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_MENU);
    panel.stepPage(9500);
    turn("right", 1);
    panel.stepPage(9500);
    EXPECT_EQ(Panel::state(), TGUI_MENU);
    panel.stepPage(1000);
    EXPECT_EQ(Panel::state(), TGUI_HOME);
}

class HoldTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        settingsDir = panel.sim.root() + "/mnt/settings";
        mkdir((panel.sim.root() + "/mnt").c_str(), 0755);
        mkdir(settingsDir.c_str(), 0755);
        unlink((settingsDir + "/saved.bin").c_str());
        unlink((settingsDir + "/preset1.bin").c_str());
        // To the Default Settings page: menu, Settings, Network, right twice.
        panel.press();
        turn("right", 2);
        panel.press();
        turn("right", 2);
        ASSERT_EQ(Panel::state(), TGUI_DEFAULT);
    }
    bool saved(struct stat *st = nullptr) const {
        struct stat s {};
        const bool there = stat((settingsDir + "/saved.bin").c_str(), &s) == 0;
        if (st != nullptr)
            *st = s;
        return there;
    }
    std::string settingsDir;
};

TEST_F(HoldTest, ReleaseAfterFourSecondsOnlyRestoresTheText) {
    tprop_settings.store.inputLine[0].gain = 1234;
    panel.dial("press");
    panel.stepPage(4000);
    EXPECT_STREQ(tgui_defaultHold()->object->text, "  Hold dial for 1 s set default  ");
    panel.dial("release");
    EXPECT_STREQ(tgui_defaultHold()->object->text, "  Hold dial for 5 s to set default  ");
    panel.stepPage(2000);
    EXPECT_FALSE(saved());
    EXPECT_EQ(tprop_settings.store.inputLine[0].gain, 1234);
    EXPECT_EQ(Panel::state(), TGUI_DEFAULT);
}

TEST_F(HoldTest, FiveSecondsLoadTheDefaultsAndSaveOnce) {
    tprop_settings.store.inputLine[0].gain = 1234;
    panel.dial("press");
    panel.stepPage(5000);
    struct stat first {};
    ASSERT_TRUE(saved(&first));
    EXPECT_NE(tprop_settings.store.inputLine[0].gain, 1234);
    EXPECT_STREQ(tgui_defaultHold()->object->text, "  Hold dial for 0 s set default  ");
    // Nothing more while the switch stays down.
    unlink((settingsDir + "/saved.bin").c_str());
    panel.stepPage(3000);
    EXPECT_FALSE(saved());
    panel.dial("release");
    EXPECT_STREQ(tgui_defaultHold()->object->text, "  Hold dial for 5 s to set default  ");
}

// A preset that does not load is not saved over the settings file.
TEST_F(HoldTest, AFailedPresetLoadSavesNothing) {
    FILE *f = std::fopen((settingsDir + "/preset1.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned char damaged[] = {0x47, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0xFF, 0x01};
    std::fwrite(damaged, 1, sizeof damaged, f);
    std::fclose(f);
    panel.dial("press");
    panel.stepPage(6000);
    EXPECT_STREQ(tgui_defaultHold()->object->text, "  Hold dial for 0 s set default  ");
    EXPECT_FALSE(saved());
    panel.dial("release");
    unlink((settingsDir + "/preset1.bin").c_str());
}

// The level classes at their edges, from the simulated DSP's level words.
TEST_F(PanelTest, LevelClassEdgesOnTheInputPage) {
    ASSERT_TRUE(panel.levels) << "the DSP window is not mapped on vorn-sim";
    panel.press();
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_INPUT);
    const struct {
        int level;
        const char *icon;
    } rows[] = {{1000, "in_clip"},  {999, "in_signal"}, {0, "in_signal"},   {-6000, "in_signal"},
                {-6001, "in_none"}, {-8500, "in_none"}, {-20000, "in_none"}};
    for (const auto &row : rows) {
        ASSERT_TRUE(panel.setLevel(false, 0, row.level));
        panel.stepPage(100);
        const GuiPicture *icon = tgui_picture(row.icon);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(panel.pixel(31 + 14, 106 + 14), guitest::lcdColourText(icon->pixels[14 * 29 + 14]))
            << "level " << row.level;
    }
    ASSERT_TRUE(panel.setLevel(false, 0, -8500));
}

// Nothing changed: a refresh sends nothing; one class change sends that
// indicator only.
TEST_F(PanelTest, OnlyChangedIndicatorsAreSent) {
    ASSERT_TRUE(panel.levels) << "the DSP window is not mapped on vorn-sim";
    panel.press();
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_INPUT);
    panel.stepPage(200);
    panel.resetLcd();
    panel.stepPage(500);
    EXPECT_EQ(panel.lcd().pixelBytes, 0);
    ASSERT_TRUE(panel.setLevel(false, 3, 500));
    panel.stepPage(100);
    const long sent = panel.lcd().pixelBytes;
    EXPECT_GT(sent, 0);
    EXPECT_LE(sent, 8000); // that one indicator: box, icon and label
    ASSERT_TRUE(panel.setLevel(false, 3, -8500));
}

TEST(VersionTexts, HardwareVersions) {
    EXPECT_STREQ(tgui_ioHardwareText(0), "Not defined");
    EXPECT_STREQ(tgui_ioHardwareText(1), "V1.0.0");
    EXPECT_STREQ(tgui_ioHardwareText(2), "V2.0.0");
    EXPECT_STREQ(tgui_ioHardwareText(7), "Incorr. Version");
    EXPECT_STREQ(tgui_mainHardwareText(2), "V1.0.0");
    EXPECT_STREQ(tgui_mainHardwareText(3), "V0.3.0");
    EXPECT_STREQ(tgui_mainHardwareText(0), "Not Defined");
}

// The Versions page fills its values on entry; a VERSION text of all 16
// characters (no NUL) is shown whole and nothing after it.
TEST_F(PanelTest, VersionsPageValues) {
    tapp_context_t &c = tapp_context();
    const tcmd_version_t saved = tprop_settings.store.device.version;
    std::memcpy(tprop_settings.store.device.version.text, "ABCDEFGHIJKLMNOP", 16);
    tprop_settings.store.device.version.f2 = 0x4141;
    const uint8_t io[4] = {9, 1, 2, 3};
    std::memcpy(c.ioFwVersion, io, 4);
    c.mcuFwVersion = VORNMCU_FW_version_t{4, 5, 6, 7};
    c.ioHwVersion = 7;
    c.boardInfo.version = 3;
    panel.press();
    turn("right", 1);
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_VERSIONS);
    EXPECT_STREQ(tgui_versionsValue(0), "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(tgui_versionsValue(1), "1.2.3");
    EXPECT_STREQ(tgui_versionsValue(2), "5.6.7");
    EXPECT_STREQ(tgui_versionsValue(3), "Incorr. Version");
    EXPECT_STREQ(tgui_versionsValue(4), "V0.3.0");
    tprop_settings.store.device.version = saved;
    std::memset(c.ioFwVersion, 0, 4);
    c.mcuFwVersion = VORNMCU_FW_version_t{};
    c.ioHwVersion = 0;
    c.boardInfo.version = 0;
}

// The "Update" thread's hook: the shown page's thread is stopped and joined
// before the Update page draws.
TEST_F(PanelTest, AnOfferedUpdateShowsTheUpdatePageAfterTheShownPageStopped) {
    panel.press();
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_INPUT);
    TguiThread *input = Panel::shownThread();
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->running.load(), 1);
    tgui_setUpdateInfo("release-1.4.0", "release-1.5.0", true);
    tgui_showUpdatePage();
    EXPECT_EQ(Panel::state(), TGUI_UPDATE);
    EXPECT_EQ(input->running.load(), 0);
    EXPECT_FALSE(input->exists) << "the Input page's thread was joined";
    expectShown("update");
    tgui_setUpdateInfo("release-1.4.0", "", false);
}

// Holding 5 s on an offered update: the Updating page, which the dial cannot
// leave, and a second later the offer file is gone.
TEST_F(PanelTest, UpdateHoldShowsUpdatingAndRemovesTheOffer) {
    const std::string folder = panel.sim.root() + "/var/volatile";
    mkdir((panel.sim.root() + "/var").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    const std::string offer = folder + "/orvex-updates";
    FILE *f = std::fopen(offer.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("release-1.5.0\n", f);
    std::fclose(f);
    tgui_setUpdateInfo("release-1.4.0", "release-1.5.0", true);
    tgui_showUpdatePage();
    ASSERT_EQ(Panel::state(), TGUI_UPDATE);
    panel.dial("press");
    panel.stepPage(4000);
    EXPECT_EQ(Panel::state(), TGUI_UPDATE);
    EXPECT_TRUE(std::filesystem::exists(offer));
    panel.stepPage(1000);
    EXPECT_EQ(Panel::state(), TGUI_UPDATING);
    EXPECT_TRUE(Panel::waitFor([&] { return !std::filesystem::exists(offer); }, 60));
    panel.dial("release");
    turn("right", 2);
    panel.press();
    EXPECT_EQ(Panel::state(), TGUI_UPDATING);
    tgui_setUpdateInfo("release-1.4.0", "", false);
}

// The Network page's octet editor: the octet wraps below 0, OK keeps the
// edited address, Apply hands it to the IP property.
TEST_F(PanelTest, NetworkOctetEditAndApply) {
    tgui_setNetworkReader([](tgui_netConfig_t *out) {
        out->dhcp = 0;
        const unsigned addr[5] = {0x0A000005, 0xFFFFFF00, 0x0A000001, 0x08080808, 0x08080404};
        std::memcpy(out->addr, addr, sizeof addr);
        return 0;
    });
    panel.press();
    turn("right", 2);
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_NETWORK);
    panel.press(); // into the form, DHCP
    turn("right", 1);
    panel.press(); // IP address into the editor
    EXPECT_EQ(Panel::state(), TGUI_OCTET_SELECT);
    turn("right", 3);
    panel.press(); // the last octet
    EXPECT_EQ(Panel::state(), TGUI_OCTET_EDIT);
    turn("left", 6); // 5 down to 255
    panel.press();
    turn("right", 1); // OK
    panel.press();
    EXPECT_EQ(Panel::state(), TGUI_NETWORK);
    const unsigned char *ip = tgui_networkOctets(0);
    EXPECT_EQ(ip[0], 10);
    EXPECT_EQ(ip[3], 255);
    turn("right", 5); // Apply
    panel.press();
    EXPECT_EQ(tprop_settings.store.device.ip.addr[0], 0x0A0000FFu);
    EXPECT_EQ(tprop_settings.store.device.ip.addr[3], 0x08080808u);
    tgui_setNetworkReader(nullptr);
}

// With DHCP on, turning from DHCP skips the addresses; scrolled to "Back"
// the rows "IP address" to "Back" show.
TEST_F(PanelTest, NetworkWithDhcpScrollsToBack) {
    tgui_setNetworkReader([](tgui_netConfig_t *out) {
        out->dhcp = 1;
        const unsigned addr[5] = {0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0x01010101, 0x08080808};
        std::memcpy(out->addr, addr, sizeof addr);
        return 0;
    });
    panel.press();
    turn("right", 2);
    panel.press();
    ASSERT_EQ(Panel::state(), TGUI_NETWORK);
    expectShown("network_dhcp");
    panel.press();    // DHCP
    turn("right", 2); // Apply, then Back
    expectShown("network_back");
    turn("left", 2); // Apply, then DHCP
    panel.press();   // DHCP off
    EXPECT_FALSE(tgui_networkDhcp());
    tgui_setNetworkReader(nullptr);
}

// Dial events in any order and at any rate leave the panel on a page that
// takes the dial (or on the Updating page, which takes nothing).
TEST_F(PanelTest, DialEventsInAnyOrderLeaveAHandledState) {
    std::mt19937 random(39);
    std::uniform_int_distribution<int> event(0, 5);
    for (int i = 0; i < 600; ++i) {
        tgui_dial(uint8_t(event(random)));
        const int state = Panel::state();
        ASSERT_TRUE(tgui_pageShowing(state) != nullptr || state == TGUI_UPDATING) << "state " << state;
    }
    tgui_dial(TGUI_EVENT_RELEASED);
}

} // namespace
