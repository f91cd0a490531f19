/*
 * Brings up the front panel over SPI and holds the register access for the IO expander and the LED
 * driver. The start-up runs in a fixed order: expander, LED driver, dial thread, display. The
 * expander comes first because its port B carries the LED enable and the display reset that the
 * later steps switch. The chip records, the display handle and the button colour are static state
 * shared by these functions, and the ready flag is set only after the display has been
 * initialised.
 */
#include "front/front.hpp"

#include "hal/gpio.hpp"
#include "log/Assert.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {

mcp23s17 g_expander{0, nullptr, -1, {}, 0, {}};
pca9957 g_leds{0, nullptr, -1, {}, 0, {}};
// Zero-filled, so its fd starts at 0 and not at -1. Until the first start-up only the null pSpi
// shows that it is not open, which is why front_initWith tests both.
TFTLCD g_lcd{};
spi g_lcdSpi{};
std::atomic<bool> g_ready{false};

// Kept as 0xRRGGBB together with the brightness, so that changing one recomputes the channels with
// the other's last value.
uint32_t g_buttonColor = 0;
uint8_t g_buttonBrightness = 0;

constexpr uint32_t kIoSpeed = 1000000;
constexpr uint32_t kLedSpeed = 1000000;
constexpr uint32_t kLcdSpeed = 30000000;

void sleepMs(unsigned ms) {
    usleep(ms * 1000u);
}

bool isOpen(const mcp23s17 *chip) {
    return chip->pSpi != nullptr && chip->fd >= 0;
}

// Clears the record and gives it a fresh SPI object, descriptor -1.
void prepare(mcp23s17 *chip) {
    *chip = mcp23s17{0, nullptr, -1, {}, 0, {}};
    // pSpi belongs to this record's own device member, so a record must stay where it is and not
    // be copied once prepared.
    chip->pSpi = spi_create(&chip->device);
}

// Control byte: 0x40 for a write, 0x41 for a read, with the address in bits 1 to 3. Address 2
// gives 0x44 and 0x45.
uint8_t opcode(const mcp23s17 *chip, bool read) {
    return static_cast<uint8_t>((read ? 0x41 : 0x40) | ((chip->address << 1) & 0x0E));
}

// The expander as the audio start-up and front_init need it: open on spidev3.2.
void openExpander() {
    // Only a closed expander is prepared. Clearing an open one would lose the descriptor that an
    // earlier front_ioInit obtained.
    if (!isOpen(&g_expander)) {
        prepare(&g_expander);
        mcp23s17_open(&g_expander, FRONT_IO_DEVICE);
    }
    spi_setSpeed(g_expander.pSpi, kIoSpeed);
    // Has to follow prepare, which zeroes the address, and precede the first register access,
    // which builds its control byte from it.
    g_expander.address = FRONT_IO_ADDRESS;
    mcp23s17_setName(&g_expander, "IO front");
}

} // namespace

int mcp23s17_open(mcp23s17 *chip, const char *path) {
    if (!LIB_ASSERT(chip != nullptr))
        return -1;
    if (chip->pSpi == nullptr)
        chip->pSpi = spi_create(&chip->device);
    if (chip->fd >= 0)
        return 0;
    if (spi_open(chip->pSpi, path) != 0) {
        chip->fd = -1;
        return -1;
    }
    chip->fd = chip->pSpi->fd;
    return 0;
}

// A name that is too long is refused, not cut. The SPI object gets a copy as well, so set the name
// after the object exists.
int mcp23s17_setName(mcp23s17 *chip, const char *name) {
    if (chip == nullptr || name == nullptr || std::strlen(name) > 32)
        return -1;
    std::strncpy(chip->name, name, 32);
    chip->name[32] = '\0';
    if (chip->pSpi != nullptr) {
        std::strncpy(chip->pSpi->name, name, 32);
        chip->pSpi->name[32] = '\0';
    }
    return 0;
}

// The result is -1 only when there is no chip or SPI object. A failed transfer still returns 0.
int mcp23s17_wrByte(mcp23s17 *chip, uint8_t reg, uint8_t value) {
    if (chip == nullptr || chip->pSpi == nullptr)
        return -1;
    const uint8_t tx[3] = {opcode(chip, false), reg, value};
    uint8_t rx[3] = {};
    spi_ReadWrite(chip->pSpi, tx, rx, 3); // errors are logged by the SPI layer
    return 0;
}

