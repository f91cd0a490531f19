// The Vorn F panel as data: its screens in the order of the pass and the
// dial dispatch, each with its enter value, thread and page, and the
// pincode lock that guards the actions changing the device.
#include "page_common.hpp"

#include "gui/device_screens.hpp"
#include "gui/pages.hpp"
#include "gui/pincode.hpp"

namespace {

void redrawAfterOverlay(void *screen) {
    guidev::redrawScreen(static_cast<GuiScreenRec *>(screen));
}

const GuiLockHooks kPincodeLock = {
    pincode_isOpen,
    [](uint8_t event) { pincode_handleDial(event); },
    [](GuiDevice &device, GuiScreenRec *from) {
        if (from != nullptr)
            pincode_showEntry(device, &from->gfx, redrawAfterOverlay, from);
    },
    [] { return pincode_checkValid() == 0; },
    pincode_lockOnMainScreen,
};

const GuiPageTable kPagesF = {
    {
        // id, enter, thread, needs flex ports, page
        {GUI_SCREEN_MAIN, GUI_MAIN, true, false, &GUI_pageMain},
        {GUI_SCREEN_MENU, GUI_MENU, true, false, &GUI_pageMenu},
        {GUI_SCREEN_MESSAGE, GUI_MESSAGE, false, false, &GUI_pageMessage},
        {GUI_SCREEN_OUTPUT, GUI_OUTPUT, true, false, &GUI_pageOutput},
        {GUI_SCREEN_FLEX, GUI_FLEX, true, true, &GUI_pageFlex},
        {GUI_SCREEN_INPUT, GUI_INPUT, true, false, &GUI_pageInput},
        {GUI_SCREEN_GPIO, GUI_GPIO, true, false, &GUI_pageGpio},
        {GUI_SCREEN_HWSTATUS, GUI_HWSTATUS, true, false, &GUI_pageHwStatus},
        {GUI_SCREEN_VERSIONS, GUI_VERSIONS, false, false, &GUI_pageVersions},
        {GUI_SCREEN_UPDATE, GUI_UPDATE, true, false, &GUI_pageUpdate},
        {GUI_SCREEN_UPDATING, GUI_UPDATING, false, false, &GUI_pageUpdating},
        {GUI_SCREEN_NETWORK, GUI_NETWORK, false, false, &GUI_pageNetwork},
        {GUI_SCREEN_DANTE, GUI_DANTE, false, false, &GUI_pageDante},
        {GUI_SCREEN_LOADED, GUI_LOADED, false, false, &GUI_pageLoaded},
        {GUI_SCREEN_DEFAULTS, GUI_DEFAULTS, true, false, &GUI_pageDefaults},
    },
    GUI_SCREEN_COUNT,
    &kPincodeLock,
};

} // namespace

const GuiPageTable &GUI_pagesF() {
    return kPagesF;
}
