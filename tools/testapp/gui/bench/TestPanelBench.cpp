// What the test panel costs on the simulated display, each figure beside its
// goal: pixel bytes for entering each page (at most 288,000, 1.5 screens),
// a 100 ms refresh with nothing changed (0), a class change of one indicator
// (at most 8,000: that object only), and the CPU time of the shown page's
// thread over 10 s of the stepped clock (at most 100 ms, 1 % of a core).
// Built twice: testpanel_bench (model F) and testpanel_u_bench (model U, on
// a simulated model-U board), the same goals for both.
#include "PanelFixture.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <ctime>
#include <pthread.h>
#include <string>

namespace {

using tguitest::Panel;

// The pages by index; channel: the input whose level the class-change
// figure moves (on an input page, one the page shows).
struct BenchPage {
    int enter;
    const char *name;
    int channel;
};
#if TPROP_MODEL_IS_U
const BenchPage kPages[] = {{TGUI_HOME_ENTER, "u home", 3},         {TGUI_MENU_ENTER, "u menu", 3},
                            {TGUI_INPUT_ENTER, "u input", 3},       {TGUI_INPUT_HIGH_ENTER, "u input 9-12", 9},
                            {TGUI_OUTPUT_ENTER, "u output", 3},     {TGUI_GPIO_ENTER, "u gpio", 3},
                            {TGUI_VERSIONS_ENTER, "u versions", 3}, {TGUI_UPDATE_ENTER, "u update", 3},
                            {TGUI_NETWORK_ENTER, "u network", 3},   {TGUI_DEFAULT_ENTER, "u default", 3},
                            {TGUI_UPDATING_ENTER, "u updating", 3}};
#else
const BenchPage kPages[] = {
    {TGUI_HOME_ENTER, "home", 3},         {TGUI_MENU_ENTER, "menu", 3},        {TGUI_INPUT_ENTER, "input", 3},
    {TGUI_FLEX_ENTER, "flex", 3},         {TGUI_OUTPUT_ENTER, "output", 3},    {TGUI_GPIO_ENTER, "gpio", 3},
    {TGUI_VERSIONS_ENTER, "versions", 3}, {TGUI_UPDATE_ENTER, "update", 3},    {TGUI_NETWORK_ENTER, "network", 3},
    {TGUI_DEFAULT_ENTER, "default", 3},   {TGUI_UPDATING_ENTER, "updating", 3}};
#endif

bool ready() {
    static bool started = false;
    if (!Panel::get().up || !Panel::get().levels)
        return false;
    if (!started) {
        Panel::get().start();
        started = true;
    }
    return true;
}

// A page change as the dial makes it.
void go(int enter) {
    Rotary *rotary = front_rotary();
    pthread_mutex_lock(&rotary->mutex);
    const TguiPageEntry *shown = tgui_pageShowing(Panel::state());
    tgui_gotoState(shown != nullptr ? shown->page : nullptr, enter);
    pthread_mutex_unlock(&rotary->mutex);
}

void goal(benchmark::State &state, const std::string &label, double pixelBytes, double limit) {
    state.counters["pixel_bytes"] = pixelBytes;
    state.counters["goal_max"] = limit;
    state.SetLabel(label + (pixelBytes <= limit ? " (goal met)" : " (GOAL MISSED)"));
}

void EnterPage(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const auto &page = kPages[state.range(0)];
    const int other = page.enter == TGUI_MENU_ENTER ? TGUI_HOME_ENTER : TGUI_MENU_ENTER;
    long worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        go(other);
        Panel::get().stepPage(100);
        Panel::get().resetLcd();
        state.ResumeTiming();
        go(page.enter);
        Panel::get().stepPage(100); // the home page draws from its thread
        state.PauseTiming();
        worst = std::max(worst, Panel::get().lcd().pixelBytes);
        state.ResumeTiming();
    }
    goal(state, page.name, double(worst), 288000);
    go(TGUI_HOME_ENTER);
}
BENCHMARK(EnterPage)
    ->DenseRange(0, 10)
    ->Iterations(orvex::bench::iterations(5))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The status pages' 100 ms refresh with no level changed: nothing sent.
void IdleRefresh(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const auto &page = kPages[state.range(0)];
    go(page.enter);
    Panel::get().stepPage(200);
    Panel::get().resetLcd();
    for (auto _ : state)
        Panel::get().stepPage(100);
    goal(state, std::string(page.name) + " idle", double(Panel::get().lcd().pixelBytes), 0);
    go(TGUI_HOME_ENTER);
}
BENCHMARK(IdleRefresh)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Iterations(orvex::bench::iterations(20))->UseRealTime();

// One indicator changes class: that object only.
void ClassChange(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const auto &page = kPages[state.range(0)];
    go(page.enter);
    Panel::get().stepPage(200);
    long worst = 0;
    bool loud = true;
    for (auto _ : state) {
        state.PauseTiming();
        Panel::get().resetLcd();
        Panel::get().setLevel(page.enter == TGUI_OUTPUT_ENTER, page.channel, loud ? 1500 : -8500);
        state.ResumeTiming();
        Panel::get().stepPage(100);
        state.PauseTiming();
        worst = std::max(worst, Panel::get().lcd().pixelBytes);
        loud = !loud;
        state.ResumeTiming();
    }
    Panel::get().setLevel(page.enter == TGUI_OUTPUT_ENTER, page.channel, -8500);
    goal(state, std::string(page.name) + " class change", double(worst), 8000);
    go(TGUI_HOME_ENTER);
}
BENCHMARK(ClassChange)->Arg(0)->Arg(2)->Arg(4)->Iterations(orvex::bench::iterations(10))->UseRealTime();
#if TPROP_MODEL_IS_U
BENCHMARK(ClassChange)->Arg(3)->Iterations(orvex::bench::iterations(10))->UseRealTime(); // Input 9-12
#endif

// CPU time of the shown page's thread over 10 s of project time.
void ThreadCpu10s(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const auto &page = kPages[state.range(0)];
    go(page.enter);
    TguiThread *t = Panel::shownThread();
    double cpuMs = 0;
    for (auto _ : state) {
        clockid_t clock{};
        if (t == nullptr || pthread_getcpuclockid(t->tid, &clock) != 0) {
            state.SkipWithError("no page thread");
            return;
        }
        timespec a{}, b{};
        clock_gettime(clock, &a);
        for (int s = 0; s < 10; ++s) {
            if (page.enter == TGUI_MENU_ENTER)
                tgui_menuRestart(); // a turn keeps the menu up
            Panel::get().stepPage(1000);
        }
        clock_gettime(clock, &b);
        cpuMs += double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
    }
    const double ms = cpuMs / double(state.iterations());
    state.counters["thread_cpu_ms"] = ms;
    state.counters["goal_max_ms"] = 100;
    state.SetLabel(std::string(page.name) + (ms <= 100 ? " (goal met)" : " (GOAL MISSED)"));
    go(TGUI_HOME_ENTER);
}
BENCHMARK(ThreadCpu10s)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
