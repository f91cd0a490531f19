#pragma once
// The front panel's chips: the MCP23S17 expander (dial, push button and
// control outputs), the PCA9957 LED driver of the power-button LED, and the
// 400 x 240 display controller with its bitmap text. Each is reached through
// its own SPI device.
#include "recovery/Canvas.hpp"
#include "recovery/Gpio.hpp"
#include "recovery/Spi.hpp"

#include <cstdint>
#include <vector>

namespace recovery {

class Expander {
public:
    Expander(SpiDevice &spi, uint8_t address) : m_spi(spi), m_address(address) {}
    int write(uint8_t reg, uint8_t value);
    // 255 when the transfer fails.
    uint8_t read(uint8_t reg);
    // n (at most 16) registers from reg on; false when the transfer fails.
    bool readBlock(uint8_t reg, uint8_t *out, size_t n);
    int setBits(uint8_t reg, uint8_t bits);
    int clearBits(uint8_t reg, uint8_t bits);

private:
    uint8_t opcode() const { return static_cast<uint8_t>(0x40 | ((m_address << 1) & 0x0E)); }
    SpiDevice &m_spi;
    uint8_t m_address;
};

class LedDriver {
public:
    explicit LedDriver(SpiDevice &spi) : m_spi(spi) {}
    int write(uint8_t reg, uint8_t value);

private:
    SpiDevice &m_spi;
};

class Lcd : public Canvas {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 240;

    Lcd(SpiDevice &spi, Gpio &gpio, Expander &expander) : m_spi(spi), m_gpio(gpio), m_expander(expander) {}

    int command(uint8_t command, const uint8_t *data, size_t n);
    int setWindow(int x, int y, int width, int height);
    void fill(int x, int y, int width, int height, uint16_t colour) override;
    void drawText(const std::string &text, int x, int y, uint16_t colour, uint16_t background, int font) override;
    // Draws one character at the text position; advances it.
    void drawChar(char c, int y, uint16_t colour, uint16_t background, int font);
    int init();
    void reinit() override { init(); }
    void reset();

    int textX() const { return m_textX; }

private:
    void sendPixels(int x, int y, int width, int height);

    SpiDevice &m_spi;
    Gpio &m_gpio;
    Expander &m_expander;
    int m_textX = 0;
    std::vector<uint8_t> m_pixels; // RGB565, high byte first
};

} // namespace recovery
