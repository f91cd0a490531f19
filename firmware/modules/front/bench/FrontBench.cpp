// What the display costs on SPI bus 3 against vorn-sim: the test card, one
// text redraw, one full-screen fill and an object without redraw bits. Each
// reports wall time per draw and, from the simulated controller, the pixel
// bytes, memory windows and command bytes one draw sends.
#include "TestCard.hpp"

#include "front/fonts.hpp"
#include "front/front.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

simtest::SimProcess &sim() {
    static simtest::SimProcess process;
    return process;
}

bool panelUp() {
    static const bool up = [] {
        if (!sim().ready())
            return false;
        gpio_closeAll();
        if (gpio_initPin(LCD_RS_CHIP, LCD_RS_LINE, 2) != 0 ||
            gpio_initPinEvent(FRONT_DIAL_CHIP, FRONT_DIAL_LINE, 2) < 0)
            return false;
        return front_init() == 1 && front_lcd()->fd >= 0;
    }();
    return up;
}

struct Stats {
    double windows = 0, pixelBytes = 0, commands = 0;
};

Stats stats() {
    Stats s;
    long w = 0, p = 0, c = 0;
    int on = 0;
    std::sscanf(sim().value("lcd stats").c_str(), "windows %ld pixel-bytes %ld commands %ld on %d", &w, &p, &c, &on);
    s.windows = double(w);
    s.pixelBytes = double(p);
    s.commands = double(c);
    return s;
}

// Runs draw once per iteration and reports the traffic of one draw.
template <typename Draw> void measure(benchmark::State &state, Draw draw) {
    if (!panelUp()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    sim().control("lcd stats reset");
    for (auto _ : state)
        draw();
    const Stats s = stats();
    const double n = double(state.iterations());
    state.counters["pixel_bytes"] = s.pixelBytes / n;
    state.counters["windows"] = s.windows / n;
    state.counters["command_bytes"] = s.commands / n;
    state.counters["spi_bytes"] = (s.pixelBytes + s.commands + 8 * s.windows) / n;
}

void TestCard(benchmark::State &state) {
    measure(state, [] { frontTestCard_draw(front_lcd()); });
}
BENCHMARK(TestCard)->UseRealTime()->Unit(benchmark::kMillisecond);

void TextRedraw(benchmark::State &state) {
    static GuiObject storage{};
    GuiObject *obj = GRAPHICS_newObject(&storage);
    obj->lcd = front_lcd();
    obj->x = 20;
    obj->y = 100;
    obj->width = 360;
    obj->height = 24;
    obj->font = &TFTLCD_FontArial16;
    obj->text = "Zone 1 volume -12.5 dB";
    obj->hAlign = 2;
    obj->textState = GUI_TEXT_FILL;
    for (auto &c : obj->textFg)
        c = 0xFFFF;
    measure(state, [obj] {
        obj->flags |= GUI_FLAG_REDRAW_TEXT;
        GRAPHICS_drawObject(obj);
    });
}
BENCHMARK(TextRedraw)->UseRealTime()->Unit(benchmark::kMillisecond);

void FullScreenFill(benchmark::State &state) {
    measure(state, [] { lcdFillRetangle(front_lcd(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, 0x3166); });
}
BENCHMARK(FullScreenFill)->UseRealTime()->Unit(benchmark::kMillisecond);

void ObjectWithoutRedrawBits(benchmark::State &state) {
    static GuiObject storage{};
    GuiObject *obj = GRAPHICS_newObject(&storage);
    obj->lcd = front_lcd();
    obj->width = 100;
    obj->height = 20;
    obj->text = "unchanged";
    obj->font = &TFTLCD_FontArial12;
    measure(state, [obj] { GRAPHICS_drawObject(obj); });
}
BENCHMARK(ObjectWithoutRedrawBits)->UseRealTime();

// The dial thread with nothing happening: it waits in poll, so the
// process's CPU time over a quiet second (a short pass: 0.1 s) stays near zero.
void DialIdle(benchmark::State &state) {
    if (!panelUp()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    for (auto _ : state) {
        timespec pause = orvex::bench::pick(timespec{1, 0}, timespec{0, 100'000'000});
        nanosleep(&pause, nullptr);
    }
}
BENCHMARK(DialIdle)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(orvex::bench::iterations(2))
    ->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
