/*
 * Drives the panel over SPI: commands and their parameters go out as bytes, pixels as 16-bit
 * words, with the RS line low for command bytes only. Drawing sets an address window with lcdSetXY
 * and then streams pixels into it with lcdWritePixels. The caller's TFTLCD holds the shared state:
 * the frame buffer in which fills and glyphs are composed, and the cursor, text window, colours
 * and font that the text functions use. TFTLCD_Init has to run first, as it configures the panel
 * and gives that state its starting values.
 */
#include "front/lcd.hpp"

#include "front/fonts.hpp"
#include "hal/gpio.hpp"
#include "log/Assert.hpp"
#include "log/Log.hpp"

#include <algorithm>
#include <cstring>
#include <unistd.h>

// Reports a broken condition with the driver's own text; true when it holds.
#define LCD_CHECK(cond, text) (static_cast<bool>(cond) ? true : (lib_assertFailed((text), __FILE__, __LINE__), false))

// Each step is a command, its parameter count, the parameters and a wait in milliseconds.
// TFTLCD_Init sends as many bytes as the count says, so it must match the list beside it. The 0x2A
// and 0x2B ranges, 0 to 239 and 0 to 399, last only until the first lcdSetXY sends its own.
const TFTLCD_InitStep TFTLCD_initSequence[15] = {
    {0xE9, 1, {0x20}, 0},
    {0x11, 0, {}, 100}, // exit sleep
    {0xD1, 3, {0x00, 0x68, 0x16}, 0},
    {0xD0, 3, {0x07, 0x04, 0x8C}, 0},
    {0x36, 1, {0x28}, 0}, // address mode
    {0x3A, 1, {0x05}, 0}, // 16 bits per pixel
    {0xC1, 4, {0x10, 0x10, 0x02, 0x02}, 0},
    {0xC0, 6, {0x00, 0x35, 0x00, 0x00, 0x01, 0x02}, 0},
    {0xC5, 1, {0x00}, 0},
    {0xD2, 2, {0x01, 0x11}, 0},
    {0xC8, 15, {0x00, 0x24, 0x47, 0x00, 0x0F, 0x00, 0x44, 0x35, 0x77, 0x00, 0x00, 0x0F, 0x08, 0x80, 0x00}, 0},
    {0x2A, 4, {0x00, 0x00, 0x00, 0xEF}, 0}, // column address
    {0x2B, 4, {0x00, 0x00, 0x01, 0x8F}, 0}, // page address
    {0x21, 0, {}, 0},                       // inversion on
    {0x2C, 0, {}, 0},                       // memory write
};

namespace {

void writeBytes(TFTLCD *lcd, const uint8_t *data, uint32_t n) {
    // Set on each call because lcdWritePixels switches the same SPI handle to 16 bits.
    lcd->pSpi->bitsPerWord = 8;
    spi_write(lcd->pSpi, data, n);
}

// A size that runs past the screen edge is shortened to reach it.
uint16_t clipSize(uint16_t start, uint16_t size, uint16_t limit) {
    // Without this test limit - start could go negative, turn into a huge unsigned number and let
    // the full size through.
    if (start >= limit)
        return 0;
    // With start 390, size 20 and limit 400 the result is 10.
    return static_cast<uint16_t>(std::min<uint32_t>(size, limit - start));
}

} // namespace

// RS is low just for the command byte and high again on return, so whatever is sent next counts as
// data.
void lcdWriteCmd(TFTLCD *lcd, uint8_t cmd) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    gpio_setPinLow(LCD_RS_CHIP, LCD_RS_LINE);
    writeBytes(lcd, &cmd, 1);
    gpio_setPinHigh(LCD_RS_CHIP, LCD_RS_LINE);
}

// With n 0 or null data the command goes out alone, as for the init steps that have no parameters.
void lcdWriteCmdData(TFTLCD *lcd, uint8_t cmd, const uint8_t *data, uint32_t n) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    lcdWriteCmd(lcd, cmd);
    if (n > 0 && data != nullptr)
        writeBytes(lcd, data, n);
}

void lcdWriteCmdData4(TFTLCD *lcd, uint8_t cmd, const uint8_t *data) {
    lcdWriteCmdData(lcd, cmd, data, data != nullptr ? 4 : 0);
}

