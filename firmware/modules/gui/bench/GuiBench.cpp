// What the screens cost on the simulated display: SPI bytes and time for
// entering each page and for one dial step, what an idle pass and a minute
// change of the clock send, and the CPU time of the shown page's thread over
// 10 s of the (stepped) project clock.
#include "PanelHarness.hpp"

#include "gui/pages.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <pthread.h>

namespace {

using guitest::Panel;

bool ready() {
    static const bool up = [] {
        if (!Panel::get().up)
            return false;
        Panel::get().start();
        return true;
    }();
    return up;
}

double spiBytes(const guitest::Lcd &s) {
    return double(s.pixelBytes + s.commands + 8 * s.windows);
}

void report(benchmark::State &state, const guitest::Lcd &s) {
    const double n = double(state.iterations());
    state.counters["spi_bytes"] = spiBytes(s) / n;
    state.counters["pixel_bytes"] = double(s.pixelBytes) / n;
    state.counters["windows"] = double(s.windows) / n;
}

constexpr std::pair<int, const char *> kPages[] = {{GUI_MAIN, "main"}, {GUI_MENU, "menu"},     {GUI_INPUT, "input"},
                                                   {GUI_FLEX, "flex"}, {GUI_OUTPUT, "output"}, {GUI_GPIO, "gpio"}};

void EnterPage(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const int target = kPages[state.range(0)].first;
    const int other = target == GUI_MENU ? GUI_MAIN : GUI_MENU;
    guitest::Lcd total;
    for (auto _ : state) {
        state.PauseTiming();
        GUI_gotoScreen(GUI_shownScreen(), other);
        Panel::get().resetLcd();
        state.ResumeTiming();
        GUI_gotoScreen(GUI_shownScreen(), target);
        state.PauseTiming();
        const guitest::Lcd s = Panel::get().lcd();
        total.pixelBytes += s.pixelBytes;
        total.commands += s.commands;
        total.windows += s.windows;
        state.ResumeTiming();
    }
    state.SetLabel(kPages[state.range(0)].second);
    report(state, total);
}
BENCHMARK(EnterPage)->DenseRange(0, 5)->UseRealTime()->Unit(benchmark::kMillisecond);

// One turn on the Input page: the cursor moves between the arrow and no selection.
void DialStep(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    GUI_gotoScreen(GUI_shownScreen(), GUI_INPUT);
    Rotary *rotary = front_rotary();
    Panel::get().resetLcd();
    bool right = true;
    for (auto _ : state) {
        pthread_mutex_lock(&rotary->mutex);
        rotary->event = right ? GUI_DIAL_RIGHT : GUI_DIAL_LEFT;
        GUI_handleDial();
        rotary->event = 0;
        pthread_mutex_unlock(&rotary->mutex);
        right = !right;
    }
    report(state, Panel::get().lcd());
}
BENCHMARK(DialStep)->UseRealTime()->Unit(benchmark::kMillisecond);

// A pass with nothing changed (goal: nothing sent).
void IdlePass(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    GUI_gotoScreen(GUI_shownScreen(), GUI_MAIN);
    Panel::get().resetLcd();
    for (auto _ : state)
        GUI_updateScreens();
    report(state, Panel::get().lcd());
}
BENCHMARK(IdlePass)->UseRealTime();

// A minute change of the clock on the main screen (goal: clock and date only).
void MinuteChange(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    GUI_gotoScreen(GUI_shownScreen(), GUI_MAIN);
    guitest::FakeDevice &d = Panel::get().device;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.valid = true;
    }
    Panel::get().step(100);
    Panel::get().resetLcd();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            d.now.tm_min = (d.now.tm_min + 1) % 60;
        }
        Panel::get().step(100);
    }
    report(state, Panel::get().lcd());
    std::lock_guard<std::mutex> lock(d.mutex);
    d.valid = false;
}
BENCHMARK(MinuteChange)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// CPU time of the shown page's thread over 10 s of project time (100 ticks).
void ThreadCpu10s(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const int target = kPages[state.range(0)].first;
    GUI_gotoScreen(GUI_shownScreen(), target);
    GuiScreenRec *s = GUI_shownScreen();
    double cpuMs = 0;
    for (auto _ : state) {
        clockid_t clock{};
        if (s == nullptr || s->thread == nullptr || pthread_getcpuclockid(s->thread->tid, &clock) != 0) {
            state.SkipWithError("no screen thread");
            return;
        }
        timespec a{}, b{};
        clock_gettime(clock, &a);
        if (target == GUI_MENU) {
            // The menu falls back after 10 s; keep it alive as a turn would.
            for (int i = 0; i < 10; ++i) {
                pthread_mutex_lock(&s->thread->mutex);
                s->thread->countdown = 100;
                pthread_mutex_unlock(&s->thread->mutex);
                Panel::get().step(1000);
            }
        } else {
            Panel::get().step(10000);
        }
        clock_gettime(clock, &b);
        cpuMs += double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
    }
    state.SetLabel(kPages[state.range(0)].second);
    state.counters["thread_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(ThreadCpu10s)->DenseRange(0, 5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
