#pragma once
// The front panel in the device application.
#include "gui/device.hpp"

// What the screens read of this device: the property store (under the
// settings mutex), the TIME record, the level words of the SHARC window and
// the I/O-board type.
class PanelDevice final : public GuiDevice {
public:
    bool localTime(std::tm &out) override;
    bool timeValid() override;
    void storeLocalTime(uint32_t seconds) override;
    int32_t level(GuiLevel which, int i) override;
    uint8_t ioBoardType() override;
    int flexEnable(bool output, int i, uint8_t &enabled) override;
    int phantom(GuiInputKind kind, int i, uint8_t &on) override;
    int preGain(GuiInputKind kind, int i, int16_t &gain) override;
    void gpioPorts(GuiGpioPort out[24]) override;
    void deviceName(char out[33]) override;
};

// Start-up step of the front panel: front_init unless the panel is up, the
// device reads, GUI_buildScreens, state 3, GUI_updateScreens.
void panel_start();
// Exit: stops the dial thread, then the screen threads (joined), and
// unhooks the dial.
void panel_stop();
