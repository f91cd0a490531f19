// The Default Settings page: holding the dial for 5 s loads the preset (or
// the factory values) and saves the settings file when the load succeeded.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"

#include "testapp/tset_file.hpp"

using namespace tgui;

namespace {

// Runs a page with one hold-to-confirm box. The build function places the objects and fills the
// hold record, the step function hands enter() and shown() to the common step helper, and the page
// thread advances the hold through tick(). While that thread runs, the objects are shared with it
// under g_thread.mutex.
const char *const kHoldText = "  Hold dial for 5 s to set default  ";

struct Default {
    Head head;
    TguiObject panel, warning, hold;
    TguiHold holdRecord;
} g;

TguiThread g_thread;
TguiPage g_page;

// A failed load leaves the settings file as it was.
int complete() {
    if (tset_loadPreset() == 0)
        tset_save();
    return 0;
}

// Called by the page frame with the record's mutex held; the result is the state to change to, or
// 0 to stay.
int tick(TguiThread *t) {
    return tgui_holdTick(t, &g.holdRecord);
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_DEFAULT, true, tick);
}

void enter() {
    tgui_resetPage(&g_page);
    // An earlier visit may have left count-down text in the box, and resetting the page restores
    // flags, not texts.
    g.hold.text = kHoldText;
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[2]);
    g_page.cursor = 2;
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel});
    // Stored before the thread starts, because the page frame works only while this state is
    // shown.
    g_page.state->state.store(TGUI_DEFAULT);
    tgui_startPageThread(&g_page, thread);
}

void shown() {
    // Unlike enter(), this runs beside the page thread, so cursor and drawing need the lock.
    pthread_mutex_lock(&g_thread.mutex);
    focusArrows(&g_page, g.head, g_page.cursor, 1, 3);
    tgui_drawAll(&g_page);
    pthread_mutex_unlock(&g_thread.mutex);
}

} // namespace

TguiHold *tgui_defaultHold() {
    return &g.holdRecord;
}

TguiPage *tgui_defaultPage() {
    return &g_page;
}

void tgui_stepDefaultSettingsPage() {
    step(&g_page, TGUI_DEFAULT_ENTER, TGUI_DEFAULT, enter, shown);
}

TguiPage *tgui_buildDefaultSettingsPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    head(&g_page, g.head, "Default Settings", 6, 55, 20, 170, 49, 3);
    box(&g_page, L_BACK, g.panel, 5, 65, 390, 165, true, kPanelFill);
    label(&g_page, L_TEXT, g.warning, 40, 114, 300, 16, kPanelFill, "WARNING: Settings will be set to default",
          &TFTLCD_FontArial12);
    focusLook(g.warning);
    box(&g_page, L_ITEMS, g.hold, 23, 151, 354, 52, true, kLightFill);
    text(g.hold, kHoldText, &TFTLCD_FontArial12, H_CENTRE, V_CENTRE);
    g.holdRecord.object = &g.hold;
    g.holdRecord.initial = kHoldText;
    // The %d takes the seconds, so 4 reads "Hold dial for 4 s set default".
    g.holdRecord.format = "  Hold dial for %d s set default  ";
    g.holdRecord.complete = complete;
    return &g_page;
}