// The panel takes inclusive end positions, high byte first: x_start 260 with x_size 136 ends at
// 395 and is sent as 01 04 01 8B. Callers need an area of at least one pixel, which is why
// lcdFillRetangle returns early on an empty one.
void lcdSetXY(TFTLCD *lcd, uint16_t x_start, uint16_t y_start, uint16_t x_size, uint16_t y_size) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    LCD_CHECK(x_start < LCD_X_SIZE, "x_start < LCD_X_SIZE");
    LCD_CHECK(y_start < LCD_Y_SIZE, "y_start < LCD_Y_SIZE");
    LCD_CHECK(x_start + x_size <= LCD_X_SIZE, "x_start + x_size <= LCD_X_SIZE");
    LCD_CHECK(y_start + y_size <= LCD_Y_SIZE, "y_start + y_size <= LCD_Y_SIZE");
    // The checks above only report; this is what keeps the window on the screen.
    x_size = clipSize(x_start, x_size, LCD_X_SIZE);
    y_size = clipSize(y_start, y_size, LCD_Y_SIZE);
    const uint16_t x_end = static_cast<uint16_t>(x_start + x_size - 1);
    const uint16_t y_end = static_cast<uint16_t>(y_start + y_size - 1);
    const uint8_t columns[4] = {uint8_t(x_start >> 8), uint8_t(x_start), uint8_t(x_end >> 8), uint8_t(x_end)};
    const uint8_t pages[4] = {uint8_t(y_start >> 8), uint8_t(y_start), uint8_t(y_end >> 8), uint8_t(y_end)};
    // Both ranges must be set before 0x2C, which starts the memory write into them.
    lcdWriteCmdData4(lcd, 0x2A, columns);
    lcdWriteCmdData4(lcd, 0x2B, pages);
    lcdWriteCmd(lcd, 0x2C); // RS stays high: pixel data follow
}

void lcdWritePixels(TFTLCD *lcd, const uint16_t *pixels, uint32_t count) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL") || pixels == nullptr)
        return;
    // One pixel is one 16-bit SPI word; spidev takes the words in the
    // processor's byte order from the buffer.
    lcd->pSpi->bitsPerWord = 16;
    const auto *bytes = reinterpret_cast<const uint8_t *>(pixels);
    while (count > 0) {
        // Long runs are split so that no transfer exceeds LCD_PIXELS_PER_TRANSFER; the panel goes
        // on filling the window from one chunk to the next.
        const uint32_t n = std::min(count, LCD_PIXELS_PER_TRANSFER);
        // spi_write takes its length in bytes, two for each pixel.
        spi_write(lcd->pSpi, bytes, n * 2);
        bytes += n * 2;
        count -= n;
    }
    lcd->pSpi->bitsPerWord = 8;
}

// Composes the area in lcd->frame, overwriting what was there, and sends it in one go.
void lcdFillRetangle(TFTLCD *lcd, uint16_t x_start, uint16_t y_start, uint16_t x_size, uint16_t y_size,
                     uint16_t color) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    LCD_CHECK(x_start < LCD_X_SIZE, "x_start < LCD_X_SIZE");
    LCD_CHECK(y_start < LCD_Y_SIZE, "y_start < LCD_Y_SIZE");
    LCD_CHECK(x_start + x_size <= LCD_X_SIZE, "x_start + x_size <= LCD_X_SIZE");
    LCD_CHECK(y_start + y_size <= LCD_Y_SIZE, "y_start + y_size <= LCD_Y_SIZE");
    // The count must never exceed the frame: clip before counting.
    x_size = clipSize(x_start, x_size, LCD_X_SIZE);
    y_size = clipSize(y_start, y_size, LCD_Y_SIZE);
    // Needs 32 bits: 400 x 240 is already 96000.
    const uint32_t count = uint32_t(x_size) * y_size;
    if (count == 0)
        return;
    lcdSetXY(lcd, x_start, y_start, x_size, y_size);
    std::fill_n(lcd->frame, count, color);
    lcdWritePixels(lcd, lcd->frame, count);
}

// The order matters: configure the panel, set the state, clear the picture to black, and switch
// the display on last so that old panel memory is not shown.
void TFTLCD_Init(TFTLCD *lcd) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    for (const TFTLCD_InitStep &step : TFTLCD_initSequence) {
        lcdWriteCmdData(lcd, step.cmd, step.data, step.count);
        if (step.waitMs)
            usleep(step.waitMs * 1000u);
    }
    std::memset(lcd->frame, 0, sizeof lcd->frame);
    lcd->width = LCD_X_SIZE;
    lcd->height = LCD_Y_SIZE;
    lcd->windowOn = 0;
    lcd->windowLeft = 0;
    lcd->windowTop = 0;
    // Right and bottom lie one past the last pixel, as in TFTLCD_PrintString, where they are start
    // plus size.
    lcd->windowRight = LCD_X_SIZE;
    lcd->windowBottom = LCD_Y_SIZE;
    lcd->cursorX = 0;
    lcd->cursorY = 0;
    lcd->bgColor = 0x0000;
    lcd->fgColor = 0xFFFF;
    lcd->pFont = &TFTLCD_FontArial12;
    lcdFillRetangle(lcd, 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
    lcdWriteCmd(lcd, 0x29); // display on
}

