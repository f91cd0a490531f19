// The Flex page: each flex channel as an input (level and label) or an
// output (level, output icon, no label) by the flex direction rule. Its
// channel objects exist only on an I/O board of type 1.
#include "testapp/tprop_build.hpp"

// Model U has no flex channels: its build has no Flex page.
#if !TPROP_MODEL_IS_U

#include "src/tgui_common.hpp"
#include "src/tgui_levels.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_pages.hpp"

using namespace tgui;

namespace {

// Shows eight flex channels as icons above a legend. The struct remembers the class, direction and
// label last put on each channel; the refresher compares fresh readings with them and marks only
// the channels that differ, and the drawing pass follows. enter() does a forced refresh before it
// starts the page thread, which then repeats the refresh through tick() under g_thread.mutex.
// Without channels the page keeps its panels and legend and the refresher does nothing.
struct Flex {
    Head head;
    TguiObject panel, legendPanel, marks[8], numbers[8], legend[7];
    int cls[8];
    bool output[8] = {};
    const char *label[8] = {};
    bool channels = false;
} g;

TguiThread g_thread;
TguiPage g_page;
const char *const kNumbers[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};

// Class 3 gives the clip icon and 0 the empty one; every other value falls to the signal icon, so
// class 2 on an output gives "out_signal".
const GuiPicture *flexIcon(int cls, bool output) {
    if (output)
        return tgui_picture(cls == 3 ? "out_clip" : cls == 0 ? "out_none" : "out_signal");
    return tgui_picture(cls == 3 ? "in_clip" : cls == 0 ? "in_none" : "in_signal");
}

int tick(TguiThread *) {
    tgui_updateFlexIndicators(0);
    tgui_drawAll(&g_page);
    // 0 tells the page frame to stay on this page.
    return 0;
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_FLEX, true, tick);
}

void enter() {
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[1]);
    // The middle of the range 8 to 10 that shown() passes to focusArrows.
    g_page.cursor = 9;
    tgui_updateFlexIndicators(1);
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel, &g.legendPanel});
    // The state has to be set before the thread starts, since the page frame runs only while this
    // page is shown.
    g_page.state->state.store(TGUI_FLEX);
    tgui_startPageThread(&g_page, thread);
}

void shown() {
    pthread_mutex_lock(&g_thread.mutex);
    focusArrows(&g_page, g.head, g_page.cursor, 8, 10);
    tgui_drawAll(&g_page);
    pthread_mutex_unlock(&g_thread.mutex);
}

} // namespace

int tgui_updateFlexIndicators(int force) {
    // Without channels the marks were never set up by the build function, so they must not be
    // touched.
    if (!g.channels)
        return 0;
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        // The direction from the last pass goes into the rule along with the channel, and the
        // answer decides which level is read below.
        const bool output = flexIsOutput(k, g.output[k]);
        const int cls = levelClass(readLevel(output ? flexOutputLevel(k) : flexInputLevel(k)));
        // Flex channels follow the first eight inputs in the label index: k = 0 uses 8 and k = 7
        // uses 15.
        const char *label = output ? nullptr : inputLabel(8 + k);
        // Labels are compared by pointer, not by text, so a new label counts as a change only when
        // inputLabel returns another pointer.
        if (!force && cls == g.cls[k] && output == g.output[k] && label == g.label[k])
            continue;
        g.cls[k] = cls;
        g.output[k] = output;
        g.label[k] = label;
        g.marks[k].picture = flexIcon(cls, output);
        g.marks[k].text = label;
        // 41 is the label offset the build function sets; an output has no label and gets 0.
        g.marks[k].textY = int16_t(output ? 0 : 41);
        tgui_markDirty(&g.marks[k]);
        any = true;
    }
    return any ? 1 : 0;
}

void tgui_stepFlexPage() {
    step(&g_page, TGUI_FLEX_ENTER, TGUI_FLEX, enter, shown);
}

TguiPage *tgui_buildFlexPage(TguiState *state, TFTLCD *lcd, bool withChannels) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    head(&g_page, g.head, "Flex", 6, 55, 20, 160, 49, 4);
    box(&g_page, L_BACK, g.panel, 5, 64, 390, 110, true, kPanelFill);
    box(&g_page, L_BACK, g.legendPanel, 5, 176, 390, 60, true, kPanelFill);
    g.channels = withChannels;
    for (int k = 0; withChannels && k < 8; ++k) {
        // Columns run from 27 to 342, and the last 29-pixel mark ends at 371, inside the panel.
        // The number box starts 6 pixels earlier and is 41 wide, which centres it over the mark.
        const int x = 27 + 45 * k;
        label(&g_page, L_TEXT, g.numbers[k], x - 6, 80, 41, 16, kPanelFill, kNumbers[k], &TFTLCD_FontArial12, H_CENTRE);
        box(&g_page, L_MARKS, g.marks[k], x, 100, 29, 58, false, kPanelFill);
        text(g.marks[k], nullptr, &TFTLCD_FontArial12, H_CENTRE, V_TOP, 0, 41);
        // No class read yet; the forced refresh in enter() replaces it before the thread starts
        // comparing.
        g.cls[k] = -1;
    }
    static const struct {
        const char *text, *icon;
        int x, y;
    } kLegend[7] = {{"Input", "leg_input", 33, 180},   {"Clip", "leg_clip", 103, 180},
                    {"Mic", "leg_mic", 173, 180},      {"Phantom", "leg_phantom", 243, 180},
                    {"Output", "leg_output", 33, 205}, {"Signal", "leg_signal", 103, 205},
                    {"Line", "leg_line", 173, 205}};
    for (int i = 0; i < 7; ++i) {
        // The 70-pixel width equals the column spacing (33, 103, 173, 243), so neighbouring
        // entries touch without overlapping.
        box(&g_page, L_ITEMS, g.legend[i], kLegend[i].x, kLegend[i].y, 70, 20, false, kPanelFill);
        g.legend[i].picture = tgui_picture(kLegend[i].icon);
        textOnly(g.legend[i]);
        text(g.legend[i], kLegend[i].text, &TFTLCD_FontArial10, H_LEFT, V_CENTRE, 25);
    }
    return &g_page;
}

#endif // !TPROP_MODEL_IS_U