// The register value arrives while the third, dummy byte is clocked out, hence rx[2]. The 255
// returned without a chip cannot be told from a register that reads 0xFF.
uint8_t mcp23s17_rdByte(mcp23s17 *chip, uint8_t reg) {
    if (chip == nullptr || chip->pSpi == nullptr)
        return 255;
    const uint8_t tx[3] = {opcode(chip, true), reg, 0};
    uint8_t rx[3] = {};
    spi_ReadWrite(chip->pSpi, tx, rx, 3);
    return rx[2];
}

// Can only raise bits: with GPIOB at 0x09, bits 0x04 write back 0x0D. Lowering a bit needs its own
// read, mask and write, as in the display reset.
int mcp23s17_setBits(mcp23s17 *chip, uint8_t bits) {
    if (chip == nullptr || chip->pSpi == nullptr)
        return -1;
    const uint8_t value = mcp23s17_rdByte(chip, MCP23S17_GPIOB);
    return mcp23s17_wrByte(chip, MCP23S17_GPIOB, static_cast<uint8_t>(value | bits));
}

int pca9957_wrByte(pca9957 *chip, uint8_t reg, uint8_t value) {
    if (chip == nullptr || chip->pSpi == nullptr)
        return -1;
    const uint8_t tx[2] = {static_cast<uint8_t>(reg << 1), value}; // bit 0 clear: write
    uint8_t rx[2] = {};
    spi_ReadWrite(chip->pSpi, tx, rx, 2);
    return 0;
}

mcp23s17 *front_expander() {
    return &g_expander;
}

pca9957 *front_leds() {
    return &g_leds;
}

TFTLCD *front_lcd() {
    return &g_lcd;
}

// Integer scaling, rounded down: brightness 128 with component 200 gives 25600 / 255 = 100. At
// brightness 255 the components go out unchanged.
void front_powerButtonApply() {
    const uint32_t r = (g_buttonColor >> 16) & 0xFF, g = (g_buttonColor >> 8) & 0xFF, b = g_buttonColor & 0xFF;
    pca9957_wrByte(&g_leds, PCA9957_PWM_RED, static_cast<uint8_t>(g_buttonBrightness * r / 255));
    pca9957_wrByte(&g_leds, PCA9957_PWM_GREEN, static_cast<uint8_t>(g_buttonBrightness * g / 255));
    pca9957_wrByte(&g_leds, PCA9957_PWM_BLUE, static_cast<uint8_t>(g_buttonBrightness * b / 255));
}

void front_powerButtonSetColor(uint32_t color) {
    g_buttonColor = color & 0xFFFFFF;
    front_powerButtonApply();
}

void front_powerButtonSetBrightness(uint8_t brightness) {
    g_buttonBrightness = brightness;
    front_powerButtonApply();
}

// Written from first to last, so the interrupt pin mode is set before any interrupt is enabled. A
// set direction bit means input: 0xF8 makes A3 to A7 inputs, with pull-ups on the same pins, and
// 0xF0 leaves B0 to B3 as outputs. INTCONA 0 compares a pin with its previous value, so both edges
// of encoder A and of the button interrupt.
const FrontRegisterWrite FRONT_expanderSetup[11] = {
    {MCP23S17_IOCONA, 0x44},   {MCP23S17_IOCONB, 0x44}, // mirrored, open-drain interrupt
    {MCP23S17_IODIRA, 0xF8},   {MCP23S17_IODIRB, 0xF0},
    {MCP23S17_GPPUA, 0xF8},    {MCP23S17_GPIOB, 0x09}, // display reset released, LED enable
    {MCP23S17_GPINTENA, 0x28},                         // encoder A and the button
    {MCP23S17_INTCONA, 0x00},  {MCP23S17_DEFVALA, 0x00},
    {MCP23S17_GPINTENA, 0x28}, {MCP23S17_GPINTENB, 0x00},
};

void front_ioInit() {
    front_ioInitWith(FRONT_expanderSetup, sizeof FRONT_expanderSetup / sizeof FRONT_expanderSetup[0]);
}

// A null table writes nothing, but the expander is still opened and its pending interrupt cleared.
void front_ioInitWith(const FrontRegisterWrite *writes, uint32_t count) {
    openExpander();
    for (uint32_t i = 0; writes != nullptr && i < count; ++i)
        mcp23s17_wrByte(&g_expander, writes[i].reg, writes[i].value);
    // Reading the capture and the port clears an interrupt that is pending.
    mcp23s17_rdByte(&g_expander, MCP23S17_INTCAPA);
    // A pending interrupt would hold the line low, and the dial thread, which acts on falling
    // edges, would see no new one.
    mcp23s17_rdByte(&g_expander, MCP23S17_GPIOA);
}

