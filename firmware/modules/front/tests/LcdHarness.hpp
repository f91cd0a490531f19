#pragma once
// Test helper: a display handle of its own on the simulated /dev/spidev3.0,
// with the RS line requested as the start-up does, and readers of what the
// simulated controller received.
#include "front/fonts.hpp"
#include "front/lcd.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace fronttest {

struct LcdStats {
    long windows = -1, pixelBytes = -1, commands = -1;
};

class LcdHarness {
public:
    LcdHarness() {
        gpio_closeAll();
        gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2);
        lcd = std::make_unique<TFTLCD>();
        std::memset(static_cast<void *>(lcd.get()), 0, sizeof(TFTLCD));
        lcd->pSpi = spi_create(&device);
        std::strcpy(lcd->pSpi->name, "Lcd front");
        lcd->fd = spi_open(lcd->pSpi, "/dev/spidev3.0") == 0 ? lcd->pSpi->fd : -1;
        lcd->pSpi->transferSpeed = 30000000;
        reset();
    }
    ~LcdHarness() {
        spi_close(lcd->pSpi);
        gpio_closeAll();
    }

    // The drawing state TFTLCD_Init leaves, without the start-up commands.
    void reset() {
        lcd->width = LCD_X_SIZE;
        lcd->height = LCD_Y_SIZE;
        lcd->windowOn = 0;
        lcd->windowLeft = lcd->windowTop = 0;
        lcd->windowRight = LCD_X_SIZE;
        lcd->windowBottom = LCD_Y_SIZE;
        lcd->cursorX = lcd->cursorY = 0;
        lcd->hAlign = lcd->vAlign = 0;
        lcd->fgColor = 0xFFFF;
        lcd->bgColor = 0x0000;
        lcd->pFont = &TFTLCD_FontArial12;
    }

    LcdStats stats() const {
        LcdStats s;
        int on = 0;
        std::sscanf(sim.value("lcd stats").c_str(), "windows %ld pixel-bytes %ld commands %ld on %d", &s.windows,
                    &s.pixelBytes, &s.commands, &on);
        return s;
    }
    void resetStats() const { sim.control("lcd stats reset"); }
    unsigned pixel(int x, int y) const {
        return static_cast<unsigned>(
            std::stoul(sim.value("lcd pixel " + std::to_string(x) + " " + std::to_string(y)), nullptr, 16));
    }

    simtest::SimProcess sim;
    spi device{};
    std::unique_ptr<TFTLCD> lcd;
};

} // namespace fronttest
