#pragma once
// What the screens read of the device: an interface the device application
// implements over its store, shared memory and modules (app), and tests with
// a fake. Reads of properties take the settings mutex inside; callers hold
// GUI locks, never the settings mutex.
#include <cstdint>
#include <ctime>

// Level words of the shared memory window.
enum GuiLevel : uint8_t { GUI_LEVEL_LINE_IN, GUI_LEVEL_FLEX_IN, GUI_LEVEL_LINE_OUT, GUI_LEVEL_FLEX_OUT };

// Input channel kinds for marks and enables.
enum GuiInputKind : uint8_t { GUI_IN_LINE, GUI_IN_FLEX };

struct GuiGpioPort {
    uint8_t output; // direction, non-zero = output
    uint8_t analog; // analog mode value (1 = analog input)
    uint8_t value;  // current output value
};

class GuiDevice {
public:
    virtual ~GuiDevice() = default;
    // Local time now; false when it cannot be read.
    virtual bool localTime(std::tm &out) = 0;
    // The time-valid flag (clock synchronised).
    virtual bool timeValid() = 0;
    // Stores the local time (epoch + UTC offset) into the device's time record.
    virtual void storeLocalTime(uint32_t seconds) = 0;
    // A level word (signed 32-bit) of channel i (0..7).
    virtual int32_t level(GuiLevel which, int i) = 0;
    // The I/O-board type (1 model F, 2 model U).
    virtual uint8_t ioBoardType() = 0;
    // ENABLE of INPUT_FLEX (input) or OUTPUT_FLEX (output) SETTINGS i: 0 or an error.
    virtual int flexEnable(bool output, int i, uint8_t &enabled) = 0;
    // PHANTOM of an input: 0 or an error.
    virtual int phantom(GuiInputKind kind, int i, uint8_t &on) = 0;
    // GAIN at PRE_GAIN of an input (0.01 dB): 0 or an error.
    virtual int preGain(GuiInputKind kind, int i, int16_t &gain) = 0;
    // The 24 GPIO ports' direction, analog mode and output value.
    virtual void gpioPorts(GuiGpioPort out[24]) = 0;
    // The device name (NAME), at most 32 characters.
    virtual void deviceName(char out[33]) = 0;
};

// The installed device (null: the pages show nothing live).
void GUI_setDevice(GuiDevice *device);
GuiDevice *GUI_device();
