// The Device and Settings sections of the model-F panel register their
// pages here (GUI_registerPage for each of their screens), with the
// pincode lock that guards their actions.
#include "device_common.hpp"
#include "gui/device_screens.hpp"
#include "gui/pages.hpp"
#include "gui/pincode.hpp"

#include "dante/DanteLink.hpp"

namespace {

void redrawAfterOverlay(void *screen) {
    guidev::redrawScreen(static_cast<GuiScreenRec *>(screen));
}

const GuiLockHooks kLockHooks = {
    pincode_isOpen,
    [](uint8_t event) { pincode_handleDial(event); },
    [](GuiScreenRec *from) {
        if (from != nullptr)
            pincode_showEntry(&from->gfx, redrawAfterOverlay, from);
    },
    [] { return pincode_checkValid() == 0; },
    pincode_lockOnMainScreen,
};

} // namespace

void GUI_installPincodeLock() {
    GUI_setLockHooks(&kLockHooks);
}

void GUI_registerDevicePagesF() {
    GUI_registerPage(GUI_SCREEN_MESSAGE, &GUI_pageMessage);
    GUI_registerPage(GUI_SCREEN_HWSTATUS, &GUI_pageHwStatus);
    GUI_registerPage(GUI_SCREEN_VERSIONS, &GUI_pageVersions);
    GUI_registerPage(GUI_SCREEN_UPDATE, &GUI_pageUpdate);
    GUI_registerPage(GUI_SCREEN_UPDATING, &GUI_pageUpdating);
    GUI_registerPage(GUI_SCREEN_NETWORK, &GUI_pageNetwork);
    GUI_registerPage(GUI_SCREEN_DANTE, &GUI_pageDante);
    GUI_registerPage(GUI_SCREEN_LOADED, &GUI_pageLoaded);
    GUI_registerPage(GUI_SCREEN_DEFAULTS, &GUI_pageDefaults);
    GUI_installPincodeLock();
    GUI_setDanteReady(dante_isReady);
}
