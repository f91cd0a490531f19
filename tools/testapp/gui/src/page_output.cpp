// The Output page: a level indicator per output, numbered above the icon.
#include "src/tgui_common.hpp"
#include "src/tgui_levels.hpp"
#include "src/tgui_pages.hpp"

using namespace tgui;

namespace {

// Shows a level icon for each of eight outputs and keeps it current from a page thread. On entry
// the page is reset, refreshed by force and drawn, then the shown state is stored and the thread
// started; after that tick reclassifies the outputs and draws. refresh compares with the classes
// kept in g, so only changed icons are set.
struct Output {
    Head head;
    TguiObject panel, legendPanel, marks[8], legend[2];
    int cls[8];
} g;

TguiThread g_thread;
TguiPage g_page;
const char *const kNumbers[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};

// Classifies the eight outputs; sets the icon where the class changed.
void refresh(bool force) {
    for (int k = 0; k < 8; ++k) {
        const int cls = levelClass(readLevel(outputLevel(k)));
        // Force sets the icon even for an equal class, which enter uses to renew all eight.
        if (cls == g.cls[k] && !force)
            continue;
        g.cls[k] = cls;
        setPicture(g.marks[k], tgui_picture(cls == 3 ? "out_clip" : cls == 0 ? "out_none" : "out_signal"));
    }
}

int tick(TguiThread *) {
    refresh(false);
    tgui_drawAll(&g_page);
    return 0;
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_OUTPUT, true, tick);
}

void enter() {
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[2]);
    // Lies between 8 and 10, the two arrow positions that shown hands to focusArrows.
    g_page.cursor = 9;
    refresh(true);
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel, &g.legendPanel});
    g_page.state->state.store(TGUI_OUTPUT);
    tgui_startPageThread(&g_page, thread);
}

void shown() {
    // Covers focus and draw together, since tick draws the same page from the thread.
    pthread_mutex_lock(&g_thread.mutex);
    focusArrows(&g_page, g.head, g_page.cursor, 8, 10);
    tgui_drawAll(&g_page);
    pthread_mutex_unlock(&g_thread.mutex);
}

} // namespace

void tgui_stepOutputPage() {
    step(&g_page, TGUI_OUTPUT_ENTER, TGUI_OUTPUT, enter, shown);
}

TguiPage *tgui_buildOutputPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    head(&g_page, g.head, "Output", 6, 55, 20, 160, 49, 4);
    box(&g_page, L_BACK, g.panel, 5, 64, 390, 135, true, kPanelFill);
    box(&g_page, L_BACK, g.legendPanel, 5, 202, 390, 34, true, kPanelFill);
    for (int k = 0; k < 8; ++k) {
        // The number as text 25 pixels above the icon.
        box(&g_page, L_MARKS, g.marks[k], 28 + 45 * k, 127, 29, 29, false, kPanelFill);
        // The negative offset lifts the number out of the icon's box: from the box top at 127 to
        // 102, still inside the panel that starts at 64.
        text(g.marks[k], kNumbers[k], &TFTLCD_FontArial12, H_CENTRE, V_TOP, 0, -25);
        g.cls[k] = -1;
    }
    static const struct {
        const char *text, *icon;
        int x;
    } kLegend[2] = {{"Signal", "leg_signal", 33}, {"Clip", "leg_clip", 113}};
    for (int i = 0; i < 2; ++i) {
        box(&g_page, L_ITEMS, g.legend[i], kLegend[i].x, 207, 80, 21, false, kPanelFill);
        g.legend[i].picture = tgui_picture(kLegend[i].icon);
        textOnly(g.legend[i]);
        text(g.legend[i], kLegend[i].text, &TFTLCD_FontArial10, H_LEFT, V_CENTRE, 25);
    }
    return &g_page;
}
