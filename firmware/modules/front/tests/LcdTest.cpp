// The display driver against the simulated controller: command transport,
// windows and fills, text rendering and its edge cases.
#include "LcdHarness.hpp"

#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using fronttest::LcdHarness;

// The full text of the message, since count() compares whole strings and would miss a fragment.
constexpr const char *kIncorrect = "TFTLCD_PrintChar: Incorrect character, pointer or location";

// Fixture on one shared harness with a log capture per test. SetUp restores the drawing state and
// the statistics but does not clear the screen, so tests that paint fill their area with black
// again at the end.
class LcdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness = new LcdHarness(); }
    static void TearDownTestSuite() {
        delete harness;
        harness = nullptr;
    }
    // A failed assertion here makes googletest skip the test body, so no test talks to a simulator
    // that did not start.
    void SetUp() override {
        ASSERT_TRUE(harness->sim.ready());
        harness->reset();
        harness->resetStats();
    }
    TFTLCD *lcd() { return harness->lcd.get(); }
    bool logged(const std::string &text) const {
        const auto texts = log.texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string &t) { return t.find(text) != std::string::npos; });
    }
    // Counts exact matches. Messages pile up during a test, so a loop has to compare the count
    // before and after a call to know whether that call logged anything.
    size_t count(const std::string &text) const {
        const auto texts = log.texts();
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }
    static LcdHarness *harness;
    simtest::LogCapture log;
};
LcdHarness *LcdTest::harness = nullptr;

// The RS line tells the controller whether a byte is a command or data. The simulator lists data
// after a colon, so B7:01,02,03 followed by a bare B8 shows that the three bytes arrived as data
// and that a null data pointer sends the command alone.
TEST_F(LcdTest, CommandsGoWithRsLowAndDataWithRsHigh) {
    const uint8_t data[3] = {0x01, 0x02, 0x03};
    lcdWriteCmdData(lcd(), 0xB7, data, 3);
    lcdWriteCmdData4(lcd(), 0xB8, nullptr); // no data
    const std::string commands = harness->sim.value("lcd commands");
    EXPECT_NE(commands.find("B7:01,02,03 B8"), std::string::npos) << commands;
    EXPECT_EQ(harness->sim.value("gpio get 3 9"), "1 out"); // left high for pixel data
}

// How pixel words cross spidev (see sim/front/README.md): with 16 bits per
// word the buffer holds each word in the processor's order, low byte first;
// with 8 bits per word the bytes go as the wire sees them, high byte first.
TEST_F(LcdTest, PixelWordOrderInTheTransferBuffer) {
    const uint8_t words[4] = {0x00, 0xF8, 0x1F, 0x00};
    // Opens a window of two pixels first, because the raw writes that follow carry no position of
    // their own.
    lcdSetXY(lcd(), 0, 0, 2, 1);
    lcd()->pSpi->bitsPerWord = 16;
    spi_write(lcd()->pSpi, words, sizeof words);
    // With 16-bit words the buffer bytes 00 F8 are read low byte first as 0xF800, and 1F 00 as
    // 0x001F.
    EXPECT_EQ(harness->pixel(0, 0), 0xF800u);
    EXPECT_EQ(harness->pixel(1, 0), 0x001Fu);

    const uint8_t bytes[4] = {0x07, 0xE0, 0xFF, 0xFF};
    lcdSetXY(lcd(), 0, 1, 2, 1);
    lcd()->pSpi->bitsPerWord = 8;
    spi_write(lcd()->pSpi, bytes, sizeof bytes);
    // With 8-bit words the bytes 07 E0 go out in buffer order and form 0x07E0. The same buffer
    // sent with the other word size would have its colour bytes swapped.
    EXPECT_EQ(harness->pixel(0, 1), 0x07E0u);
    EXPECT_EQ(harness->pixel(1, 1), 0xFFFFu);
    lcdFillRetangle(lcd(), 0, 0, 2, 2, 0x0000);
}

