// Texts from clients (device and channel names) end up on the display: any
// bytes, any box, any alignment must stay inside the frame. The display
// here has no SPI device, so only the rendering into the frame runs.
#include "front/fonts.hpp"
#include "front/graphics.hpp"
#include "log/Logger.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

class Silent final : public orvex::log::Logger {
public:
    Silent() : Logger(0, "", false) {}
    void print(const std::string &, int) override {}
};

struct Fixture {
    Fixture() {
        orvex::log::setLogger(&silent);
        lcd = std::make_unique<TFTLCD>();
        std::memset(static_cast<void *>(lcd.get()), 0, sizeof(TFTLCD));
        lcd->pSpi = spi_create(&device);
        lcd->fd = -1;
    }
    Silent silent;
    spi device{};
    std::unique_ptr<TFTLCD> lcd;
};

const TFTLCD_Font *const kFonts[] = {&TFTLCD_FontArial10, &TFTLCD_FontArial12, &TFTLCD_FontArial16,
                                     &TFTLCD_FontMontsLt30, nullptr};

uint16_t u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Fixture fixture;
    if (size < 16)
        return 0;
    TFTLCD *lcd = fixture.lcd.get();
    lcd->width = LCD_X_SIZE;
    lcd->height = LCD_Y_SIZE;
    lcd->cursorX = u16(data + 10);
    lcd->cursorY = u16(data + 12);
    const std::string text(reinterpret_cast<const char *>(data + 16), size - 16);

    // The object path: offsets, size adjustments, rounding, state, window.
    GuiObject obj{};
    obj.lcd = lcd;
    obj.x = u16(data);
    obj.y = u16(data + 2);
    obj.width = u16(data + 4);
    obj.height = u16(data + 6);
    obj.font = kFonts[data[8] % 5];
    obj.hAlign = data[9] & 0x07;
    obj.vAlign = (data[9] >> 3) & 0x07;
    obj.rounded = (data[9] >> 6) & 1;
    obj.textWindow = data[9] >> 7;
    obj.textX = static_cast<int16_t>(u16(data + 10));
    obj.textY = static_cast<int16_t>(u16(data + 12));
    obj.textW = static_cast<int8_t>(data[14]);
    obj.textH = static_cast<int8_t>(data[15]);
    obj.textState = GUI_TEXT_FILL;
    obj.text = text.c_str();
    obj.flags = GUI_FLAG_REDRAW_ALL;
    GRAPHICS_drawObject(&obj);

    // The driver directly, with the raw box and the cursor from the input.
    lcd->pFont = kFonts[data[8] % 5];
    lcd->windowOn = data[9] >> 7;
    TFTLCD_PrintString(lcd, u16(data), u16(data + 2), u16(data + 4), u16(data + 6), text.c_str());
    TFTLCD_GetTextWidth(lcd, text.c_str());
    TFTLCD_PrintChar(lcd, data[15]);
    return 0;
}
