// The home page: clock, date and three rows of signal indicators, by the
// build's model: line inputs, flex channels (model F) or line inputs 9-12
// (model U), outputs.
#include "src/tgui_common.hpp"
#include "src/tgui_levels.hpp"
#include "src/tgui_model.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_pages.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>

using namespace tgui;

namespace {

// Keeps a clock, a date and three rows of level icons up to date on the home page. The build
// function places the objects, and the step function gives enter to the shared step helper. enter
// resets the page, refreshes the marks by force, stores the shown state and starts the page
// thread, whose tick then updates clock and marks and draws. The class and minute last shown are
// kept in g, so an unchanged value sets no picture and formats no text.
struct Home {
    TguiObject title, logo, panel, time, date, rows[3], lines[2], marks[3][8], status;
    char timeText[40] = "10:10";
    char dateText[40] = "21/21/2021";
    int cls[3][8];
    // The last direction found per flex channel; homeLevel feeds it back into flexIsOutput, so the
    // next answer can depend on the previous one.
    bool flexOut[8] = {};
    time_t shownMinute = -1;
} g;

TguiThread g_thread;
TguiPage g_page;
// A replacement time source; while it is null, updateClock takes the system time.
std::atomic<time_t (*)()> g_clock{nullptr};

// Class 3 takes the clip icon and 0 the empty one; any other value falls to the signal icon.
const GuiPicture *homeIcon(int cls) {
    return tgui_picture(cls == 3 ? "lvl12_clip" : cls == 0 ? "lvl12_none" : "lvl12_signal");
}

bool setClass(TguiObject &o, int &shown, int cls, bool force) {
    if (cls == shown && !force)
        return false;
    shown = cls;
    setPicture(o, homeIcon(cls));
    return true;
}

// Compares whole minutes: 14:05:37 is cut to 14:05:00, so later ticks within 14:05 return early.
// The buffers are rewritten in place, hence the two dirty marks.
void updateClock() {
    const time_t now = g_clock.load() != nullptr ? g_clock.load()() : std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    local.tm_sec = 0;
    const time_t minute = mktime(&local);
    if (minute == g.shownMinute)
        return;
    g.shownMinute = minute;
    // tm_mon counts from 0 and tm_year from 1900: month 2 and year 125 on day 3 print as
    // 03/03/2025.
    std::snprintf(g.dateText, sizeof g.dateText, "%02d/%02d/%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    std::snprintf(g.timeText, sizeof g.timeText, "%02d:%02d", local.tm_hour, local.tm_min);
    tgui_markDirty(&g.time);
    tgui_markDirty(&g.date);
}

int tick(TguiThread *) {
    updateClock();
    tgui_updateHomeIndicators(0);
    tgui_drawAll(&g_page);
    return 0;
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_HOME, false, tick);
}

void enter() {
    tgui_clearAround(&g_page, {&g.title, &g.panel});
    tgui_resetPage(&g_page);
    g_page.cursor = 0;
    // Matches no current minute, so the first tick writes both clock texts anew.
    g.shownMinute = -1;
    tgui_updateHomeIndicators(1);
    g_page.state->state.store(TGUI_HOME);
    tgui_startPageThread(&g_page, thread);
}

} // namespace

// The level word of channel k of a home row (a flex channel: its input's or
// its output's, by the flex direction rule).
static uint32_t homeLevel(const HomeRowSpec &row, int k) {
    switch (row.kind) {
    case HomeRow::LineInputs:
        return lineInputLevel(row.first + k);
    case HomeRow::Flex:
        g.flexOut[k] = flexIsOutput(k, g.flexOut[k]);
        return g.flexOut[k] ? flexOutputLevel(k) : flexInputLevel(k);
    case HomeRow::Outputs:
        // Leaves the switch for the return below it, which thereby also covers a kind without a
        // case.
        break;
    }
    return outputLevel(row.first + k);
}

// Returns 1 when at least one icon was set. The |= on a bool does not short-circuit, so setClass
// runs for each mark even after a change was found.
int tgui_updateHomeIndicators(int force) {
    bool any = false;
    for (int r = 0; r < 3; ++r) {
        const HomeRowSpec &row = kHomeRows[r];
        for (int k = 0; k < row.count; ++k)
            any |= setClass(g.marks[r][k], g.cls[r][k], levelClass(readLevel(homeLevel(row, k))), force);
    }
    return any ? 1 : 0;
}

void tgui_setClock(time_t (*clock)()) {
    g_clock.store(clock);
}

void tgui_stepHomePage() {
    // No shown handler is passed: while the page is up, its updates come from tick.
    step(&g_page, TGUI_HOME_ENTER, TGUI_HOME, enter, nullptr);
}

TguiPage *tgui_buildHomePage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    box(&g_page, L_BACK, g.title, 5, 6, 390, 55, true, kTitleFill);
    text(g.title, "Vorn", &TFTLCD_FontMontsLt30, H_LEFT, V_CENTRE, 28);
    icon(&g_page, L_ITEMS, g.logo, 332, 19, "logo");
    box(&g_page, L_BACK, g.panel, 5, 66, 390, 164, true, kPanelFill);
    label(&g_page, L_TEXT, g.time, 37, 88, 150, 13, kPanelFill, g.timeText, &TFTLCD_FontArial10, H_LEFT);
    label(&g_page, L_TEXT, g.date, 209, 88, 150, 13, kPanelFill, g.dateText, &TFTLCD_FontArial10, H_RIGHT);
    // The clock texts change alone: their area is filled before the text.
    g.time.textState |= GUI_TEXT_FILL;
    g.date.textState |= GUI_TEXT_FILL;
    for (int r = 0; r < 3; ++r) {
        if (kHomeRows[r].label != nullptr)
            label(&g_page, L_TEXT, g.rows[r], 37, 111 + 30 * r, 50, 13, kPanelFill, kHomeRows[r].label,
                  &TFTLCD_FontArial10);
        for (int k = 0; k < kHomeRows[r].count; ++k) {
            icon(&g_page, L_MARKS, g.marks[r][k], 136 + 30 * k, 111 + 30 * r, "lvl12_none");
            // Stands for nothing shown yet; enter refreshes by force in any case.
            g.cls[r][k] = -1;
        }
    }
    for (int i = 0; i < 2; ++i)
        box(&g_page, L_ITEMS, g.lines[i], 33, 131 + 30 * i, 327, 2, false, kLightFill);
    label(&g_page, L_TEXT, g.status, 159, 205, 200, 13, kPanelFill, "", &TFTLCD_FontArial10, H_RIGHT);
    return &g_page;
}
