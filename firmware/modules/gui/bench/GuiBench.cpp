// What the screens cost on the simulated display: SPI bytes and time for
// entering each page and for one dial step, what an idle pass and a minute
// change of the clock send, and the CPU time of the shown page's thread over
// 10 s of the (stepped) project clock; for the Vorn F's pages and the Vorn
// U's (labels "U ...").
#include "PanelHarness.hpp"

#include "gui/pages.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using guitest::Panel;

// The models measured: their page tables (without the lock) and pages.
struct Model {
    GuiPageTable (*table)();
    const char *prefix;
    std::vector<std::pair<int, const char *>> pages;
};
GuiPageTable pagesU() {
    GuiPageTable table = GUI_pagesU();
    table.lock = nullptr;
    return table;
}
const Model kModels[] = {
    {Panel::pagesWithoutLock,
     "",
     {{GUI_MAIN, "main"},
      {GUI_MENU, "menu"},
      {GUI_INPUT, "input"},
      {GUI_FLEX, "flex"},
      {GUI_OUTPUT, "output"},
      {GUI_GPIO, "gpio"}}},
    {pagesU,
     "U ",
     {{GUI_MAIN, "main"},
      {GUI_MENU, "menu"},
      {GUI_INPUT, "input1"},
      {GUI_INPUT2, "input2"},
      {GUI_OUTPUT, "output"},
      {GUI_GPIO, "gpio"}}},
};

// The screens of model m up on the panel (built afresh when the model changes).
bool ready(int m = 0) {
    static int shown = -1;
    if (!Panel::get().up)
        return false;
    if (shown != m) {
        Panel::get().start(kModels[m].table());
        shown = m;
    }
    return true;
}

// Every page of every model: (model, page).
void modelPages(benchmark::internal::Benchmark *b) {
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < int(kModels[m].pages.size()); ++i)
            b->Args({m, i});
}

std::string pageLabel(const benchmark::State &state) {
    const Model &m = kModels[state.range(0)];
    return std::string(m.prefix) + m.pages[size_t(state.range(1))].second;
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

void EnterPage(benchmark::State &state) {
    if (!ready(int(state.range(0)))) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const int target = kModels[state.range(0)].pages[size_t(state.range(1))].first;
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
    state.SetLabel(pageLabel(state));
    report(state, total);
}
BENCHMARK(EnterPage)->Apply(modelPages)->UseRealTime()->Unit(benchmark::kMillisecond);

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

// A pass with nothing changed (goal: nothing sent), per model.
void IdlePass(benchmark::State &state) {
    if (!ready(int(state.range(0)))) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    GUI_gotoScreen(GUI_shownScreen(), GUI_MAIN);
    Panel::get().resetLcd();
    for (auto _ : state)
        GUI_updateScreens();
    state.SetLabel(std::string(kModels[state.range(0)].prefix) + "main");
    report(state, Panel::get().lcd());
}
BENCHMARK(IdlePass)->DenseRange(0, 1)->UseRealTime();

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
BENCHMARK(MinuteChange)->UseRealTime()->Iterations(orvex::bench::iterations(20))->Unit(benchmark::kMillisecond);

// CPU time of the shown page's thread over 10 s of project time (100 ticks).
void ThreadCpu10s(benchmark::State &state) {
    if (!ready(int(state.range(0)))) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const int target = kModels[state.range(0)].pages[size_t(state.range(1))].first;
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
    state.SetLabel(pageLabel(state));
    state.counters["thread_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(ThreadCpu10s)->Apply(modelPages)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
