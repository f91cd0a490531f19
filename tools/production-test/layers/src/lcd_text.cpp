// Text output of the production screens over the device's display transport.
#include "prodlayers/front.hpp"

namespace {

// Renders one glyph and its spacing into the staging frame and sends it.
void drawGlyph(TFTLCD *lcd, const TFTLCD_CharTbl &glyph, uint16_t x, uint16_t y) {
    const TFTLCD_Font &font = *lcd->pFont;
    // The spacing columns belong to the cell and are painted in the background colour, which also
    // clears what stood there.
    const uint16_t columns = static_cast<uint16_t>(glyph.width + font.spacing);
    // Rows are padded to whole bytes: a width of 10 gives 17 / 8 = 2 bytes.
    const uint32_t bytesPerRow = (glyph.width + 7u) / 8u;
    uint16_t *pixels = lcd->frame;
    for (uint32_t row = 0; row < font.height; ++row) {
        const uint8_t *bits = glyph.pBitmap + row * bytesPerRow;
        for (uint32_t col = 0; col < columns; ++col) {
            // The width test comes first so that spacing columns do not read past the row. The
            // leftmost pixel is the top bit: column 9 is bit 0x40 of byte 1.
            const bool on = col < glyph.width && (bits[col / 8] & (0x80u >> (col % 8)));
            *pixels++ = on ? lcd->fgColor : lcd->bgColor;
        }
    }
    lcdSetXY(lcd, x, y, columns, font.height);
    lcdWritePixels(lcd, lcd->frame, uint32_t(columns) * font.height);
}

} // namespace

void lcdPrintChar(TFTLCD *lcd, uint8_t c) {
    if (lcd == nullptr || lcd->pFont == nullptr)
        return;
    const TFTLCD_Font &font = *lcd->pFont;
    // A character the font lacks is skipped without moving the cursor.
    if (c < font.startChar || c > font.endChar)
        return;
    const TFTLCD_CharTbl &glyph = font.pFontTbl[c - font.startChar];
    const uint32_t advance = glyph.width + font.spacing;
    // A cell that would end exactly at the right edge wraps as well: 310 + 10 on a width of 320
    // starts a new line.
    if (lcd->cursorX + advance >= lcd->width) {
        lcd->cursorX = 0;
        lcd->cursorY = static_cast<uint16_t>(lcd->cursorY + font.height);
    }
    if (lcd->cursorY >= lcd->height)
        lcd->cursorY = 0;
    // Tested again because a cell can be too wide even at column 0, or too low on the last line.
    // It is then not drawn, but the cursor still advances.
    if (lcd->cursorX + advance < lcd->width && lcd->cursorY + font.height < lcd->height)
        drawGlyph(lcd, glyph, lcd->cursorX, lcd->cursorY);
    lcd->cursorX = static_cast<uint16_t>(lcd->cursorX + advance);
}

int lcdPrintStringXY(TFTLCD *lcd, const char *text, uint16_t x, uint16_t y) {
    if (lcd == nullptr || text == nullptr || lcd->pFont == nullptr)
        return 0;
    const uint16_t startX = x > lcd->width ? 0 : x;
    lcd->cursorY = y > lcd->height ? 0 : y;
    lcd->cursorX = startX;
    for (; *text != '\0'; ++text) {
        const auto c = static_cast<uint8_t>(*text);
        // A newline keeps the column; returning to the start column takes '\r'. An automatic wrap
        // in lcdPrintChar goes to column 0 instead.
        if (c == '\n')
            lcd->cursorY = static_cast<uint16_t>(lcd->cursorY + lcd->pFont->height);
        else if (c == '\r')
            lcd->cursorX = startX;
        else if (c == '\t')
            lcd->cursorX = static_cast<uint16_t>(lcd->cursorX + 4 * lcd->pFont->spacing);
        else
            lcdPrintChar(lcd, c);
    }
    return 1;
}
