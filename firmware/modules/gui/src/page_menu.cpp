// The main menu: home, Connections, Device, Settings; back to the main
// screen after ten seconds without a turn.
#include "gui/pages.hpp"
#include "gui/pictures.hpp"
#include "gui/style.hpp"

#include "front/fonts.hpp"

namespace {

struct MenuPage {
    GuiObject *home = nullptr;
    GuiObject *entries[3] = {};
};
MenuPage g_menu;

void buildMenu(GuiScreenRec *s) {
    GUI_addTitle(s, "Vorn", &TFTLCD_FontMontsLt30, 55);
    g_menu.home = GUI_addPicture(s, GUI_LAYER_SELECT, 27, 20, GUI_picture("home"), GUI_picture("home_sel"));
    static const char *const kEntries[3] = {"Connections", "Device", "Settings"};
    for (int i = 0; i < 3; ++i)
        g_menu.entries[i] = GUI_addButton(s, 5, uint16_t(66 + 57 * i), 390, 54, kEntries[i], &TFTLCD_FontArial12);
}

GuiObject *menuCursor(GuiScreenRec *, uint8_t cursor) {
    if (cursor == 0)
        return g_menu.home;
    return cursor <= 3 ? g_menu.entries[cursor - 1] : nullptr;
}

bool tickMenu(GuiScreenRec *s) {
    GuiScreenThread *t = s->thread;
    pthread_mutex_lock(&t->mutex);
    const bool expired = t->countdown <= 0;
    if (!expired)
        --t->countdown;
    pthread_mutex_unlock(&t->mutex);
    if (!expired)
        return true;
    // Ten seconds without a turn: back to the main screen. The pass that
    // follows enters it; the menu's thread then ends.
    GUI_switchState(GUI_MENU + 1, GUI_MAIN);
    return false;
}

} // namespace

const GuiPage GUI_pageMenu = {buildMenu, nullptr, tickMenu, menuCursor, nullptr, nullptr, nullptr, nullptr};