// A position out of range is not clamped to the edge but restarts at the window's or screen's
// origin, each axis on its own.
void TFTLCD_SetCursor(TFTLCD *lcd, uint16_t x, uint16_t y) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    LCD_CHECK(x < LCD_X_SIZE, "x < LCD_X_SIZE");
    LCD_CHECK(y < LCD_Y_SIZE, "y < LCD_Y_SIZE");
    if (lcd->windowOn) {
        if (x > lcd->windowRight)
            x = lcd->windowLeft;
        if (y > lcd->windowBottom)
            y = lcd->windowTop;
    } else {
        if (x >= lcd->width)
            x = 0;
        if (y >= lcd->height)
            y = 0;
    }
    lcd->cursorX = x;
    lcd->cursorY = y;
}

// Adds width and spacing for each drawable character, then drops the spacing after the last:
// widths 5 and 7 with spacing 2 give 7 + 9 - 2 = 14. Line breaks are not considered, so the text
// is measured as a single line.
uint16_t TFTLCD_GetTextWidth(TFTLCD *lcd, const char *text) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return 0;
    if (!LCD_CHECK(text != nullptr, "pTxt != PNULL"))
        return 0;
    const TFTLCD_Font *font = lcd->pFont;
    if (font == nullptr || font->pFontTbl == nullptr)
        return 0;
    uint32_t sum = 0;
    for (const char *p = text; *p; ++p) {
        // Unsigned, so that codes above 127 do not compare as negative numbers.
        const uint8_t c = static_cast<uint8_t>(*p);
        // Characters the font lacks (controls, 8-bit codes) are not drawn:
        // they take no width and are never looked up.
        if (c < font->startChar || c > font->endChar)
            continue;
        sum += font->pFontTbl[c - font->startChar].width + font->spacing;
    }
    // Empty text, or text without a drawable character, has sum 0; the subtraction below would
    // wrap around.
    if (sum < font->spacing)
        return static_cast<uint16_t>(sum);
    return static_cast<uint16_t>(std::min<uint32_t>(sum - font->spacing, 0xFFFF));
}

// Draws one glyph at the cursor, wrapping beforehand if it does not fit, and moves the cursor on
// by glyph width plus spacing.
void TFTLCD_PrintChar(TFTLCD *lcd, uint8_t c) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    const TFTLCD_Font *font = lcd->pFont;
    // Results are kept rather than acted on at once, so the remaining checks still report before
    // the return further down.
    const bool fontSet = LCD_CHECK(font != nullptr, "lcd->pFont != PNULL");
    const bool tableSet = fontSet && LCD_CHECK(font->pFontTbl != nullptr, "lcd->pFont->pFontTbl != PNULL");
    LCD_CHECK(lcd->cursorX < LCD_X_SIZE, "lcd->cursorX < LCD_X_SIZE");
    LCD_CHECK(lcd->cursorY < LCD_Y_SIZE, "lcd->cursorY < LCD_Y_SIZE");
    const bool inRange = fontSet && LCD_CHECK(c >= font->startChar, "c >= lcd->pFont->startChar") &&
                         LCD_CHECK(c <= font->endChar, "c <= lcd->pFont->endChar");

    int right, bottom;
    if (lcd->windowOn) {
        right = lcd->windowRight;
        bottom = lcd->windowBottom;
    } else {
        right = lcd->width;
        bottom = lcd->height;
        // The wrap below goes back to windowLeft and windowTop, so with the window off these
        // fields are set to the whole screen.
        lcd->windowLeft = 0;
        lcd->windowTop = 0;
        lcd->windowRight = lcd->width;
        lcd->windowBottom = lcd->height;
    }
    // Never past the frame, whatever the window says.
    right = std::min<int>(right, LCD_X_SIZE);
    bottom = std::min<int>(bottom, LCD_Y_SIZE);

    // Leaves before the table lookup; the cursor stays where it was.
    if (!tableSet || !inRange) {
        log_error("TFTLCD_PrintChar: Incorrect character, pointer or location");
        return;
    }
    const TFTLCD_CharTbl &glyph = font->pFontTbl[c - font->startChar];
    const int w = glyph.width;
    const int cell = w + font->spacing;
    const int height = font->height;
    // Reaching the edge already wraps: cursorX 390 with cell 10 and right 400 goes to the next
    // line.
    if (lcd->cursorX + cell >= right) {
        lcd->cursorX = lcd->windowLeft;
        lcd->cursorY = static_cast<uint16_t>(lcd->cursorY + height);
    }
    if (lcd->cursorY >= bottom)
        lcd->cursorY = lcd->windowTop;

    // Tested again after the wrap, since a cell can be too large for the window even at its
    // origin. Such a glyph is logged and skipped, but the cursor still advances.
    if (glyph.pBitmap != nullptr && lcd->cursorX + cell < right && lcd->cursorY + height < bottom) {
        lcdSetXY(lcd, lcd->cursorX, lcd->cursorY, static_cast<uint16_t>(cell), static_cast<uint16_t>(height));
        // Bitmap rows are padded to whole bytes, leftmost pixel in the top bit: width 10 takes 2
        // bytes, and pixel 9 is bit 0x40 of the second.
        const int stride = (w + 7) / 8;
        uint16_t *out = lcd->frame;
        for (int row = 0; row < height; ++row) {
            const uint8_t *bits = glyph.pBitmap + row * stride;
            for (int x = 0; x < w; ++x)
                *out++ = (bits[x / 8] & (0x80 >> (x % 8))) ? lcd->fgColor : lcd->bgColor;
            // The spacing is painted too, so older pixels do not show between characters.
            for (int s = 0; s < font->spacing; ++s)
                *out++ = lcd->bgColor;
        }
        lcdWritePixels(lcd, lcd->frame, static_cast<uint32_t>(cell * height));
    } else {
        log_error("TFTLCD_PrintChar: Incorrect character, pointer or location");
    }
    lcd->cursorX = static_cast<uint16_t>(lcd->cursorX + cell);
}

