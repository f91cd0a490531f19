// The Input pages: a level indicator and a label (phantom, mic, line) per line
// input, with a legend; inputs 1-8, and on model U a second page of 9-12.
#include "src/tgui_common.hpp"
#include "src/tgui_levels.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_pages.hpp"

using namespace tgui;

// Shows a level icon and a label per line input, with one implementation for two pages. An
// InputPage holds a page's constants, objects, thread and last shown values, and the public step,
// update and build functions pick g_low or g_high. Entering a page resets it, refreshes it by
// force and draws it before the shown state is stored and the thread started; from then on tick
// refreshes only what changed. The icon is clip for class 3, none for 0 and signal for any other
// class.
const GuiPicture *tgui_inputIcon(int cls) {
    return tgui_picture(cls == 3 ? "in_clip" : cls == 0 ? "in_none" : "in_signal");
}

namespace {

// One Input page: inputs first .. first + count - 1 (line inputs 1-8, or on
// model U 9-12), its states, page dot and cursor (entry, left .. right).
struct InputPage {
    InputPage(int first_, int count_, int enter_, int shown_, int dot_, uint8_t entry_, uint8_t left_, uint8_t right_)
        : first(first_), count(count_), enterState(enter_), shownState(shown_), dot(dot_), entry(entry_), left(left_),
          right(right_) {}
    // first counts from 0: 8 with a count of 4 covers the inputs numbered 9 to 12. The arrays
    // below have eight places, so count must not exceed 8.
    const int first, count;
    const int enterState, shownState, dot;
    // The entry position lies between the two arrow positions: 8, 9, 10 on the low page and 4, 5,
    // 6 on the high one. In both, left equals count.
    const uint8_t entry, left, right;
    Head head;
    TguiObject panel, legendPanel, marks[8], numbers[8], legend[5];
    int cls[8];
    // The label pointer last put on each mark, kept for the comparison in updateIndicators.
    const char *label[8] = {};
    TguiThread thread;
    TguiPage page;
};

InputPage g_low{0, 8, TGUI_INPUT_ENTER, TGUI_INPUT, 0, 9, 8, 10};
InputPage g_high{8, 4, TGUI_INPUT_HIGH_ENTER, TGUI_INPUT_HIGH, 1, 5, 4, 6};
const char *const kNumbers[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};

// Level class and label are tracked apart, so a new label alone leaves the picture as it is.
// Returns 1 when either changed on some input or force is set.
int updateIndicators(InputPage &g, int force) {
    bool any = false;
    for (int k = 0; k < g.count; ++k) {
        const int cls = levelClass(readLevel(lineInputLevel(g.first + k)));
        if (cls != g.cls[k] || force) {
            g.cls[k] = cls;
            setPicture(g.marks[k], tgui_inputIcon(cls));
            any = true;
        }
        const char *label = inputLabel(g.first + k);
        // Compares addresses, not characters: the same text at another address counts as a change
        // and costs one redraw.
        if (label != g.label[k] || force) {
            g.label[k] = label;
            g.marks[k].text = label;
            tgui_markDirty(&g.marks[k]);
            any = true;
        }
    }
    return any ? 1 : 0;
}

// The thread callbacks receive only the TguiThread, so its address tells the page. A pointer other
// than the high page's thread selects the low page.
InputPage &pageOf(TguiThread *t) {
    return t == &g_high.thread ? g_high : g_low;
}

int tick(TguiThread *t) {
    InputPage &g = pageOf(t);
    updateIndicators(g, 0);
    tgui_drawAll(&g.page);
    return 0;
}

void *thread(void *arg) {
    auto *t = static_cast<TguiThread *>(arg);
    return tgui_pageFrame(t, pageOf(t).shownState, true, tick);
}

void enter(InputPage &g) {
    tgui_resetPage(&g.page);
    tgui_setFocus(tgui_list(&g.page, L_DOTS), &g.head.dots[g.dot]);
    g.page.cursor = g.entry;
    updateIndicators(g, 1);
    tgui_drawAll(&g.page);
    tgui_clearAround(&g.page, {&g.head.title, &g.panel, &g.legendPanel});
    g.page.state->state.store(g.shownState);
    // Started last, when focus, icons and stored state are already in place for the first tick.
    tgui_startPageThread(&g.page, thread);
}

void shown(InputPage &g) {
    // Held over both the focus change and the draw, because the page thread draws the same objects
    // from tick.
    pthread_mutex_lock(&g.thread.mutex);
    focusArrows(&g.page, g.head, g.page.cursor, g.left, g.right);
    tgui_drawAll(&g.page);
    pthread_mutex_unlock(&g.thread.mutex);
}

TguiPage *build(InputPage &g, TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g.page, &g.thread, state, lcd);
    head(&g.page, g.head, "Input", 6, 55, 20, 160, 49, 4);
    box(&g.page, L_BACK, g.panel, 5, 64, 390, 103, true, kPanelFill);
    box(&g.page, L_BACK, g.legendPanel, 5, 170, 390, 66, true, kPanelFill);
    for (int k = 0; k < g.count; ++k) {
        // The eighth input gets x = 31 + 44 * 7 = 339, and its 29 pixel icon ends at 368, inside
        // the panel. The number box starts 6 pixels earlier and is 12 wider, so both share one
        // centre line.
        const int x = 31 + 44 * k;
        label(&g.page, L_TEXT, g.numbers[k], x - 6, 86, 41, 16, kPanelFill, kNumbers[g.first + k],
              &TFTLCD_FontArial12, H_CENTRE);
        // The icon with its label 35 pixels below the icon's top.
        box(&g.page, L_MARKS, g.marks[k], x, 106, 29, 52, false, kPanelFill);
        g.marks[k].picture = tgui_inputIcon(0);
        // No text yet: updateIndicators supplies the label, at the latest in the forced refresh of
        // enter.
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
        box(&g.page, L_ITEMS, g.legend[i], kLegend[i].x, kLegend[i].y, 70, kLegend[i].h, false, kPanelFill);
        g.legend[i].picture = tgui_picture(kLegend[i].icon);
        textOnly(g.legend[i]);
        text(g.legend[i], kLegend[i].text, &TFTLCD_FontArial10, H_LEFT, V_CENTRE, 25);
    }
    return &g.page;
}

} // namespace

int tgui_updateInputIndicators(int force) {
    return updateIndicators(g_low, force);
}

int tgui_updateInputHighIndicators(int force) {
    return updateIndicators(g_high, force);
}

void tgui_stepInputPage() {
    // The handlers passed to step take no argument, so captureless lambdas name the page for enter
    // and shown.
    step(&g_low.page, g_low.enterState, g_low.shownState, [] { enter(g_low); }, [] { shown(g_low); });
}

void tgui_stepInputHighPage() {
    step(&g_high.page, g_high.enterState, g_high.shownState, [] { enter(g_high); }, [] { shown(g_high); });
}

TguiPage *tgui_buildInputPage(TguiState *state, TFTLCD *lcd) {
    return build(g_low, state, lcd);
}

TguiPage *tgui_buildInputHighPage(TguiState *state, TFTLCD *lcd) {
    return build(g_high, state, lcd);
}
