// The page builder: every page of the build's page list built once, in the
// order of the steps, and the home page shown.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"

#include "testapp/tapp_context.hpp"
#include "testapp/tprop_build.hpp"

#include <algorithm>
#include <cstring>

namespace {

// One page of the build's list: its builder, states, step and the condition
// under which it takes part (null: always).
struct PageRow {
    TguiPage *(*build)(TguiState *, TFTLCD *);
    int enter, shown;
    void (*step)();
    bool (*active)();
};

#if TPROP_MODEL_IS_U
// Model U: home, menu, Output, Input 9-12, Input 1-8, GPIO, Versions, Update,
// Updating, Network, Default Settings; no condition on the board.
constexpr PageRow kPages[] = {
    {tgui_buildHomePage, TGUI_HOME_ENTER, TGUI_HOME, tgui_stepHomePage, nullptr},
    {tgui_buildMenuPage, TGUI_MENU_ENTER, TGUI_MENU, tgui_stepMenuPage, nullptr},
    {tgui_buildOutputPage, TGUI_OUTPUT_ENTER, TGUI_OUTPUT, tgui_stepOutputPage, nullptr},
    {tgui_buildInputHighPage, TGUI_INPUT_HIGH_ENTER, TGUI_INPUT_HIGH, tgui_stepInputHighPage, nullptr},
    {tgui_buildInputPage, TGUI_INPUT_ENTER, TGUI_INPUT, tgui_stepInputPage, nullptr},
    {tgui_buildGpioPage, TGUI_GPIO_ENTER, TGUI_GPIO, tgui_stepGpioPage, nullptr},
    {tgui_buildVersionsPage, TGUI_VERSIONS_ENTER, TGUI_VERSIONS, tgui_stepVersionsPage, nullptr},
    {tgui_buildUpdatePage, TGUI_UPDATE_ENTER, TGUI_UPDATE, tgui_stepUpdatePage, nullptr},
    {tgui_buildUpdatingPage, TGUI_UPDATING_ENTER, TGUI_UPDATING, tgui_stepUpdatingPage, nullptr},
    {tgui_buildNetworkPage, TGUI_NETWORK_ENTER, TGUI_NETWORK, tgui_stepNetworkPage, nullptr},
    {tgui_buildDefaultSettingsPage, TGUI_DEFAULT_ENTER, TGUI_DEFAULT, tgui_stepDefaultSettingsPage, nullptr},
};
#else
bool flexTakesPart() {
    return !tgui_ioBoardType2();
}

// The Flex page's channel objects exist only on an I/O board of type 1.
TguiPage *buildFlex(TguiState *state, TFTLCD *lcd) {
    return tgui_buildFlexPage(state, lcd, tapp_context().ioBoardType == 1);
}

// Model F: Flex steps only when it takes part (not on a type-2 board).
constexpr PageRow kPages[] = {
    {tgui_buildHomePage, TGUI_HOME_ENTER, TGUI_HOME, tgui_stepHomePage, nullptr},
    {tgui_buildMenuPage, TGUI_MENU_ENTER, TGUI_MENU, tgui_stepMenuPage, nullptr},
    {tgui_buildOutputPage, TGUI_OUTPUT_ENTER, TGUI_OUTPUT, tgui_stepOutputPage, nullptr},
    {buildFlex, TGUI_FLEX_ENTER, TGUI_FLEX, tgui_stepFlexPage, flexTakesPart},
    {tgui_buildInputPage, TGUI_INPUT_ENTER, TGUI_INPUT, tgui_stepInputPage, nullptr},
    {tgui_buildGpioPage, TGUI_GPIO_ENTER, TGUI_GPIO, tgui_stepGpioPage, nullptr},
    {tgui_buildVersionsPage, TGUI_VERSIONS_ENTER, TGUI_VERSIONS, tgui_stepVersionsPage, nullptr},
    {tgui_buildUpdatePage, TGUI_UPDATE_ENTER, TGUI_UPDATE, tgui_stepUpdatePage, nullptr},
    {tgui_buildUpdatingPage, TGUI_UPDATING_ENTER, TGUI_UPDATING, tgui_stepUpdatingPage, nullptr},
    {tgui_buildNetworkPage, TGUI_NETWORK_ENTER, TGUI_NETWORK, tgui_stepNetworkPage, nullptr},
    {tgui_buildDefaultSettingsPage, TGUI_DEFAULT_ENTER, TGUI_DEFAULT, tgui_stepDefaultSettingsPage, nullptr},
};
#endif

constexpr std::size_t kPageCount = sizeof kPages / sizeof kPages[0];
TguiPageEntry g_entries[kPageCount];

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
    for (std::size_t i = 0; i < kPageCount; ++i) {
        const PageRow &r = kPages[i];
        g_entries[i] = {r.build(&st, st.lcd), r.enter, r.shown, r.step, r.active};
    }
    tgui_setPageEntries(g_entries, kPageCount);
    st.state.store(TGUI_HOME_ENTER);
    tgui_runPageSteps();
}
