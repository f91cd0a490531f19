// The default settings page: holding the dial for five seconds restores the
// factory settings and saves them.
#include "gui/device_screens.hpp"
#include "gui/transition.hpp"
#include "page_common.hpp"

#include "dante/DanteLink.hpp"
#include "gui/device.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace guidev;

namespace {

// Restores and saves the factory settings when the dial is held, and reports the outcome on the
// same two text objects. The build function creates the warning and the hold box, the tick runs
// the shared hold handling, and defaultsHeld does the work. It shows a busy text, calls the
// device, shows the result, waits and then goes back to the menu.
const char *const kDefaultsWarning = "WARNING: Settings will be set to default";
const char *const kDefaultsHold = "  Hold dial for 5 s to set default  ";

struct DefaultsPage {
    Arrows arrows;
    GuiObject *warning = nullptr;
} g_defaults;

void buildDefaults(GuiScreenRec *s) {
    g_defaults.arrows = pageHead(s, "Default Settings", 4);
    GUI_addPanel(s, 5, 65, 390, 169);
    g_defaults.warning =
        GUI_addLabel(s, GUI_LAYER_VALUES, 45, 114, 300, 16, kDefaultsWarning, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    s->holdLine = holdBox(s, GUI_LAYER_EXTRA, 23, 151, 354, 52, kDefaultsHold);
}

void enterDefaults(GuiScreenRec *s) {
    // defaultsHeld leaves its result texts in both objects, so the starting texts are put back on
    // entry.
    if (g_defaults.warning != nullptr)
        g_defaults.warning->text = kDefaultsWarning;
    if (s->holdLine != nullptr)
        s->holdLine->text = kDefaultsHold;
}

GuiObject *defaultsCursor(GuiScreenRec *, uint8_t cursor) {
    return g_defaults.arrows.at(cursor);
}

bool tickDefaults(GuiScreenRec *s) {
    return GUI_holdTick(s);
}

void showDefaultsTexts(GuiScreenRec *s, const char *hold, const char *warning, bool selected) {
    // The lock covers both the text changes and the drawing, and is released before defaultsHeld
    // makes its slow device calls.
    pthread_mutex_lock(GUI_screenMutex());
    if (s->holdLine != nullptr) {
        s->holdLine->text = hold;
        // Selecting null clears the highlight, which is wanted once the work has ended.
        GRAPHICS_setSelected(&s->gfx.lists[GUI_LAYER_EXTRA], selected ? s->holdLine : nullptr);
        GRAPHICS_invalidate(s->holdLine);
    }
    if (g_defaults.warning != nullptr) {
        g_defaults.warning->text = warning;
        g_defaults.warning->textState |= GUI_TEXT_FILL;
        GRAPHICS_invalidate(g_defaults.warning);
    }
    for (auto &list : s->gfx.lists)
        GRAPHICS_drawList(&list);
    pthread_mutex_unlock(GUI_screenMutex());
}

void defaultsHeld(GuiScreenRec *s) {
    showDefaultsTexts(s, "      Loading default settings       ",
                      "               Loading default settings               ", true);
    GuiDevice *device = GUI_device();
    // Without a device both results become 1024, so the failure text appears.
    uint32_t result = device != nullptr ? device->setDefaultSettings() : 1024u;
    const uint32_t saved = device != nullptr ? device->saveSettings(true) : 1024u;
    // The save runs whatever the restore returned, and a failed save overrides a successful
    // restore: results 0 and 5 end as 1024. Success needs both to be 0.
    if (saved != 0)
        result = 1024;
    if (result == 0) {
        showDefaultsTexts(s, "     Settings are set to default     ",
                          "              Settings are set to default             ", false);
    } else {
        log_error("default settings failed");
        showDefaultsTexts(s, "    Setting default settings failed    ",
                          "         ERROR: Settings may be incomplete         ", false);
    }
    // Keeps the result readable before the state change replaces the screen.
    GUI_threadWait(s->thread, 3000);
    GUI_setState(GUI_MENU);
    GUI_updateScreens();
}

} // namespace

const GuiPage GUI_pageDefaults = {buildDefaults,  enterDefaults, tickDefaults,
                                  defaultsCursor, nullptr,       "  Hold dial for %d s set default  ",
                                  defaultsHeld,   nullptr};

const char *GUI_defaultsWarningText() {
    return g_defaults.warning != nullptr ? g_defaults.warning->text : "";
}
