#pragma once
// What the screen routines draw on: the LCD driver on the device, a
// recording canvas in tests. Colours are RGB565.
#include <cstdint>
#include <string>

namespace recovery {

namespace colour {
constexpr uint16_t black = 0x0000;
constexpr uint16_t grey = 0x8410;
constexpr uint16_t lightGrey = 0xB596;
constexpr uint16_t green = 0x03E1;
constexpr uint16_t red = 0xB000;
constexpr uint16_t orange = 0x7980;
} // namespace colour

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fill(int x, int y, int width, int height, uint16_t colour) = 0;
    virtual void drawText(const std::string &text, int x, int y, uint16_t colour, uint16_t background, int font) = 0;
    // Runs the display controller's set-up again (after the board
    // controllers were reflashed).
    virtual void reinit() = 0;
};

} // namespace recovery
