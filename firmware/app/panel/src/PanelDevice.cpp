// The device as the front panel's screens read it.
#include "app/panel.hpp"

#include "app/app_context.hpp"
#include "app/network.hpp"
#include "app/settings.hpp"
#include "app/settings_state.hpp"
#include "app/time.hpp"
#include "app/update.hpp"
#include "daibrd/dai_cmd.hpp"
#include "dante/DanteLink.hpp"
#include "properties/Accessors.hpp"
#include "properties/PropertyStore.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/McdataLayout.hpp"

#include <cstring>
#include <ctime>
#include <type_traits>

namespace {

// The model's channel counts as its store holds them: line inputs (12 on the
// Vorn U, 8 on the Vorn F), line outputs, and the Flex channels where the
// model has them (none on the Vorn U).
using SettingsStore = decltype(properties_settingsStore);
constexpr int kLineInputs = int(std::extent_v<decltype(SettingsStore::inputLine)>);
constexpr int kLineOutputs = int(std::extent_v<decltype(SettingsStore::outputLine)>);
template <typename S> constexpr int flexCount() {
    if constexpr (requires { S::inputFlex; })
        return int(std::extent_v<decltype(S::inputFlex)>);
    return 0;
}
constexpr int kFlexChannels = flexCount<SettingsStore>();

// GPO_ENABLE of GPO record 0: group 9, member 0x97.
constexpr uint32_t kGpoEnableBase = 0x09970000u;

bool inRange(int i, int count) {
    return i >= 0 && i < count;
}

int channelCount(GuiInputKind kind) {
    return kind == GUI_IN_LINE ? kLineInputs : kFlexChannels;
}

// The store's Flex channels and GPIO ports, where the model has them (a
// model without them gives null and the screens' reads answer 16).
template <typename Store> prop_channelIn_t *flexIn(Store &s, int i) {
    if constexpr (requires { s.inputFlex; })
        return &s.inputFlex[i];
    return nullptr;
}
template <typename Store> prop_channelOut_t *flexOut(Store &s, int i) {
    if constexpr (requires { s.outputFlex; })
        return &s.outputFlex[i];
    return nullptr;
}

const prop_channelIn_t *input(GuiInputKind kind, int i) {
    return kind == GUI_IN_LINE ? &properties_settingsStore.inputLine[i] : flexIn(properties_settingsStore, i);
}

// The 24 ports as the screens show them: model F's GPIO channels, or the
// GPIs (ports 0-11) and GPOs (ports 12-23) of a model with contact groups.
template <typename Store> void readPorts(const Store &s, GuiGpioPort out[24]) {
    if constexpr (requires { s.gpio; }) {
        for (int i = 0; i < 24; ++i) {
            out[i].output = s.gpio[i].gpioDirection;
            out[i].analog = s.gpio[i].triggerVoltage.mode;
            out[i].value = s.gpio[i].gpoEnable;
        }
    } else {
        constexpr int kGpis = sizeof s.gpi / sizeof s.gpi[0];
        constexpr int kGpos = sizeof s.gpo / sizeof s.gpo[0];
        for (int i = 0; i < 24; ++i) {
            out[i] = GuiGpioPort{};
            if (i < kGpis) {
                out[i].analog = s.gpi[i].triggerVoltage.mode;
            } else if (i - kGpis < kGpos) {
                out[i].output = 1;
                out[i].value = s.gpo[i - kGpis].gpoEnable;
            }
        }
    }
}

// The value byte of GPI record k, which the input poll keeps current; the
// caller holds the settings mutex. The Vorn F store has GPIO ports, no GPI
// records: 16.
template <typename S> int readGpiValue(const S &s, int k, uint8_t &value) {
    if constexpr (requires { s.gpi; }) {
        if (!inRange(k, int(std::extent_v<decltype(S::gpi)>)))
            return 16;
        value = s.gpi[k].gpiValue.state;
        return 0;
    }
    return 16;
}

// The stored GPO ENABLE of GPO record k (0x09970000 + k); the caller holds
// the settings mutex. The Vorn F store has no GPO records: 16.
template <typename S> int readGpoEnable(S &s, int k, uint8_t &enabled) {
    if constexpr (requires { s.gpo; }) {
        if (!inRange(k, int(std::extent_v<decltype(S::gpo)>)))
            return 16;
        uint8_t *value = nullptr;
        if (const uint32_t r = properties_getStructGpoEnable(kGpoEnableBase + uint32_t(k), &s, &value))
            return int(r);
        enabled = *value;
        return 0;
    }
    return 16;
}

// The I/O board reports the GPI/GPO configuration (its GPIO channels' board
// type 2): only then are the GPO enables the panel's to show.
bool gpioConfigurationU() {
    const DAIBRD_Handler_t *io = App_Hdlr.pIoBoard;
    return io != nullptr && io->hwBrdVersion.boardType == eDAIBRD_Board_U;
}

} // namespace

