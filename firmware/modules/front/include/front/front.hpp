#pragma once
// The front panel's chips on SPI bus 3: the MCP23S17 IO expander ("IO front",
// dial, display reset and enables), the PCA9957 LED driver ("Leds front",
// power-button RGB LED and backlight) and the display ("Lcd front"); the
// start-up that brings them up, and the "Rotary" dial thread.
#include "front/lcd.hpp"
#include "hal/spi.hpp"
#include "utilities/Thread.hpp"

#include <atomic>
#include <cstdint>
#include <pthread.h>

// One record form for the expander and the LED driver.
struct mcp23s17 {
    uint8_t owned;
    spi *pSpi;
    int fd; // -1 while closed
    char name[33];
    uint8_t address; // hardware address (expander: 2)
    spi device;      // storage of pSpi for the static instances
};
using pca9957 = mcp23s17;

// Expander registers (bank 0).
enum : uint8_t {
    MCP23S17_IODIRA = 0x00,
    MCP23S17_IODIRB = 0x01,
    MCP23S17_GPINTENA = 0x04,
    MCP23S17_GPINTENB = 0x05,
    MCP23S17_DEFVALA = 0x06,
    MCP23S17_INTCONA = 0x08,
    MCP23S17_IOCONA = 0x0A,
    MCP23S17_IOCONB = 0x0B,
    MCP23S17_GPPUA = 0x0C,
    MCP23S17_INTFA = 0x0E,
    MCP23S17_INTCAPA = 0x10,
    MCP23S17_GPIOA = 0x12,
    MCP23S17_GPIOB = 0x13,
};

// Device paths and settings of the three chips.
inline constexpr const char *FRONT_LCD_DEVICE = "/dev/spidev3.0";
inline constexpr const char *FRONT_LEDS_DEVICE = "/dev/spidev3.1";
inline constexpr const char *FRONT_IO_DEVICE = "/dev/spidev3.2";
constexpr uint8_t FRONT_IO_ADDRESS = 2;
// The expander's interrupt line (falling edge) and the LED registers.
constexpr int FRONT_DIAL_CHIP = 1;
constexpr int FRONT_DIAL_LINE = 8;
constexpr uint8_t PCA9957_PWM_RED = 16, PCA9957_PWM_GREEN = 17, PCA9957_PWM_BLUE = 18, PCA9957_PWM_BACKLIGHT = 19;

// Opens the chip's SPI device once: 0 when open (already or now), -1 when it does not open.
int mcp23s17_open(mcp23s17 *chip, const char *path);
// Stores the name: 0, or -1 for a null chip or a name longer than 32 characters.
int mcp23s17_setName(mcp23s17 *chip, const char *name);
int mcp23s17_wrByte(mcp23s17 *chip, uint8_t reg, uint8_t value);
uint8_t mcp23s17_rdByte(mcp23s17 *chip, uint8_t reg);
// ORs bits into GPIOB (read-modify-write).
int mcp23s17_setBits(mcp23s17 *chip, uint8_t bits);
int pca9957_wrByte(pca9957 *chip, uint8_t reg, uint8_t value);

// The static instances.
mcp23s17 *front_expander();
pca9957 *front_leds();
TFTLCD *front_lcd();

// Power-button LED: channel = brightness x component / 255 per colour.
void front_powerButtonSetColor(uint32_t color);
void front_powerButtonSetBrightness(uint8_t brightness);
// Writes the stored colour and brightness to PWM registers 16, 17, 18.
void front_powerButtonApply();

// One expander register write of a start-up table.
struct FrontRegisterWrite {
    uint8_t reg;
    uint8_t value;
};
// The device's expander programming (IOCON 0x44, display reset released).
extern const FrontRegisterWrite FRONT_expanderSetup[11];

// Programs the expander; opens it first when nobody has (the audio start-up
// may call this before front_init).
void front_ioInit();
// The same with another register table (written in order, then INTCAPA and
// GPIOA read to clear a pending interrupt).
void front_ioInitWith(const FrontRegisterWrite *writes, uint32_t count);
// Brings up the expander, LED driver, dial thread and display: returns 1 and
// sets the front-panel-ready flag.
int front_init();
// front_init with another expander table (the hardware test application's).
int front_initWith(const FrontRegisterWrite *writes, uint32_t count);
bool front_isReady();

// ---- the dial ----
enum : uint32_t { GUI_DIAL_LEFT = 1, GUI_DIAL_RIGHT = 2, GUI_DIAL_RELEASED = 3, GUI_DIAL_PRESSED = 4 };

struct Rotary {
    char name[33];
    pthread_mutex_t mutex; // the rotary mutex, held while an event is decoded and delivered
    Thread thread;         // running and the stop request live here
    uint8_t intEncoderA, intButton;
    uint8_t levelA, levelB, levelButton;
    uint32_t event;      // the event being delivered, 0 when none
    uint32_t lastButton; // the last button event delivered (3 at start)
    uint64_t lastTurnMs, lastButtonMs;
};

// What the dial thread hands events to: the screens install their
// dispatcher (GUI_handleDial) here; it reads rotary->event.
struct GuiContext {
    Rotary *rotary;
    std::atomic<void (*)(GuiContext *)> handleDial;
    void *user;
};
GuiContext &GUI_context();
Rotary *front_rotary();

// Asks the "Rotary" thread to end and waits for it (at most one poll period
// and a margin, about 3 s; a thread still running then is logged and left
// alone). For the process's end: nothing may poll the dial line after it.
void front_stopDial();

// Body of the "Rotary" thread (argument: the Rotary record).
void *GUI_rotaryThread(Thread *thread);
// One line event as the thread handles it: reads the expander on a falling
// edge and delivers at most one dial event. Takes the rotary mutex.
void GUI_rotaryEvent(Rotary *rotary, uint32_t eventId);
// One wait of the thread on the event descriptor fd (poll up to timeoutMs).
void GUI_rotaryWait(Rotary *rotary, int fd, int timeoutMs);
