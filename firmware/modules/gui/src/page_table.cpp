// What the models' page tables share: the main menu and message screen
// after the model's main screen, then the model's Connections pages, then
// the Device and Settings pages, behind the pincode lock.
#include "page_table.hpp"

#include "gui/device_screens.hpp"
#include "gui/pages.hpp"

namespace {

constexpr GuiArrowRow kNoArrows{0, 0, 0, 0};

// id, enter, thread, needs flex ports, initial cursor, arrows, page
const GuiScreenDef kDevicePages[] = {
    {GUI_SCREEN_HWSTATUS, GUI_HWSTATUS, true, false, 4, kNoArrows, &GUI_pageHwStatus},
    {GUI_SCREEN_VERSIONS, GUI_VERSIONS, false, false, 1, kNoArrows, &GUI_pageVersions},
    {GUI_SCREEN_UPDATE, GUI_UPDATE, true, false, 2, kNoArrows, &GUI_pageUpdate},
    {GUI_SCREEN_UPDATING, GUI_UPDATING, false, false, 0, kNoArrows, &GUI_pageUpdating},
    {GUI_SCREEN_NETWORK, GUI_NETWORK, false, false, 10, kNoArrows, &GUI_pageNetwork},
    {GUI_SCREEN_DANTE, GUI_DANTE, false, false, 11, kNoArrows, &GUI_pageDante},
    {GUI_SCREEN_LOADED, GUI_LOADED, false, false, 2, kNoArrows, &GUI_pageLoaded},
    {GUI_SCREEN_DEFAULTS, GUI_DEFAULTS, true, false, 2, kNoArrows, &GUI_pageDefaults},
};

} // namespace

GuiPageTable GUI_makePageTable(const GuiPage &main, std::initializer_list<GuiScreenDef> connections) {
    GuiPageTable table{};
    auto add = [&table](const GuiScreenDef &def) {
        if (table.count < GUI_SCREEN_COUNT)
            table.screens[table.count++] = def;
    };
    add({GUI_SCREEN_MAIN, GUI_MAIN, true, false, 0, kNoArrows, &main});
    add({GUI_SCREEN_MENU, GUI_MENU, true, false, 1, kNoArrows, &GUI_pageMenu});
    add({GUI_SCREEN_MESSAGE, GUI_MESSAGE, false, false, 0, kNoArrows, &GUI_pageMessage});
    for (const GuiScreenDef &def : connections)
        add(def);
    for (const GuiScreenDef &def : kDevicePages)
        add(def);
    table.lock = &GUI_pincodeLockHooks();
    return table;
}
