/*
 * Answers device calls from plain public fields and returns preset results for the actions, so
 * screens can run without hardware. Overrides that touch the fields hold one mutex while they copy
 * a value out or add to a record. A test that changes fields while screen threads run must hold
 * that mutex itself, and can look at the records through read. The constructor loads the standard
 * scene through reset, which a test can call again to start over.
 */
#pragma once
// The recording fake of GuiDevice: fixed readings a test changes one by one,
// and every action the screens ask of the device kept for the test to look
// at. Thread-safe: screen threads read it while the test writes.
#include "gui/device.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace guitest {

class FakeDevice final : public GuiDevice {
public:
    // Not recursive: code that holds it must not call reset, read or an override that locks.
    std::mutex mutex;
    // ---- readings ----
    int32_t levels[4][GUI_MAX_CHANNELS] = {};
    uint8_t phantoms[2][GUI_MAX_CHANNELS] = {};
    int16_t gains[2][GUI_MAX_CHANNELS] = {};
    int gainError[2][GUI_MAX_CHANNELS] = {};
    uint8_t flexIn[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t flexOut[8] = {};
    GuiGpioPort ports[24] = {};
    uint8_t gpi[GUI_GPI_COUNT] = {};
    uint8_t gpo[GUI_GPO_COUNT] = {};
    uint8_t gpioConfig = 2; // the board's GPIO configuration (2: GPI/GPO board)
    // These two count calls, failed ones included, so a test can see how often a page asks.
    int gpiValueReads = 0;
    int gpoEnableReads = 0;
    bool valid = false;
    std::tm now{};
    uint8_t boardType = 1;
    bool dante = false;
    gui_versions_t versionsValue{{1, 2, 3}, {2, 0, 7}, 1, 2};
    prop_ip_t network{};
    uint8_t macValue[6] = {0x00, 0x1d, 0xc1, 0x12, 0x34, 0x56};
    prop_pincode_t pin{{1, 2, 3, 4}, 4};
    bool offer = false;
    const char *offerVersion = "1.6.0";
    // ---- answers of the actions ----
    uint32_t defaultsResult = 0;
    uint32_t saveResult = 0;
    uint32_t applyResult = 0;
    // ---- what the screens asked for ----
    uint32_t stored = 0; // the last local time stored
    int storeCount = 0;
    std::vector<prop_ip_t> applied;
    std::vector<bool> saves; // the backup flag of each save
    int defaults = 0;
    int installs = 0;

    FakeDevice() { reset(); }
    // Leaves versionsValue, macValue and offerVersion alone, so a test that changes those must put
    // them back itself.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        // A fixed mix of classes: none, signal below 0, signal above 0, clip.
        // Line inputs 9 to 12: signal, clip, none and far below -85 dB.
        static constexpr int32_t kMix[GUI_MAX_CHANNELS] = {-8600, -7000, -6001, -6000, -20,   0,
                                                           999,   1000,  -300,  2000,  -6500, -99999};
        // All four rows get the same mix, so a channel reads alike whichever level is asked for.
        for (auto &row : levels)
            std::memcpy(row, kMix, sizeof kMix);
        std::memset(phantoms, 0, sizeof phantoms);
        std::memset(gainError, 0, sizeof gainError);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < GUI_MAX_CHANNELS; ++i)
                gains[k][i] = int16_t(i < 3 || i == 10 ? 0 : 4000);
        // Channel 1 has phantom power in both kinds, channel 9 only in the first, so mixing up the
        // kinds shows.
        phantoms[0][1] = phantoms[1][1] = 1;
        phantoms[0][9] = 1;
        // Inputs are enabled except for index 6, outputs only at 6 and 7. Index 6 is thus output
        // only, index 7 is both, and the rest are input only.
        for (int i = 0; i < 8; ++i) {
            flexIn[i] = i != 6;
            flexOut[i] = i >= 6;
        }
        // The three members follow different patterns: port 0 has the first and third set, port 1
        // only the second, port 2 none, port 3 only the first.
        for (int i = 0; i < 24; ++i)
            ports[i] = GuiGpioPort{uint8_t(i % 3 == 0), uint8_t(i % 3 == 1), uint8_t(i % 6 == 0)};
        // One loop fills both arrays, so GUI_GPO_COUNT must not be smaller than GUI_GPI_COUNT.
        // Inputs 0, 3, 6 and so on are set, and outputs 1, 5, 9 and so on.
        for (int k = 0; k < GUI_GPI_COUNT; ++k) {
            gpi[k] = uint8_t(k % 3 == 0);
            gpo[k] = uint8_t(k % 4 == 1);
        }
        gpioConfig = 2;
        gpiValueReads = gpoEnableReads = 0;
        valid = false;
        now = std::tm{};
        // The tm fields count years from 1900 and months from 0, so month 11 is the twelfth.
        // Weekday and day of the year stay 0.
        now.tm_year = 126;
        now.tm_mon = 11;
        now.tm_mday = 14;
        now.tm_hour = 9;
        now.tm_min = 41;
        boardType = 1;
        dante = false;
        network = prop_ip_t{0, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xC0A80101, 0x08080808};
        pin = prop_pincode_t{{1, 2, 3, 4}, 4};
        offer = false;
        defaultsResult = saveResult = applyResult = 0;
        stored = 0;
        storeCount = 0;
        applied.clear();
        saves.clear();
        defaults = installs = 0;
    }

    // Succeeds even while valid is false; whether the time can be relied on is answered separately
    // by timeValid.
    bool localTime(std::tm &out) override {
        std::lock_guard<std::mutex> lock(mutex);
        out = now;
        return true;
    }
    bool timeValid() override {
        std::lock_guard<std::mutex> lock(mutex);
        return valid;
    }
    void storeLocalTime(uint32_t seconds) override {
        std::lock_guard<std::mutex> lock(mutex);
        stored = seconds;
        ++storeCount;
    }
    int32_t level(GuiLevel which, int i) override {
        std::lock_guard<std::mutex> lock(mutex);
        // A channel out of range reads as -85 dB instead of reaching past the row. The level kind
        // is not checked.
        return i >= 0 && i < GUI_MAX_CHANNELS ? levels[which][i] : -8500;
    }
    uint8_t ioBoardType() override {
        std::lock_guard<std::mutex> lock(mutex);
        return boardType;
    }
    // The index is used unchecked, so callers must keep it within 0 to 7.
    int flexEnable(bool output, int i, uint8_t &enabled) override {
        std::lock_guard<std::mutex> lock(mutex);
        enabled = output ? flexOut[i] : flexIn[i];
        return 0;
    }
    int phantom(GuiInputKind kind, int i, uint8_t &on) override {
        std::lock_guard<std::mutex> lock(mutex);
        on = phantoms[kind][i];
        return 0;
    }
    int preGain(GuiInputKind kind, int i, int16_t &gain) override {
        std::lock_guard<std::mutex> lock(mutex);
        gain = gains[kind][i];
        return gainError[kind][i];
    }
    void gpioPorts(GuiGpioPort out[24]) override {
        std::lock_guard<std::mutex> lock(mutex);
        // The size is that of the member array, so out needs room for all 24 ports.
        std::memcpy(out, ports, sizeof ports);
    }
    int gpiValue(int k, uint8_t &value) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++gpiValueReads;
        // On this error value is left untouched, so the caller must look at the result first.
        if (k < 0 || k >= GUI_GPI_COUNT)
            return 16;
        value = gpi[k];
        return 0;
    }
    int gpoEnable(int k, uint8_t &enabled) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++gpoEnableReads;
        // Unlike gpiValue, this also fails for a valid index when the board is not configured as
        // type 2.
        if (k < 0 || k >= GUI_GPO_COUNT || gpioConfig != 2)
            return 16;
        enabled = gpo[k];
        return 0;
    }
    // Needs no lock, since the name is a constant; with its terminator it fits the 33 bytes.
    void deviceName(char out[33]) override { std::strcpy(out, "Vorn test"); }

    bool danteReady() override {
        std::lock_guard<std::mutex> lock(mutex);
        return dante;
    }
    void versions(gui_versions_t &out) override {
        std::lock_guard<std::mutex> lock(mutex);
        out = versionsValue;
    }
    uint32_t readNetwork(prop_ip_t &ip) override {
        std::lock_guard<std::mutex> lock(mutex);
        ip = network;
        return 0;
    }
    uint32_t applyNetwork(const prop_ip_t &ip) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Kept in call order, so a test can check both the number of attempts and what each one
        // held.
        applied.push_back(ip);
        return applyResult;
    }
    void mac(uint8_t out[6]) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::memcpy(out, macValue, sizeof macValue);
    }
    prop_pincode_t pincode() override {
        std::lock_guard<std::mutex> lock(mutex);
        return pin;
    }
    uint32_t setDefaultSettings() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++defaults;
        return defaultsResult;
    }
    uint32_t saveSettings(bool backup) override {
        std::lock_guard<std::mutex> lock(mutex);
        saves.push_back(backup);
        return saveResult;
    }
    bool updateNotice(char *version, size_t size) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Without an offer the text becomes empty instead of keeping old content. A version too
        // long for the buffer is cut but still terminated.
        std::snprintf(version, size, "%s", offer ? offerVersion : "");
        return offer;
    }
    uint32_t startAutoInstall() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++installs;
        return 0;
    }
    // Reads a recorded value under the mutex.
    template <typename Fn> auto read(Fn fn) {
        std::lock_guard<std::mutex> lock(mutex);
        return fn(*this);
    }
};

} // namespace guitest
