// The front panel's lock on the whole device as `make run` starts it: the
// dial is turned and pressed through vorn-simctl, the display is read back
// pixel by pixel. A press on the default-settings page while locked opens
// the pincode overlay; the right code unlocks; holding the dial 5 s
// restores the defaults, names the device after its MAC, announces the MAC
// and saves the settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "comm_system.hpp"
#include "e2e_support.hpp"

#include <gui/style.hpp>

using namespace commtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kOverlay = GUI_COLOUR_TITLE, kPanel = GUI_COLOUR_PANEL, kLight = GUI_COLOUR_LIGHT;

// The text (tag 1) of the record with this address and code in a run of
// records (a settings file).
std::optional<std::string> storedText(const std::string &file, uint32_t address, uint16_t code) {
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(file[at]) << 8 | uint8_t(file[at + 1])); };
    for (size_t pos = 0; pos + 8 <= file.size();) {
        const uint32_t a = uint32_t(u16(pos)) << 16 | u16(pos + 2);
        const uint16_t c = u16(pos + 4), len = u16(pos + 6);
        if (pos + 8 + len > file.size())
            return std::nullopt;
        if (a == address && c == code) {
            for (size_t p = pos + 8; p + 4 <= pos + 8 + len;) {
                const uint16_t plen = u16(p + 2);
                if (uint8_t(file[p + 1]) == 1 && p + 4 + plen <= pos + 8 + len)
                    return std::string(file.c_str() + p + 4, strnlen(file.c_str() + p + 4, plen));
                p += 4 + plen;
            }
        }
        pos += 8 + len;
    }
    return std::nullopt;
}

class PanelLockE2E : public ::testing::Test {
protected:
    void SetUp() override {
        sys = std::make_unique<CommSystem>(CommSystem::Options{.device = true});
        ASSERT_TRUE(sys->start()) << logs();
    }

    std::string logs() const {
        const std::string log = sys->appLog();
        return "--- vorn-f-app\n" + (log.size() <= 4000 ? log : log.substr(log.size() - 4000));
    }

    void dial(const std::vector<std::string> &action) {
        std::vector<std::string> request{"dial"};
        request.insert(request.end(), action.begin(), action.end());
        sys->simctl(request);
        // The application has taken the event once it raised the dial's
        // interrupt line again; the next event would otherwise overtake it.
        e2e::waitUntil([&] { return sys->simctl({"dial", "line"}).find("high") != std::string::npos; }, 30s, 10ms);
        std::this_thread::sleep_for(100ms);
    }

    std::optional<unsigned> pixel(int x, int y) {
        std::istringstream in(sys->simctl({"lcd", "pixel", std::to_string(x), std::to_string(y)}));
        std::string word, last;
        while (in >> word)
            last = word;
        try {
            return static_cast<unsigned>(std::stoul(last, nullptr, 16));
        } catch (...) {
            return std::nullopt;
        }
    }

    // Waits (generously) until the pixel shows the colour.
    bool waitPixel(int x, int y, unsigned colour, std::chrono::seconds timeout = 20s) {
        return e2e::waitUntil([&] { return pixel(x, y) == colour; }, timeout, 50ms);
    }

    // The page dot that is lit (1..4), or 0.
    int litDot() {
        for (int dot = 1; dot <= 4; ++dot)
            if (pixel(160 + 26 * (dot - 1) + 3, 52) == kLight)
                return dot;
        return 0;
    }

    std::unique_ptr<CommSystem> sys;
};

TEST_F(PanelLockE2E, LockedDefaultsNeedThePinThenTheHoldRestoresAndRenames) {
    // The panel shows a screen: the title bar is up.
    ASSERT_TRUE(waitPixel(200, 10, kOverlay, 120s)) << logs();
    // Main screen -> menu -> Settings (the network page).
    dial({"press"});
    dial({"release"});
    ASSERT_TRUE(waitPixel(8, 93, GUI_COLOUR_AMBER)) << "menu with Connections selected";
    dial({"right", "2"});
    ASSERT_TRUE(waitPixel(8, 207, GUI_COLOUR_AMBER)) << "Settings selected";
    dial({"release"});
    ASSERT_TRUE(waitPixel(300, 100, GUI_COLOUR_SEPARATOR)) << "the network page's value column";
    // Past the right arrow: the Dante page when the module is ready, else
    // the default-settings page (dot 4).
    dial({"right", "2"});
    // The dots are drawn after the page: each is waited for.
    int dot = 0;
    e2e::waitUntil([&] { return (dot = litDot()) == 2 || dot == 4; }, 20s, 50ms);
    if (dot == 2)
        dial({"right", "2"});
    ASSERT_TRUE(waitPixel(210, 100, kPanel)) << "the default-settings page's panel";
    ASSERT_TRUE(e2e::waitUntil([&] { return litDot() == 4; }, 20s, 50ms)) << "dot " << litDot() << " lit";

    // Locked: the press opens the overlay instead of the countdown.
    dial({"press"});
    ASSERT_TRUE(waitPixel(40, 150, kOverlay)) << "the overlay";
    dial({"release"}); // swallowed: the release of the opening press
    // 1 2 3 4 (the factory code): each position chosen, dialled, confirmed.
    for (int digit = 1; digit <= 4; ++digit) {
        if (digit > 1)
            dial({"right"});
        dial({"release"});
        dial({"right", std::to_string(digit)});
        dial({"release"});
    }
    ASSERT_TRUE(sys->waitForAppLog("validation pincode valid", 30s)) << logs();
    EXPECT_EQ(sys->appLog().find("validation pincode invalid"), std::string::npos);
    ASSERT_TRUE(waitPixel(40, 150, kPanel)) << "the overlay is closed";

    // Unlocked: holding 5 s restores the defaults. A client connected
    // meanwhile hears the MAC announced.
    const fs::path sav = fs::path(sys->root()) / "mnt/settings/vorn.sav";
    const auto before = fs::exists(sav) ? fs::last_write_time(sav) : fs::file_time_type{};
    int fd = tcpConnect();
    ASSERT_GE(fd, 0);
    dial({"press"});
    // The announcement is a binary command message: a record at address 0
    // with code 3 (MAC).
    const std::string macRecord("\0\0\0\0\0\x03", 6);
    const std::string heard = readUntil(fd, macRecord, 60s);
    close(fd);
    EXPECT_NE(heard.find(macRecord), std::string::npos) << heard.size() << " bytes heard";
    ASSERT_TRUE(waitPixel(8, 93, GUI_COLOUR_AMBER, 60s)) << "back on the menu" << logs();
    dial({"release"});
    EXPECT_EQ(sys->appLog().find("default settings failed"), std::string::npos) << logs();

    // vorn.sav was written, with the name made from the MAC's last three bytes.
    ASSERT_TRUE(fs::exists(sav));
    EXPECT_NE(fs::last_write_time(sav), before);
    // The MAC register as the board MCU sends it ("ok " and hex bytes); the
    // name takes the last three bytes received.
    std::string mac;
    for (std::istringstream in(sys->simctl({"mcu", "reg", "38"})); in >> mac;) {
    }
    ASSERT_EQ(mac.size(), 12u) << sys->simctl({"mcu", "reg", "38"});
    const std::string suffix = "-" + mac.substr(6);
    const std::optional<std::string> name = storedText(e2e::readFile(sav), 0, 7);
    ASSERT_TRUE(name.has_value());
    EXPECT_NE(name->find(suffix), std::string::npos) << *name << " / " << suffix;
    EXPECT_EQ(name->size() - name->find(suffix), std::string(suffix).size()) << *name;
}

} // namespace
