// The software update page: the running and the offered version; holding the
// dial for five seconds starts the install (the updating page shows it).
#include "gui/device.hpp"
#include "gui/device_screens.hpp"
#include "page_common.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"

#include <cstdio>
#include <cstring>

using namespace guidev;

namespace {

// The labels hold pointers to these two buffers, so enterUpdate changes the page by rewriting
// them. They have static lifetime because the labels go on pointing at them after buildUpdate
// returns.
struct UpdatePage {
    Arrows arrows;
    GuiObject *running = nullptr, *offered = nullptr;
    char runningText[GUI_MESSAGE_TEXT] = {};
    char offeredText[GUI_MESSAGE_TEXT + 32] = {};
} g_update;

const char *const kUpdateHold = "  Hold dial for 5 s to update  ";

void buildUpdate(GuiScreenRec *s) {
    // No offer is assumed until enterUpdate has asked the device.
    GUI_core().updateOffered = false;
    g_update.arrows = pageHead(s, "Update", 4);
    GUI_addPanel(s, 5, 65, 390, 169);
    g_update.running =
        GUI_addLabel(s, GUI_LAYER_VALUES, 40, 90, 300, 16, g_update.runningText, &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
    g_update.offered =
        GUI_addLabel(s, GUI_LAYER_VALUES, 40, 124, 300, 16, g_update.offeredText, &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
    if (g_update.offered != nullptr)
        colours(g_update.offered->textFg, 6, GUI_COLOUR_AMBER);
    s->holdLine = holdBox(s, GUI_LAYER_EXTRA, 23, 161, 354, 52, kUpdateHold);
}

// Asks the device again on entry and lays the page out to suit the answer. Without an offer both
// lines move down 25, from 90 to 115 and from 124 to 149, and the hold box is collapsed.
void enterUpdate(GuiScreenRec *s) {
    char version[100] = {};
    GuiDevice *device = GUI_device();
    const bool available = device != nullptr && device->updateNotice(version, sizeof version);
    // Ends the string even if the device filled the whole buffer. The offered line then takes at
    // most 40 characters of it: 22 of prefix, 40 of version and the terminator need 63 bytes.
    version[sizeof version - 1] = '\0';
    GUI_core().updateOffered = available;
    std::snprintf(g_update.runningText, sizeof g_update.runningText, "Running version: %s", GUI_releaseText().c_str());
    if (available)
        std::snprintf(g_update.offeredText, sizeof g_update.offeredText, "New update available: %.40s", version);
    else
        std::snprintf(g_update.offeredText, sizeof g_update.offeredText, "%s", "No update available   ");
    const uint16_t shift = available ? 0 : 25;
    g_update.running->y = uint16_t(90 + shift);
    g_update.offered->y = uint16_t(124 + shift);
    GuiObject *hold = s->holdLine;
    if (hold != nullptr) {
        // The object stays in its list with no text and no size, so a later entry with an offer
        // can restore it to 354 by 52.
        hold->text = available ? kUpdateHold : nullptr;
        hold->width = available ? 354 : 0;
        hold->height = available ? 52 : 0;
    }
}

GuiObject *updateCursor(GuiScreenRec *, uint8_t cursor) {
    return g_update.arrows.at(cursor);
}

bool tickUpdate(GuiScreenRec *s) {
    return GUI_holdTick(s);
}

// The install runs on a detached thread, so the caller does not wait for it. The device pointer is
// captured by value because this function returns while the thread may still be running.
void startInstall() {
    GuiDevice *device = GUI_device();
    if (device == nullptr) {
        log_error("no update installer");
        return;
    }
    if (thread_createDetached([device] { device->startAutoInstall(); }, 1000) != 0)
        log_error("update install not started");
}

// The state change is passed to the screens before the install starts, so the switch to the
// updating page does not have to compete with it.
void updateHeld(GuiScreenRec *) {
    GUI_setState(GUI_UPDATING);
    GUI_updateScreens();
    startInstall();
}

} // namespace

const GuiPage GUI_pageUpdate = {buildUpdate,  enterUpdate, tickUpdate,
                                updateCursor, nullptr,     "  Hold dial for %d s to update  ",
                                updateHeld,   nullptr};

const char *GUI_updateLineText(int line) {
    return line == 0 ? g_update.runningText : g_update.offeredText;
}