bool PanelDevice::localTime(std::tm &out) {
    const std::time_t now = std::time(nullptr);
    return ::localtime_r(&now, &out) != nullptr;
}

bool PanelDevice::timeValid() {
    prop_time_t value{};
    return time_get(&value) == 0 && value.synchronised != 0;
}

void PanelDevice::storeLocalTime(uint32_t seconds) {
    time_storeLocalTime(seconds);
}

int32_t PanelDevice::level(GuiLevel which, int i) {
    const int count = which == GUI_LEVEL_LINE_IN    ? kLineInputs
                      : which == GUI_LEVEL_LINE_OUT ? kLineOutputs
                                                    : kFlexChannels;
    if (!inRange(i, count) || !MCDATA_attached())
        return -8500;
    const sharc::Window &w = MCDATA_window();
    if (!w.valid())
        return -8500;
    switch (which) {
    case GUI_LEVEL_LINE_IN:
        return w.loadSigned(sharc::off::kLineInLevel + sharc::off::kInLevelStride * i);
    case GUI_LEVEL_FLEX_IN:
        return w.loadSigned(sharc::off::kFlexInLevel + sharc::off::kInLevelStride * i);
    case GUI_LEVEL_LINE_OUT:
        return w.loadSigned(sharc::off::kLineOutLevel + sharc::off::kOutLevelStride * i);
    case GUI_LEVEL_FLEX_OUT:
        return w.loadSigned(sharc::off::kFlexOutLevel + sharc::off::kOutLevelStride * i);
    }
    return -8500;
}

uint8_t PanelDevice::ioBoardType() {
    return App_Hdlr.ioBoardType.load();
}

int PanelDevice::flexEnable(bool output, int i, uint8_t &enabled) {
    if (!inRange(i, kFlexChannels))
        return 16;
    SettingsLock lock;
    const prop_channelIn_t *in = flexIn(properties_settingsStore, i);
    const prop_channelOut_t *out = flexOut(properties_settingsStore, i);
    if (output ? out == nullptr : in == nullptr)
        return 16;
    enabled = output ? out->enable : in->enable;
    return 0;
}

int PanelDevice::phantom(GuiInputKind kind, int i, uint8_t &on) {
    if (!inRange(i, channelCount(kind)))
        return 16;
    SettingsLock lock;
    const prop_channelIn_t *in = input(kind, i);
    if (in == nullptr)
        return 16;
    on = in->phantom;
    return 0;
}

int PanelDevice::preGain(GuiInputKind kind, int i, int16_t &gain) {
    if (!inRange(i, channelCount(kind)))
        return 16;
    SettingsLock lock;
    const prop_channelIn_t *in = input(kind, i);
    if (in == nullptr)
        return 16;
    gain = in->preGain;
    return 0;
}

void PanelDevice::gpioPorts(GuiGpioPort out[24]) {
    SettingsLock lock;
    readPorts(properties_settingsStore, out);
}

int PanelDevice::gpiValue(int k, uint8_t &value) {
    SettingsLock lock;
    return readGpiValue(properties_settingsStore, k, value);
}

int PanelDevice::gpoEnable(int k, uint8_t &enabled) {
    if (!gpioConfigurationU())
        return 1024;
    SettingsLock lock;
    return readGpoEnable(properties_settingsStore, k, enabled);
}

void PanelDevice::deviceName(char out[33]) {
    SettingsLock lock;
    std::memset(out, 0, 33);
    std::strncpy(out, properties_settingsStore.device.name.name, 32);
}

bool PanelDevice::danteReady() {
    return dante_isReady();
}

void PanelDevice::versions(gui_versions_t &out) {
    m_links.versions(&out);
}

uint32_t PanelDevice::readNetwork(prop_ip_t &ip) {
    return network_readConfig(&ip);
}

uint32_t PanelDevice::applyNetwork(const prop_ip_t &ip) {
    return m_links.notifyIp(&ip);
}

void PanelDevice::mac(uint8_t out[6]) {
    SettingsLock lock;
    std::memcpy(out, &properties_settingsStore.device.mac, 6);
}

prop_pincode_t PanelDevice::pincode() {
    SettingsLock lock;
    return properties_settingsStore.device.pincode;
}

uint32_t PanelDevice::setDefaultSettings() {
    return panel_setDefaultSettings(m_links.notifyMac);
}

uint32_t PanelDevice::saveSettings(bool backup) {
    return settings_save(backup);
}

bool PanelDevice::updateNotice(char *version, size_t size) {
    return update_noticeText(version, size);
}

uint32_t PanelDevice::startAutoInstall() {
    return update_startAutoInstall();
}
