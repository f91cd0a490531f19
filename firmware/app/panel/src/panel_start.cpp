// The front panel's start-up step and its end.
#include "app/panel.hpp"

#include "dante/DanteLink.hpp"
#include "front/front.hpp"
#include "gui/gui.hpp"

namespace {

PanelDevice g_device;

} // namespace

void panel_start() {
    if (!front_isReady())
        front_init();
    GUI_setDevice(&g_device);
    GUI_setDanteReady([] { return dante_isReady(); });
    GUI_registerPagesF();
    GUI_buildScreens();
    GUI_setState(GUI_MAIN);
    GUI_updateScreens();
}

void panel_stop() {
    front_stopDial();
    GUI_destroyScreens();
}
