#pragma once
// The front panel in the device application.
#include "gui/device.hpp"

// What only the start-up can give the panel: the announcements of the
// device's network identity and the versions it read from the hardware.
struct PanelLinks {
    uint32_t (&notifyMac)(const uint8_t mac[6]); // prop_notifyMac
    uint32_t (&notifyIp)(const prop_ip_t *ip);   // prop_notifyIp
    void (&versions)(gui_versions_t *out);
};

// What the screens read of this device and ask of it: the property store
// (under the settings mutex), the TIME record, the level words of the SHARC
// window, the I/O-board type, the network, the settings file, the Dante
// module and the update watcher. It serves the channels of the model it is
// built for (line inputs 0-11 on the Vorn U, 0-7 on the Vorn F; no Flex
// channels on the Vorn U); the Vorn U's GPI value bytes and its stored GPO
// enables, the latter only while the I/O board reports the GPI/GPO
// configuration (board type 2).
class PanelDevice final : public GuiDevice {
public:
    explicit PanelDevice(const PanelLinks &links) : m_links(links) {}

    bool localTime(std::tm &out) override;
    bool timeValid() override;
    void storeLocalTime(uint32_t seconds) override;
    int32_t level(GuiLevel which, int i) override;
    uint8_t ioBoardType() override;
    int flexEnable(bool output, int i, uint8_t &enabled) override;
    int phantom(GuiInputKind kind, int i, uint8_t &on) override;
    int preGain(GuiInputKind kind, int i, int16_t &gain) override;
    void gpioPorts(GuiGpioPort out[24]) override;
    int gpiValue(int k, uint8_t &value) override;
    int gpoEnable(int k, uint8_t &enabled) override;
    void deviceName(char out[33]) override;

    bool danteReady() override;
    void versions(gui_versions_t &out) override;
    uint32_t readNetwork(prop_ip_t &ip) override;
    uint32_t applyNetwork(const prop_ip_t &ip) override;
    void mac(uint8_t out[6]) override;
    prop_pincode_t pincode() override;
    uint32_t setDefaultSettings() override;
    uint32_t saveSettings(bool backup) override;
    bool updateNotice(char *version, size_t size) override;
    uint32_t startAutoInstall() override;

private:
    PanelLinks m_links;
};

// Restores the factory settings from the front panel: defaults into the
// store and through every property's setter (level 50), the MAC read and
// announced through notifyMac, the device name made "<default name>-xxyyzz"
// from the last three MAC bytes, the names pushed to the Dante module. 0, or
// 1024 when the defaults, the MAC read or the Dante push failed (logged).
uint32_t panel_setDefaultSettings(uint32_t (&notifyMac)(const uint8_t mac[6]));

// Start-up step of the front panel: front_init unless the panel is up, the
// model's screens (pages: GUI_pagesF or GUI_pagesU) built on device, state 3,
// GUI_updateScreens. The device and the table stay in use until panel_stop.
struct GuiPageTable;
void panel_start(GuiDevice &device, const GuiPageTable &pages);
// Exit: stops the dial thread, then the screen threads (joined), and
// unhooks the dial.
void panel_stop();