TEST_F(LcdTest, FillSendsOneWindowAndItsPixels) {
    // The third and fourth size arguments are width and height, not end coordinates: 30 x 40 from
    // (10, 20) ends at pixel (39, 59).
    lcdFillRetangle(lcd(), 10, 20, 30, 40, 0xF800);
    const auto s = harness->stats();
    EXPECT_EQ(s.windows, 1);
    // One window and 2400 bytes mean that the fill is a single stream and not a window per row.
    EXPECT_EQ(s.pixelBytes, 30 * 40 * 2);
    EXPECT_EQ(s.commands, 3); // 0x2A, 0x2B, 0x2C
    EXPECT_EQ(harness->pixel(10, 20), 0xF800u);
    EXPECT_EQ(harness->pixel(39, 59), 0xF800u);
    lcdFillRetangle(lcd(), 10, 20, 30, 40, 0x0000);
}

TEST_F(LcdTest, FullScreenFillIsExactlyTheFrameInTransfersOf500Bytes) {
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x001F);
    const auto s = harness->stats();
    EXPECT_EQ(s.windows, 1);
    EXPECT_EQ(s.pixelBytes, 192000);
    // The last transfer of the stream is a full one: 384 x 500 bytes.
    const std::string last = harness->sim.value("spi last");
    // Cuts out the hexadecimal dump that follows the tx marker. It ends at the next space, or at
    // the end of the string if nothing follows, and both cases are handled in the comparison
    // below.
    const auto tx = last.find(" tx ");
    ASSERT_NE(tx, std::string::npos);
    // The offset 4 skips the marker with its two spaces. Two digits per byte make 1000 characters
    // for a full transfer, and 192000 / 500 = 384 leaves no remainder, so a shorter last transfer
    // would mean a wrong split.
    EXPECT_EQ(last.find(' ', tx + 4) == std::string::npos ? last.size() - tx - 4 : last.find(' ', tx + 4) - tx - 4,
              1000u); // 500 bytes in hexadecimal
    EXPECT_EQ(harness->pixel(399, 239), 0x001Fu);
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
}

// Boxes partly or wholly off the screen: clipped before the count, the fill
// and the send, so nothing lands past the frame buffer.
TEST_F(LcdTest, FillsAreClippedToTheScreen) {
    struct Row {
        uint16_t x, y, w, h;
        long bytes;
        const char *assertion;
    };
    // At (300, 200) the screen has 100 columns and 40 rows left, so 8000 bytes are sent. A start
    // at 400 or 240 is already outside, since the valid coordinates end at 399 and 239. A zero
    // width or height sends nothing and has no assertion to look for.
    const Row rows[] = {
        {300, 200, 500, 500, 100 * 40 * 2, "x_start + x_size <= LCD_X_SIZE"},
        {0, 0, 0xFFFF, 0xFFFF, 192000, "y_start + y_size <= LCD_Y_SIZE"},
        {400, 0, 10, 10, 0, "x_start < LCD_X_SIZE"},
        {0, 240, 10, 10, 0, "y_start < LCD_Y_SIZE"},
        {10, 10, 0, 50, 0, nullptr},
        {10, 10, 50, 0, 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h));
        harness->resetStats();
        lcdFillRetangle(lcd(), r.x, r.y, r.w, r.h, 0x07E0);
        EXPECT_EQ(harness->stats().pixelBytes, r.bytes);
        // An empty result must not open a window either, since the controller would then wait for
        // pixels that do not come.
        EXPECT_EQ(harness->stats().windows, r.bytes ? 1 : 0);
        if (r.assertion) {
            EXPECT_TRUE(logged(r.assertion));
        }
    }
    EXPECT_EQ(harness->pixel(399, 239), 0x07E0u);
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
}

// The calls return without touching the display, and the text width of a null handle is 0, so
// callers can add it up without a special case.
TEST_F(LcdTest, NullHandleDoesNothing) {
    lcdWriteCmd(nullptr, 0x29);
    lcdFillRetangle(nullptr, 0, 0, 10, 10, 0);
    TFTLCD_PrintString(nullptr, 0, 0, 10, 10, "x");
    EXPECT_EQ(TFTLCD_GetTextWidth(nullptr, "x"), 0);
    EXPECT_EQ(harness->stats().commands, 0);
    EXPECT_TRUE(logged("lcd != PNULL"));
}

