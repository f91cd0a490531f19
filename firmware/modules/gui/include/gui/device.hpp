#pragma once
// What the screens read of the device and what their actions ask of it: an
// interface the device application implements over its store, shared memory
// and modules (app/panel), and tests with the recording fake of
// gui/testing/FakeDevice.hpp. The screens are built with one
// (GUI_buildScreens); nothing reaches the application another way.
//
// Reads of properties take the settings mutex inside; callers hold GUI locks,
// never the settings mutex.
#include "properties/PropertyValues.hpp"

#include <cstddef>
#include <cstdint>
#include <ctime>

// Level words of the shared memory window.
enum GuiLevel : uint8_t { GUI_LEVEL_LINE_IN, GUI_LEVEL_FLEX_IN, GUI_LEVEL_LINE_OUT, GUI_LEVEL_FLEX_OUT };

// Input channel kinds for marks and enables.
enum GuiInputKind : uint8_t { GUI_IN_LINE, GUI_IN_FLEX };

// The most channels of a kind a model has: line inputs 0..11 (Vorn U),
// everything else 0..7.
constexpr int GUI_MAX_CHANNELS = 12;
// GPI and GPO records of the Vorn U.
constexpr int GUI_GPI_COUNT = 12;
constexpr int GUI_GPO_COUNT = 12;

struct GuiGpioPort {
    uint8_t output; // direction, non-zero = output
    uint8_t analog; // analog mode value (1 = analog input)
    uint8_t value;  // current output value
};

// The versions the versions page shows, as the hardware reported them.
struct gui_versions_t {
    uint8_t ioFirmware[3] = {};   // I/O-board firmware, read at the audio start-up
    uint8_t mainFirmware[3] = {}; // board MCU firmware
    uint8_t ioHardware = 0;       // I/O-board hardware version
    uint8_t mainHardware = 0;     // board MCU main-board version value
};

class GuiDevice {
public:
    virtual ~GuiDevice() = default;

    // ---- what the main screen and the Connections pages show ----
    // Local time now; false when it cannot be read.
    virtual bool localTime(std::tm &out) = 0;
    // The time-valid flag (clock synchronised).
    virtual bool timeValid() = 0;
    // Stores the local time (epoch + UTC offset) into the device's time record.
    virtual void storeLocalTime(uint32_t seconds) = 0;
    // A level word (signed 32-bit, 0.01 dB) of channel i: line inputs 0..11
    // on the Vorn U, else 0..7; -8500 for a channel the model lacks.
    virtual int32_t level(GuiLevel which, int i) = 0;
    // The I/O-board type (1 model F, 2 model U).
    virtual uint8_t ioBoardType() = 0;
    // ENABLE of INPUT_FLEX (input) or OUTPUT_FLEX (output) SETTINGS i: 0 or an error.
    virtual int flexEnable(bool output, int i, uint8_t &enabled) = 0;
    // PHANTOM of an input (line inputs 0..11 on the Vorn U): 0 or an error.
    virtual int phantom(GuiInputKind kind, int i, uint8_t &on) = 0;
    // GAIN at PRE_GAIN of an input (0.01 dB): 0 or an error.
    virtual int preGain(GuiInputKind kind, int i, int16_t &gain) = 0;
    // The 24 GPIO ports' direction, analog mode and output value (Vorn F).
    virtual void gpioPorts(GuiGpioPort out[24]) = 0;
    // The value byte of GPI record k (0..11, Vorn U): 0 or an error (a model
    // without GPI records answers an error).
    virtual int gpiValue(int k, uint8_t &value) = 0;
    // GPO_ENABLE of GPO record k (0..11, Vorn U): 0 or an error. It answers
    // only while the board's GPIO configuration is 2 (the GPI/GPO board).
    virtual int gpoEnable(int k, uint8_t &enabled) = 0;
    // The device name (NAME), at most 32 characters.
    virtual void deviceName(char out[33]) = 0;

    // ---- the Device and Settings sections ----
    // The Dante module answers requests (the Dante page's entry needs it).
    virtual bool danteReady() = 0;
    // The versions the hardware reported at start-up.
    virtual void versions(gui_versions_t &out) = 0;
    // The live network configuration: 0 or an error (ip then stays as it was).
    virtual uint32_t readNetwork(prop_ip_t &ip) = 0;
    // Applies a network configuration the panel's "Apply" hands on: 0 or an error.
    virtual uint32_t applyNetwork(const prop_ip_t &ip) = 0;
    // The device's MAC as the store holds it.
    virtual void mac(uint8_t out[6]) = 0;
    // PINCODE as stored.
    virtual prop_pincode_t pincode() = 0;
    // Restores the factory settings (the default-settings hold): 0, or 1024
    // when a step failed.
    virtual uint32_t setDefaultSettings() = 0;
    // Writes the settings file now (and the backup copy when backup): 0 or an error.
    virtual uint32_t saveSettings(bool backup) = 0;
    // True while an update is offered, its version text copied into version
    // (size bytes, terminated).
    virtual bool updateNotice(char *version, size_t size) = 0;
    // Starts installing the offered update (runs until the install ends): 0 or an error.
    virtual uint32_t startAutoInstall() = 0;
};

// The device the screens were built with (null while they are not).
GuiDevice *GUI_device();
