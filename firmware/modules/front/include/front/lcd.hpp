#pragma once
// Driver of the front panel's 400 x 240 TFT display (SPI device plus the RS
// line that tells commands from data).
//
// The handle keeps a full frame of 16-bit RGB565 pixels, but only its start
// is used: every drawing operation renders the rectangle it changes into the
// start of the frame and sends that rectangle to the controller's memory
// window. Nothing is sent that did not change.
//
// No lock of its own: every caller holds the GUI drawing mutex
// (front/graphics.hpp) while it draws.
#include "hal/spi.hpp"

#include <cstdint>

constexpr uint16_t LCD_X_SIZE = 400;
constexpr uint16_t LCD_Y_SIZE = 240;

// The RS line: low while a command byte goes out, high for data.
constexpr int LCD_RS_CHIP = 3;
constexpr int LCD_RS_LINE = 9;

// Pixels per SPI transfer of lcdWritePixels (500 bytes).
constexpr uint32_t LCD_PIXELS_PER_TRANSFER = 250;

// One entry of a font's glyph table: width in pixels and the glyph's bitmap
// (height rows of ceil(width / 8) bytes, most significant bit leftmost).
struct TFTLCD_CharTbl {
    uint8_t width;
    uint8_t reserved[3];
    const uint8_t *pBitmap;
};

struct TFTLCD_Font {
    char name[16];
    uint32_t number;
    uint8_t height; // rows per glyph and the line advance
    uint8_t startChar;
    uint8_t endChar;
    uint8_t spacing; // blank columns after every glyph
    const TFTLCD_CharTbl *pFontTbl;
};

struct TFTLCD {
    uint8_t owned;
    spi *pSpi;
    int fd;
    char name[33];
    uint16_t width;
    uint16_t height;
    uint8_t windowOn;
    uint16_t windowLeft, windowTop, windowRight, windowBottom;
    uint16_t cursorX, cursorY;
    uint8_t hAlign; // 0/1 left, 2 centred, 3 right
    uint8_t vAlign; // 2 centred, 5 bottom, 0/4 top
    uint16_t fgColor;
    uint16_t bgColor;
    const TFTLCD_Font *pFont;
    uint8_t backlight;
    uint16_t frame[LCD_X_SIZE * LCD_Y_SIZE];
};

// One command byte with RS low (8 bits per word).
void lcdWriteCmd(TFTLCD *lcd, uint8_t cmd);
// The command, then n data bytes with RS high (none when n is 0 or data null).
void lcdWriteCmdData(TFTLCD *lcd, uint8_t cmd, const uint8_t *data, uint32_t n);
void lcdWriteCmdData4(TFTLCD *lcd, uint8_t cmd, const uint8_t *data);
// Opens the memory window (sizes clipped to the screen) and starts a memory write.
void lcdSetXY(TFTLCD *lcd, uint16_t x_start, uint16_t y_start, uint16_t x_size, uint16_t y_size);
// count pixels at 16 bits per word, in transfers of 250 pixels.
void lcdWritePixels(TFTLCD *lcd, const uint16_t *pixels, uint32_t count);
// A filled rectangle; both sizes are clipped to the screen first.
void lcdFillRetangle(TFTLCD *lcd, uint16_t x_start, uint16_t y_start, uint16_t x_size, uint16_t y_size, uint16_t color);

// The controller start-up commands after the reset pulse, in order (data).
struct TFTLCD_InitStep {
    uint8_t cmd;
    uint8_t count;
    uint8_t data[15];
    uint16_t waitMs; // after the step
};
extern const TFTLCD_InitStep TFTLCD_initSequence[15];

// Sends the start-up table, resets the handle's drawing state (font
// "ARIAL 12", white on black, window the whole screen), clears the screen
// and switches the display on.
void TFTLCD_Init(TFTLCD *lcd);

void TFTLCD_SetCursor(TFTLCD *lcd, uint16_t x, uint16_t y);
uint16_t TFTLCD_GetTextWidth(TFTLCD *lcd, const char *text);
void TFTLCD_PrintChar(TFTLCD *lcd, uint8_t c);
// Prints text into the box with the handle's alignment; the box is clipped
// to the screen by the caller.
void TFTLCD_PrintString(TFTLCD *lcd, uint16_t x, uint16_t y, uint16_t x_size, uint16_t y_size, const char *text);
