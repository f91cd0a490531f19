// The page builder: every page built once, in the order of the steps, and the
// home page shown.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"

#include "testapp/tapp_context.hpp"

#include <algorithm>
#include <cstring>

namespace {

TguiPageEntry g_entries[11];
bool g_flexExists = false;

bool flexTakesPart() {
    return g_flexExists && !tgui_ioBoardType2();
}

} // namespace

void tgui_pageInit(TguiPage *page, TguiThread *thread, TguiState *state, TFTLCD *lcd) {
    for (auto &list : page->screen.lists)
        tgui_clearList(&list);
    page->screen.lcd = lcd;
    page->state = state;
    page->lcd = lcd;
    page->thread = thread;
    std::copy(std::begin(TGUI_defaultStyle), std::end(TGUI_defaultStyle), page->style);
    page->cursor = page->prevCursor = 0;
}

TguiHold *tgui_holdOf(TguiPage *page) {
    if (page == tgui_updatePage())
        return tgui_updateHold();
    if (page == tgui_defaultPage())
        return tgui_defaultHold();
    return nullptr;
}

void tgui_buildPages() {
    tgui_stopPages();
    TguiState &st = tgui_state();
    st.rotary = front_rotary();
    st.lcd = front_lcd();
    TFTLCD *lcd = st.lcd;
    const bool type1 = tapp_context().ioBoardType == 1;
    g_flexExists = true;
    g_entries[0] = {tgui_buildHomePage(&st, lcd), TGUI_HOME_ENTER, TGUI_HOME, tgui_stepHomePage, nullptr};
    g_entries[1] = {tgui_buildMenuPage(&st, lcd), TGUI_MENU_ENTER, TGUI_MENU, tgui_stepMenuPage, nullptr};
    g_entries[2] = {tgui_buildOutputPage(&st, lcd), TGUI_OUTPUT_ENTER, TGUI_OUTPUT, tgui_stepOutputPage, nullptr};
    g_entries[3] = {tgui_buildFlexPage(&st, lcd, type1), TGUI_FLEX_ENTER, TGUI_FLEX, tgui_stepFlexPage, flexTakesPart};
    g_entries[4] = {tgui_buildInputPage(&st, lcd), TGUI_INPUT_ENTER, TGUI_INPUT, tgui_stepInputPage, nullptr};
    g_entries[5] = {tgui_buildGpioPage(&st, lcd), TGUI_GPIO_ENTER, TGUI_GPIO, tgui_stepGpioPage, nullptr};
    g_entries[6] = {tgui_buildVersionsPage(&st, lcd), TGUI_VERSIONS_ENTER, TGUI_VERSIONS, tgui_stepVersionsPage,
                    nullptr};
    g_entries[7] = {tgui_buildUpdatePage(&st, lcd), TGUI_UPDATE_ENTER, TGUI_UPDATE, tgui_stepUpdatePage, nullptr};
    g_entries[8] = {tgui_buildUpdatingPage(&st, lcd), TGUI_UPDATING_ENTER, TGUI_UPDATING, tgui_stepUpdatingPage,
                    nullptr};
    g_entries[9] = {tgui_buildNetworkPage(&st, lcd), TGUI_NETWORK_ENTER, TGUI_NETWORK, tgui_stepNetworkPage, nullptr};
    g_entries[10] = {tgui_buildDefaultSettingsPage(&st, lcd), TGUI_DEFAULT_ENTER, TGUI_DEFAULT,
                     tgui_stepDefaultSettingsPage, nullptr};
    tgui_setPageEntries(g_entries, 11);
    st.state.store(TGUI_HOME_ENTER);
    tgui_runPageSteps();
}