bool front_isReady() {
    return g_ready.load();
}

namespace {

// The record, its mutex and the context pointer are all set before the thread starts, because the
// thread may use them at once.
void startDial() {
    Rotary *rotary = front_rotary();
    std::memset(rotary->name, 0, sizeof rotary->name);
    std::strncpy(rotary->name, "Rotary", 32);
    rotary->intEncoderA = rotary->intButton = 0;
    rotary->levelA = rotary->levelB = rotary->levelButton = 0;
    rotary->event = 0;
    rotary->lastButton = GUI_DIAL_RELEASED;
    rotary->lastTurnMs = rotary->lastButtonMs = 0;
    if (thrd_initRobustMutex(&rotary->mutex) != 0)
        return; // logged; the dial stays dead, the display works
    GUI_context().rotary = rotary;
    thrd_setName(&rotary->thread, rotary->name);
    if (Thread::start(rotary->thread, GUI_rotaryThread, true, rotary) != 0)
        log_error(" Can not create thread %s", rotary->name);
}

} // namespace

int front_init() {
    return front_initWith(FRONT_expanderSetup, sizeof FRONT_expanderSetup / sizeof FRONT_expanderSetup[0]);
}

// Returns 1 on every path, so the result does not tell whether each chip opened.
int front_initWith(const FrontRegisterWrite *writes, uint32_t count) {
    log_info("init front");

    // Expander (taken over when the audio start-up already opened it).
    front_ioInitWith(writes, count);

    prepare(&g_leds);
    mcp23s17_open(&g_leds, FRONT_LEDS_DEVICE);
    spi_setSpeed(g_leds.pSpi, kLedSpeed);
    mcp23s17_setName(&g_leds, "Leds front");

    // The device's own table already sets this bit (0x09). The call matters for a caller's table
    // that leaves it low.
    mcp23s17_setBits(&g_expander, 0x08);
    sleepMs(10);

    // Pairs of register and value, sent in this order.
    static constexpr uint8_t kLedSetup[][2] = {{0, 0},    {1, 8},    {8, 170},  {40, 150}, {41, 150}, {42, 150},
                                               {16, 255}, {17, 255}, {18, 255}, {43, 100}, {19, 127}};
    for (const auto &w : kLedSetup)
        pca9957_wrByte(&g_leds, w[0], w[1]);
    // On the first start-up the stored colour is still 0, so this call turns the three channels
    // from 255 to 0. The next one then writes 0, 0, 255 for blue.
    front_powerButtonSetBrightness(255);
    front_powerButtonSetColor(0x0000FF);

    startDial();
    mcp23s17_setBits(&g_expander, 0x04);

    // Display.
    const bool lcdOpen = g_lcd.pSpi != nullptr && g_lcd.fd >= 0;
    // An open handle keeps its SPI object and descriptor. Otherwise the whole handle, frame
    // included, is cleared and fd set to -1, so that the open below is tried.
    if (!lcdOpen) {
        std::memset(static_cast<void *>(&g_lcd), 0, sizeof g_lcd);
        g_lcd.pSpi = spi_create(&g_lcdSpi);
        g_lcd.fd = -1;
    }
    g_lcd.backlight = 100;
    pca9957_wrByte(&g_leds, PCA9957_PWM_BACKLIGHT, 255);
    if (g_lcd.fd < 0 && spi_open(g_lcd.pSpi, FRONT_LCD_DEVICE) == 0)
        g_lcd.fd = g_lcd.pSpi->fd;
    spi_setSpeed(g_lcd.pSpi, kLcdSpeed);
    std::strncpy(g_lcd.name, "Lcd front", 32);
    std::strncpy(g_lcd.pSpi->name, "Lcd front", 32);

    // Reset pulse on port B bit 0: high, low, high, with 100 ms after each level. The low step
    // masks only that bit, so 0x0D becomes 0x0C and the LED enable stays on.
    gpio_setPinLow(LCD_RS_CHIP, LCD_RS_LINE);
    mcp23s17_setBits(&g_expander, 0x01);
    sleepMs(100);
    const uint8_t gpiob = mcp23s17_rdByte(&g_expander, MCP23S17_GPIOB);
    mcp23s17_wrByte(&g_expander, MCP23S17_GPIOB, static_cast<uint8_t>(gpiob & ~0x01));
    sleepMs(100);
    mcp23s17_setBits(&g_expander, 0x01);
    sleepMs(100);

    // Must wait for the end of the pulse, since a reset would discard the commands it sends.
    TFTLCD_Init(&g_lcd);

    g_ready.store(true);
    return 1;
}
