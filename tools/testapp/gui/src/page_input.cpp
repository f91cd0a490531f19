// The Input page: a level indicator and a label (phantom, mic, line) per line
// input, with a legend.
#include "src/tgui_common.hpp"
#include "src/tgui_levels.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_pages.hpp"

using namespace tgui;

namespace {

struct Input {
    Head head;
    TguiObject panel, legendPanel, marks[8], numbers[8], legend[5];
    int cls[8];
    const char *label[8] = {};
} g;

TguiThread g_thread;
TguiPage g_page;
const char *const kNumbers[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};

int tick(TguiThread *) {
    tgui_updateInputIndicators(0);
    tgui_drawAll(&g_page);
    return 0;
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_INPUT, true, tick);
}

void enter() {
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[0]);
    g_page.cursor = 9;
    tgui_updateInputIndicators(1);
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel, &g.legendPanel});
    g_page.state->state.store(TGUI_INPUT);
    tgui_startPageThread(&g_page, thread);
}

void shown() {
    pthread_mutex_lock(&g_thread.mutex);
    focusArrows(&g_page, g.head, g_page.cursor, 8, 10);
    tgui_drawAll(&g_page);
    pthread_mutex_unlock(&g_thread.mutex);
}

} // namespace

const GuiPicture *tgui_inputIcon(int cls) {
    return tgui_picture(cls == 3 ? "in_clip" : cls == 0 ? "in_none" : "in_signal");
}

int tgui_updateInputIndicators(int force) {
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        const int cls = levelClass(readLevel(lineInputLevel(k)));
        if (cls != g.cls[k] || force) {
            g.cls[k] = cls;
            setPicture(g.marks[k], tgui_inputIcon(cls));
            any = true;
        }
        const char *label = inputLabel(k);
        if (label != g.label[k] || force) {
            g.label[k] = label;
            g.marks[k].text = label;
            tgui_markDirty(&g.marks[k]);
            any = true;
        }
    }
    return any ? 1 : 0;
}

void tgui_stepInputPage() {
    step(&g_page, TGUI_INPUT_ENTER, TGUI_INPUT, enter, shown);
}

TguiPage *tgui_buildInputPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    head(&g_page, g.head, "Input", 6, 55, 20, 160, 49, 4);
    box(&g_page, L_BACK, g.panel, 5, 64, 390, 103, true, kPanelFill);
    box(&g_page, L_BACK, g.legendPanel, 5, 170, 390, 66, true, kPanelFill);
    for (int k = 0; k < 8; ++k) {
        const int x = 31 + 44 * k;
        label(&g_page, L_TEXT, g.numbers[k], x - 6, 86, 41, 16, kPanelFill, kNumbers[k], &TFTLCD_FontArial12, H_CENTRE);
        // The icon with its label 35 pixels below the icon's top.
        box(&g_page, L_MARKS, g.marks[k], x, 106, 29, 52, false, kPanelFill);
        g.marks[k].picture = tgui_inputIcon(0);
        text(g.marks[k], nullptr, &TFTLCD_FontArial12, H_CENTRE, V_TOP, 0, 35);
        g.cls[k] = -1;
    }
    static const struct {
        const char *text, *icon;
        int x, y, h;
    } kLegend[5] = {{"Clip", "leg_clip", 33, 180, 20},
                    {"Mic", "leg_mic", 103, 180, 20},
                    {"Phantom", "leg_phantom", 173, 180, 20},
                    {"Signal", "leg_signal", 33, 205, 21},
                    {"Line", "leg_line", 103, 205, 21}};
    for (int i = 0; i < 5; ++i) {
        box(&g_page, L_ITEMS, g.legend[i], kLegend[i].x, kLegend[i].y, 70, kLegend[i].h, false, kPanelFill);
        g.legend[i].picture = tgui_picture(kLegend[i].icon);
        textOnly(g.legend[i]);
        text(g.legend[i], kLegend[i].text, &TFTLCD_FontArial10, H_LEFT, V_CENTRE, 25);
    }
    return &g_page;
}