void TFTLCD_PrintString(TFTLCD *lcd, uint16_t x, uint16_t y, uint16_t x_size, uint16_t y_size, const char *text) {
    if (!LCD_CHECK(lcd != nullptr, "lcd != PNULL"))
        return;
    const bool textSet = LCD_CHECK(text != nullptr, "pString != PNULL");
    LCD_CHECK(x < LCD_X_SIZE, "x < LCD_X_SIZE");
    LCD_CHECK(y < LCD_Y_SIZE, "y < LCD_Y_SIZE");
    LCD_CHECK(x + x_size <= LCD_X_SIZE, "x+x_size <= LCD_X_SIZE");
    LCD_CHECK(y + y_size <= LCD_Y_SIZE, "y+y_size <= LCD_Y_SIZE");
    const bool fontSet = LCD_CHECK(lcd->pFont != nullptr, "lcd->pFont != PNULL") &&
                         LCD_CHECK(lcd->pFont->pFontTbl != nullptr, "lcd->pFont->pFontTbl != PNULL");
    if (!textSet || !fontSet)
        return;

    const int left = x, top = y, width = x_size, height = y_size;
    // Only with windowOn set does the box limit wrapping; otherwise PrintChar wraps at the screen
    // edges. The flag is cleared at the end, so it has to be set again before each windowed
    // string.
    if (lcd->windowOn) {
        lcd->windowLeft = x;
        lcd->windowTop = y;
        lcd->windowRight = static_cast<uint16_t>(left + width);
        lcd->windowBottom = static_cast<uint16_t>(top + height);
    }
    const int textWidth = TFTLCD_GetTextWidth(lcd, text);
    const int fontHeight = lcd->pFont->height;
    int startX;
    switch (lcd->hAlign) {
    case 2:
        // With left 4, width 392 and a text 100 wide this gives 4 + 196 - 50 = 150.
        startX = left + width / 2 - textWidth / 2;
        break;
    case 3:
        startX = (left + width) - textWidth;
        break;
    default:
        startX = left;
        break;
    }
    // Text wider than the box would start to the left of it when centred or right-aligned.
    if (startX < left)
        startX = left;
    int startY;
    switch (lcd->vAlign) {
    case 2:
        startY = std::max(top + height / 2 - fontHeight / 2, top);
        break;
    case 5:
        startY = (top + height) - fontHeight;
        break;
    default:
        startY = top;
        break;
    }
    TFTLCD_SetCursor(lcd, static_cast<uint16_t>(startX), static_cast<uint16_t>(startY));
    // '\r' returns to this aligned start, not to the left side of the box.
    const uint16_t rememberedX = lcd->cursorX;
    for (const char *p = text; *p; ++p) {
        // '\n' only moves down and '\r' only moves back, so a new line needs both.
        switch (*p) {
        case '\n':
            lcd->cursorY = static_cast<uint16_t>(lcd->cursorY + fontHeight);
            break;
        case '\r':
            lcd->cursorX = rememberedX;
            break;
        case '\t':
            lcd->cursorX = static_cast<uint16_t>(lcd->cursorX + 4 * lcd->pFont->spacing);
            break;
        default:
            TFTLCD_PrintChar(lcd, static_cast<uint8_t>(*p));
            break;
        }
    }
    lcd->windowOn = 0;
}
