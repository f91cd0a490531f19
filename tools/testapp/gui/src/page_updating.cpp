// The Updating page: shown while the update installs; the dial does nothing.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"

using namespace tgui;

namespace {

struct Updating {
    TguiObject title, panel, busy;
} g;

TguiPage g_page;

// Resetting first marks each object for a full redraw and forgets the old selection. The shown
// state is stored last, so a later step no longer matches the enter state.
void enter() {
    tgui_resetPage(&g_page);
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.title, &g.panel});
    g_page.state->state.store(TGUI_UPDATING);
}

} // namespace

void tgui_stepUpdatingPage() {
    step(&g_page, TGUI_UPDATING_ENTER, TGUI_UPDATING, enter, nullptr);
}

// The null thread means this page has no page thread. Its texts are fixed, so one build serves
// every entry.
TguiPage *tgui_buildUpdatingPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, nullptr, state, lcd);
    box(&g_page, L_BACK, g.title, 5, 6, 390, 55, true, kTitleFill);
    text(g.title, "Updating", &TFTLCD_FontArial16, H_CENTRE, V_CENTRE);
    box(&g_page, L_BACK, g.panel, 5, 65, 390, 165, true, kPanelFill);
    label(&g_page, L_TEXT, g.busy, 40, 124, 300, 16, kPanelFill, "UPDATING FIRMWARE BUSY", &TFTLCD_FontArial12);
    focusLook(g.busy);
    return &g_page;
}
