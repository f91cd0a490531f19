/*
 * Drives the display over SPI, with a port expander for its reset line and a GPIO line that
 * separates command bytes from data. Text runs from drawText through drawChar, which renders one
 * glyph cell into m_pixels, to sendPixels, which sets the target window and sends that buffer.
 * m_pixels and m_textX are shared by the drawing calls, so callers must not draw from two threads
 * at once.
 */
#include "recovery/Panel.hpp"

#include "recovery/Fonts.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace recovery {

namespace {

constexpr int kRsChip = 3, kRsLine = 9;
constexpr size_t kTransferMax = 2000;

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int Expander::write(uint8_t reg, uint8_t value) {
    const uint8_t frame[3] = {opcode(), reg, value};
    return m_spi.write(frame, sizeof frame);
}

// Bit 0 of the first byte marks a read. The answer arrives while the third byte is clocked out, so
// it lands in frame[2]; a failed transfer gives 255.
uint8_t Expander::read(uint8_t reg) {
    uint8_t frame[3] = {static_cast<uint8_t>(opcode() | 1), reg, 0};
    if (m_spi.transfer(frame, sizeof frame) != 0)
        return 255;
    return frame[2];
}

bool Expander::readBlock(uint8_t reg, uint8_t *out, size_t n) {
    // Two header bytes and at most 16 data bytes fill the 18-byte frame.
    if (n > 16)
        return false;
    uint8_t frame[18] = {static_cast<uint8_t>(opcode() | 1), reg};
    if (m_spi.transfer(frame, n + 2) != 0)
        return false;
    std::copy(frame + 2, frame + 2 + n, out);
    return true;
}

// The read and the write are separate transfers, so nobody else may change the register in
// between.
int Expander::setBits(uint8_t reg, uint8_t bits) {
    return write(reg, static_cast<uint8_t>(read(reg) | bits));
}

int Expander::clearBits(uint8_t reg, uint8_t bits) {
    return write(reg, static_cast<uint8_t>(read(reg) & ~bits));
}

int LedDriver::write(uint8_t reg, uint8_t value) {
    // The register number sits in the upper seven bits with bit 0 clear: register 3 is sent as 6.
    const uint8_t frame[2] = {static_cast<uint8_t>(reg << 1), value};
    return m_spi.write(frame, sizeof frame);
}

// The line is low for the command byte and high for its data. Data goes out in pieces of at most
// kTransferMax, so 5000 bytes become 2000, 2000 and 1000; the first error ends the loop.
int Lcd::command(uint8_t command, const uint8_t *data, size_t n) {
    m_gpio.set(kRsChip, kRsLine, 0);
    int result = m_spi.write(&command, 1);
    m_gpio.set(kRsChip, kRsLine, 1);
    for (size_t done = 0; done < n && result == 0; done += kTransferMax)
        result = m_spi.write(data + done, std::min(kTransferMax, n - done));
    return result;
}

// End coordinates are inclusive and sent high byte first: x 300 with width 100 ends at 399 and
// gives 01 2C 01 8F.
int Lcd::setWindow(int x, int y, int width, int height) {
    const int x1 = x + width - 1, y1 = y + height - 1;
    const uint8_t columns[4] = {uint8_t(x >> 8), uint8_t(x), uint8_t(x1 >> 8), uint8_t(x1)};
    const uint8_t rows[4] = {uint8_t(y >> 8), uint8_t(y), uint8_t(y1 >> 8), uint8_t(y1)};
    const int a = command(0x2A, columns, 4);
    const int b = command(0x2B, rows, 4);
    return a == 0 && b == 0 ? 0 : -1;
}

// m_pixels must already hold exactly width * height * 2 bytes, because its full size is sent.
void Lcd::sendPixels(int x, int y, int width, int height) {
    setWindow(x, y, width, height);
    command(0x2C, m_pixels.data(), m_pixels.size());
}

void Lcd::fill(int x, int y, int width, int height, uint16_t colour) {
    if (width <= 0 || height <= 0)
        return;
    m_pixels.resize(size_t(width) * size_t(height) * 2);
    for (size_t i = 0; i < m_pixels.size(); i += 2) {
        m_pixels[i] = uint8_t(colour >> 8);
        m_pixels[i + 1] = uint8_t(colour);
    }
    sendPixels(x, y, width, height);
}

void Lcd::drawChar(char c, int y, uint16_t colour, uint16_t background, int font) {
    if (font < 0 || font >= kRecoveryFontCount)
        return;
    const RecoveryFont &f = kRecoveryFonts[font];
    // A space has no bitmap; it is painted as a background block a third of the font height wide,
    // so a height of 24 gives 8 pixels.
    if (c == ' ') {
        const int w = f.height / 3;
        fill(m_textX, y, w, f.height, background);
        m_textX += w;
        return;
    }
    if (c < kFirstGlyph || c > kLastGlyph)
        return;
    const RecoveryGlyph &glyph = f.glyphs[c - kFirstGlyph];
    const int w = glyph.width;
    if (m_textX + w >= kWidth)
        return;
    const int cellWidth = w + f.gap;
    // Glyph rows are padded to whole bytes: width 10 takes 2 bytes, and column 9 is bit 0x40 of
    // the second.
    const size_t stride = (size_t(w) + 7) / 8;
    m_pixels.resize(size_t(cellWidth) * f.height * 2);
    size_t at = 0;
    for (int row = 0; row < f.height; ++row) {
        const uint8_t *bits = f.bits + glyph.offset + size_t(row) * stride;
        for (int col = 0; col < cellWidth; ++col) {
            // Testing col < w first keeps the gap columns from reading past the glyph's row; they
            // get the background colour.
            const bool set = col < w && (bits[col / 8] & (0x80 >> (col % 8)));
            const uint16_t pixel = set ? colour : background;
            m_pixels[at++] = uint8_t(pixel >> 8);
            m_pixels[at++] = uint8_t(pixel);
        }
    }
    sendPixels(m_textX, y, cellWidth, f.height);
    m_textX += cellWidth;
}

void Lcd::drawText(const std::string &text, int x, int y, uint16_t colour, uint16_t background, int font) {
    m_textX = x;
    for (const char c : text)
        drawChar(c, y, colour, background, font);
}

void Lcd::reset() {
    m_expander.setBits(0x13, 0x01);
    sleepMs(100);
    m_expander.clearBits(0x13, 0x01);
    sleepMs(100);
    m_expander.setBits(0x13, 0x01);
}

int Lcd::init() {
    struct Step {
        uint8_t command;
        std::vector<uint8_t> data;
        int waitMs;
    };
    static const Step kSetUp[] = {
        {0xE9, {0x20}, 0},
        {0x11, {}, 100},
        {0xD1, {0x00, 0x71, 0x19}, 0},
        {0xD0, {0x07, 0x01, 0x08}, 0},
        {0x36, {0x28}, 0},
        {0x3A, {0x05}, 0},
        {0xC1, {0x10, 0x10, 0x02, 0x02}, 0},
        {0xC0, {0x00, 0x35, 0x00, 0x00, 0x01, 0x02}, 0},
        {0xC5, {0x04}, 0},
        {0xD2, {0x01, 0x44}, 0},
        {0xC8, {0x04, 0x67, 0x35, 0x04, 0x08, 0x06, 0x24, 0x01, 0x37, 0x40, 0x03, 0x10, 0x08, 0x80, 0x00}, 0},
        {0x2A, {0x00, 0x00, 0x00, 0xEF}, 0},
        {0x2B, {0x00, 0x00, 0x01, 0x8F}, 0},
        {0x21, {}, 0},
        {0x29, {}, 0},
    };
    m_gpio.set(kRsChip, kRsLine, 0);
    reset();
    sleepMs(500);
    int result = 0;
    // A failed step does not stop the sequence; it only turns the result into -1. The waits belong
    // to their steps, so the order and pauses must stay together.
    for (const Step &step : kSetUp) {
        if (command(step.command, step.data.data(), step.data.size()) != 0)
            result = -1;
        if (step.waitMs)
            sleepMs(step.waitMs);
    }
    fill(0, 0, kWidth, kHeight, colour::black);
    return result;
}

} // namespace recovery
