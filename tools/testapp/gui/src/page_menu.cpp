// The menu: back to the home page, Connections, Device and Settings; home
// again 10 s after the last turn.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"

using namespace tgui;

namespace {

// Offers a back icon and three items and leaves for the home page when its countdown runs out.
// enter focuses the first item, sets the count and starts the thread, whose tick counts down;
// tgui_menuRestart sets the count again under the thread's mutex. While the menu is up, shown
// moves the focus to the object of the current cursor.
struct Menu {
    TguiObject title, back, items[3];
} g;

TguiThread g_thread;
TguiPage g_page;

// Every 100 ms one count down; past 0 the home page.
int tick(TguiThread *t) {
    // The test sees the value before the decrement: from 100, a hundred ticks return 0 and the
    // next one finds 0 and returns the home page's entry state.
    return t->countdown-- == 0 ? TGUI_HOME_ENTER : 0;
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_MENU, true, tick);
}

// Cursor 0 is the back icon and 1 to 3 are the items; larger values stay on the last item.
TguiObject *cursorObject(uint8_t cursor) {
    return cursor == 0 ? &g.back : &g.items[cursor > 3 ? 2 : cursor - 1];
}

void enter() {
    tgui_resetPage(&g_page);
    g_page.cursor = 1;
    tgui_setFocus(tgui_list(&g_page, L_ITEMS), &g.items[0]);
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.title, &g.items[0], &g.items[1], &g.items[2]});
    g_page.state->state.store(TGUI_MENU);
    // Comes before the thread start, so that the first tick does not count on from the previous
    // visit's remainder.
    tgui_menuRestart();
    tgui_startPageThread(&g_page, thread);
}

void shown() {
    TguiList *items = tgui_list(&g_page, L_ITEMS);
    if (items->selected != cursorObject(g_page.cursor))
        tgui_setFocus(items, cursorObject(g_page.cursor));
    tgui_drawAll(&g_page);
}

} // namespace

void tgui_menuRestart() {
    pthread_mutex_lock(&g_thread.mutex);
    g_thread.countdown = 100;
    pthread_mutex_unlock(&g_thread.mutex);
}

void tgui_stepMenuPage() {
    step(&g_page, TGUI_MENU_ENTER, TGUI_MENU, enter, shown);
}

TguiPage *tgui_buildMenuPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    box(&g_page, L_BACK, g.title, 5, 6, 390, 55, true, kTitleFill);
    text(g.title, "Quorin", &TFTLCD_FontMontsLt30, H_CENTRE, V_CENTRE);
    icon(&g_page, L_ITEMS, g.back, 27, 20, "back", "back_sel");
    static const char *const kItems[3] = {"Connections", "Device", "Settings"};
    for (int i = 0; i < 3; ++i) {
        box(&g_page, L_ITEMS, g.items[i], 5, 65 + 58 * i, 390, 55, true, kPanelFill);
        text(g.items[i], kItems[i], &TFTLCD_FontArial12, H_CENTRE, V_CENTRE);
    }
    return &g_page;
}