TEST_F(LcdTest, TextWidth) {
    struct Row {
        const TFTLCD_Font *font;
        const char *text;
        int width;
    };
    // The glyph table starts at the space character, so the index is the character code minus
    // 0x20.
    const uint8_t a10 = TFTLCD_FontArial10.pFontTbl['A' - 0x20].width;
    // The widths in the rows below are written for this glyph width. Stopping here points to the
    // changed font instead of a series of failed rows.
    ASSERT_EQ(a10, 9);
    // Spacing counts between characters and not after the last one: two letters give 9 + 1 + 9 =
    // 19, and two ARIAL 12 spaces give 3 + 2 + 3 = 8. Characters without a glyph add neither width
    // nor spacing.
    const Row rows[] = {
        {&TFTLCD_FontArial10, "", 0},
        {&TFTLCD_FontArial10, "A", 9},
        {&TFTLCD_FontArial10, "AA", 19},
        {&TFTLCD_FontArial12, "  ", 3 + 2 + 3},
        {&TFTLCD_FontArial10, "A\x7F\xC3\n", 9}, // characters the font lacks take no width
    };
    for (const Row &r : rows) {
        lcd()->pFont = r.font;
        EXPECT_EQ(TFTLCD_GetTextWidth(lcd(), r.text), r.width) << '"' << r.text << '"';
    }
    EXPECT_EQ(TFTLCD_GetTextWidth(lcd(), nullptr), 0);
    EXPECT_TRUE(logged("pTxt != PNULL"));
}

