// The front panel's start-up step and its end.
#include "app/panel.hpp"

#include "front/front.hpp"
#include "gui/gui.hpp"

void panel_start(GuiDevice &device, const GuiPageTable &pages) {
    if (!front_isReady())
        front_init();
    GUI_buildScreens(device, pages);
    GUI_setState(GUI_MAIN);
    GUI_updateScreens();
}

void panel_stop() {
    front_stopDial();
    GUI_destroyScreens();
}