// Pins the font data that other tests calculate with, such as height and spacing. The width limits
// are bounds for the visible characters, and the space is checked by its own value.
TEST_F(LcdTest, FontsMatchTheirDescriptions) {
    struct Row {
        const TFTLCD_Font *font;
        const char *name;
        uint32_t number;
        int height, spacing, minW, maxW, space;
    };
    const Row rows[] = {
        {&TFTLCD_FontArial10, "ARIAL 10", 1, 13, 1, 1, 13, 3},
        {&TFTLCD_FontArial12, "ARIAL 12", 2, 16, 2, 1, 15, 3},
        {&TFTLCD_FontArial16, "ARIAL 16", 3, 21, 2, 2, 21, 3},
        {&TFTLCD_FontMontsLt30, "FONT_MONTS_LT_30", 7, 30, 1, 6, 32, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The length is limited to the size of the name field, so a name that fills it without a
        // terminating zero is still compared correctly.
        EXPECT_EQ(std::string(r.font->name, strnlen(r.font->name, sizeof r.font->name)), r.name);
        EXPECT_EQ(r.font->number, r.number);
        EXPECT_EQ(r.font->height, r.height);
        EXPECT_EQ(r.font->spacing, r.spacing);
        EXPECT_EQ(r.font->startChar, 0x20);
        EXPECT_EQ(r.font->endChar, 0x7E);
        EXPECT_EQ(r.font->pFontTbl[0].width, r.space);
        for (int c = 0x21; c <= 0x7E; ++c) {
            EXPECT_GE(r.font->pFontTbl[c - 0x20].width, r.minW) << char(c);
            EXPECT_LE(r.font->pFontTbl[c - 0x20].width, r.maxW) << char(c);
            EXPECT_NE(r.font->pFontTbl[c - 0x20].pBitmap, nullptr);
        }
    }
}

// Where the cursor goes for one character, and whether it is drawn.
TEST_F(LcdTest, CharacterPlacement) {
    struct Row {
        const char *what;
        uint16_t x, y;
        uint8_t c;
        uint16_t drawnX, drawnY; // 0xFFFF: nothing drawn
        uint16_t afterX, afterY;
        bool error;
    };
    // ARIAL 10: "A" is 9 wide plus one spacing column, 13 rows.
    const Row rows[] = {
        {"fits", 100, 50, 'A', 100, 50, 110, 50, false},
        {"wraps at the right edge", 395, 50, 'A', 0, 63, 10, 63, false},
        {"cell reaching the edge exactly wraps", 390, 50, 'A', 0, 63, 10, 63, false},
        {"wraps past the bottom to the top", 395, 230, 'A', 0, 0, 10, 0, false},
        {"does not fit above the bottom", 0, 227, 'A', 0xFFFF, 0, 10, 227, true},
        {"below the font's range", 100, 50, 0x1F, 0xFFFF, 0, 100, 50, true},
        {"above the font's range", 100, 50, 0x7F, 0xFFFF, 0, 100, 50, true},
        {"8-bit code", 100, 50, 0xE9, 0xFFFF, 0, 100, 50, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        lcd()->pFont = &TFTLCD_FontArial10;
        // The cursor is written directly into the handle, so the placement rules are tested
        // without the range check of TFTLCD_SetCursor.
        lcd()->cursorX = r.x;
        lcd()->cursorY = r.y;
        harness->resetStats();
        // Taken before the call because errors of earlier rows are still in the log.
        const size_t before = count(kIncorrect);
        TFTLCD_PrintChar(lcd(), r.c);
        EXPECT_EQ(lcd()->cursorX, r.afterX);
        EXPECT_EQ(lcd()->cursorY, r.afterY);
        const bool error = count(kIncorrect) > before;
        EXPECT_EQ(error, r.error);
        if (r.drawnX == 0xFFFF) {
            EXPECT_EQ(harness->stats().pixelBytes, 0);
        } else {
            // The whole cell is sent, glyph and spacing column together: 10 x 13 pixels of two
            // bytes are 260.
            EXPECT_EQ(harness->stats().pixelBytes, 10 * 13 * 2);
            // The spacing column right of the glyph is background.
            EXPECT_EQ(harness->pixel(r.drawnX + 9, r.drawnY), 0u);
        }
    }
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
}

TEST_F(LcdTest, GlyphPixelsFollowTheBitmap) {
    lcd()->pFont = &TFTLCD_FontArial16;
    // Neither colour is the black left by other tests, so a pixel that was not drawn matches
    // neither expectation.
    lcd()->fgColor = 0xFFE0;
    lcd()->bgColor = 0x0010;
    TFTLCD_SetCursor(lcd(), 200, 100);
    TFTLCD_PrintChar(lcd(), 'H');
    const TFTLCD_CharTbl &g = TFTLCD_FontArial16.pFontTbl['H' - 0x20];
    // Bitmap rows are padded to whole bytes: a glyph 9 to 16 pixels wide takes two bytes per row.
    const int stride = (g.width + 7) / 8;
    // Samples rows 0, 4, 8 and so on up to 20 of the 21, each over the full glyph width.
    for (int row = 0; row < TFTLCD_FontArial16.height; row += 4)
        for (int x = 0; x < g.width; ++x) {
            // The highest bit is the leftmost pixel. For x = 10 that is the second byte of the row
            // and mask 0x20.
            const bool set = g.pBitmap[row * stride + x / 8] & (0x80 >> (x % 8));
            EXPECT_EQ(harness->pixel(200 + x, 100 + row), set ? 0xFFE0u : 0x0010u) << x << "," << row;
        }
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
}

// The final cursor stands for the start position plus what was printed. Centring uses integer
// halves: 100 + 50 - 4 = 146 across and 40 + 30 - 6 = 64 down. Right alignment starts at 100 + 100
// - 9 = 191.
TEST_F(LcdTest, StringAlignmentAndControlCharacters) {
    struct Row {
        const char *what;
        uint8_t hAlign, vAlign;
        const char *text;
        uint16_t afterX, afterY;
    };
    // Box 100,40 100x60 in ARIAL 10 ("A": cell 10, text width 9; 13 rows).
    const Row rows[] = {
        {"left, top", 0, 0, "A", 110, 40},
        {"left (1), top (4)", 1, 4, "A", 110, 40},
        {"centred", 2, 2, "A", 100 + 50 - 4 + 10, 40 + 30 - 6},
        {"right, bottom", 3, 5, "A", 191 + 10, 40 + 60 - 13},
        {"wider than the box starts at the left", 3, 0, "AAAAAAAAAAAA", 100 + 120, 40},
        {"tab advances four spacings", 0, 0, "\tA", 100 + 4 + 10, 40},
        {"line feed moves down, carriage return back", 0, 0, "AA\r\nA", 110, 53},
        {"runs of tabs and line feeds", 0, 0, "\t\t\n\n\r", 100, 66},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        lcd()->pFont = &TFTLCD_FontArial10;
        lcd()->hAlign = r.hAlign;
        lcd()->vAlign = r.vAlign;
        // The box only positions the text here, because windowOn is 0 after the reset. The twelve
        // letters are 119 wide, start at the left edge of the 100 wide box and run past its right
        // edge to 220.
        TFTLCD_PrintString(lcd(), 100, 40, 100, 60, r.text);
        EXPECT_EQ(lcd()->cursorX, r.afterX);
        EXPECT_EQ(lcd()->cursorY, r.afterY);
        // Printing into a box must leave the window switched off, or the next text would be
        // confined to this box.
        EXPECT_EQ(lcd()->windowOn, 0);
    }
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
}

// Long text of any bytes in a window: it wraps and clips inside the window,
// and nothing outside it changes.
TEST_F(LcdTest, LongTextStaysInsideItsWindow) {
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x1234);
    std::string text;
    // The values run through 1 to 255, since 37 and 255 share no factor. Zero never appears, so
    // c_str() hands over the full 3000 characters, control codes and codes without a glyph
    // included.
    for (int i = 0; i < 3000; ++i)
        text += static_cast<char>(1 + (i * 37) % 255);
    lcd()->pFont = &TFTLCD_FontArial12;
    lcd()->bgColor = 0x0000;
    // With the window on, the box becomes a hard limit covering columns 50 to 169 and rows 60 to
    // 129.
    lcd()->windowOn = 1;
    TFTLCD_PrintString(lcd(), 50, 60, 120, 70, text.c_str());
    // The first four points lie directly outside the left, right, top and bottom edge, where an
    // error of one pixel would show. The last two are the far corners of the screen.
    for (auto [x, y] : {std::pair{49, 60}, {170, 60}, {50, 59}, {100, 130}, {399, 239}, {0, 0}})
        EXPECT_EQ(harness->pixel(x, y), 0x1234u) << x << "," << y;
    // Proves that something was drawn, as a call that did nothing would also leave the outside
    // unchanged.
    EXPECT_NE(harness->pixel(50, 60), 0x1234u);
    lcdFillRetangle(lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x0000);
}

TEST_F(LcdTest, MissingTextOrFontDrawsNothing) {
    TFTLCD_PrintString(lcd(), 0, 0, 100, 20, nullptr);
    EXPECT_TRUE(logged("pString != PNULL"));
    lcd()->pFont = nullptr;
    TFTLCD_PrintString(lcd(), 0, 0, 100, 20, "text");
    EXPECT_TRUE(logged("lcd->pFont != PNULL"));
    // Without a font TFTLCD_PrintChar reports its general error and not the font assertion, and
    // the cursor stays where the reset put it.
    TFTLCD_PrintChar(lcd(), 'A');
    EXPECT_TRUE(logged(kIncorrect));
    EXPECT_EQ(lcd()->cursorX, 0);
    EXPECT_EQ(harness->stats().pixelBytes, 0);
}

TEST_F(LcdTest, CursorOutsideTheScreenOrWindow) {
    // Both coordinates are out of range, so each logs its own assertion and the cursor goes to the
    // origin instead of being clamped to the nearest edge.
    TFTLCD_SetCursor(lcd(), 400, 300);
    EXPECT_EQ(lcd()->cursorX, 0);
    EXPECT_EQ(lcd()->cursorY, 0);
    EXPECT_TRUE(logged("x < LCD_X_SIZE"));
    EXPECT_TRUE(logged("y < LCD_Y_SIZE"));
    lcd()->windowOn = 1;
    lcd()->windowLeft = 20;
    lcd()->windowTop = 30;
    lcd()->windowRight = 120;
    lcd()->windowBottom = 130;
    // One past the right and bottom limits of the window, though well inside the screen. With the
    // window on, the fallback is its top left corner (20, 30) and not the screen origin.
    TFTLCD_SetCursor(lcd(), 121, 131);
    EXPECT_EQ(lcd()->cursorX, 20);
    EXPECT_EQ(lcd()->cursorY, 30);
    lcd()->windowOn = 0;
}

} // namespace
