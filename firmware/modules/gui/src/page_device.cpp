// The Device section: hardware status, versions, software update and
// updating; and the message page.
#include "gui/device.hpp"
#include "gui/device_screens.hpp"
#include "page_common.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"

#include <cstdio>
#include <cstring>

#ifndef ORVEX_BUILD_VERSION
// Builds and refreshes the hardware status, versions, update, updating and message screens. The
// build functions place the objects, and the versions, update and message screens keep their texts
// in file-level buffers that later calls rewrite in place. On the update screen a completed hold
// switches to the updating screen and starts the installer on its own thread. Message texts are
// written through the pointers from GUI_messageTitle and GUI_messageLine, after which
// GUI_buildMessageScreen rebuilds the objects.
#define ORVEX_BUILD_VERSION "0.0.0+0"
#endif

using namespace guidev;

namespace {

// ---- hardware status ----

struct HwStatusPage {
    Arrows arrows;
} g_hw;

void buildHwStatus(GuiScreenRec *s) {
    g_hw.arrows = pageHead(s, "Hardware status", 1);
    const char *const labels[3] = {"Temperature", "Voltage 3.3V", "Voltage 5.0V"};
    const char *const values[3] = {"30 C", "3,32 V", "5,07 V"};
    for (int i = 0; i < 3; ++i) {
        // Rows start at 65, 123 and 181; with a height of 55 this leaves 3 pixels between panels.
        const uint16_t y = uint16_t(65 + 58 * i);
        GuiObject *row = GUI_addPanel(s, 5, y, 390, 55);
        if (row != nullptr) {
            row->text = labels[i];
            row->font = &TFTLCD_FontArial16;
            row->hAlign = GUI_ALIGN_LEFT;
            row->vAlign = GUI_VALIGN_CENTRE;
            row->textX = 20;
        }
        // The offset of 17 centres the 20 high value in the 55 high row, level with the panel's
        // own text.
        GUI_addLabel(s, GUI_LAYER_LABELS, 245, uint16_t(y + 17), 100, 20, values[i], &TFTLCD_FontArial16,
                     GUI_ALIGN_LEFT);
    }
}

GuiObject *hwStatusCursor(GuiScreenRec *, uint8_t cursor) {
    return g_hw.arrows.at(cursor);
}

bool tickHwStatus(GuiScreenRec *) {
    return true; // the values are fixed; the thread only waits
}

// ---- versions ----

constexpr int kVersionRows = 6;
struct VersionsPage {
    Arrows arrows;
    GuiObject *values[kVersionRows] = {};
    // These buffers are rewritten in place by fillVersions, which does not set the labels' text
    // again, so they must live as long as the labels.
    char texts[kVersionRows][GUI_VERSION_FIELD] = {};
} g_versions;

void buildVersions(GuiScreenRec *s) {
    g_versions = VersionsPage{};
    g_versions.arrows = pageHead(s, "Versions", 2);
    GUI_addPanel(s, 5, 65, 390, 169);
    const char *const labels[kVersionRows] = {"Software Vorn", "Firmware IO",   "Firmware MAIN",
                                              "Hardware IO",   "Hardware MAIN", "File system"};
    for (int i = 0; i < kVersionRows; ++i) {
        // The sixth row starts at 205 and ends at 233, just inside the panel, which ends at 234. A
        // seventh would not fit.
        const uint16_t y = uint16_t(65 + 28 * i);
        GUI_addLabel(s, GUI_LAYER_LABELS, 10, y, 380, 28, labels[i], &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
        g_versions.values[i] = GUI_addLabel(s, GUI_LAYER_VALUES, 190, uint16_t(y + 4), 150, 20, g_versions.texts[i],
                                            &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
    }
}

// Formats the texts and marks the labels for redrawing, but draws nothing and takes no lock.
// GUI_buildVersionsScreen therefore calls it with the screen mutex held and draws the lists
// afterwards.
void fillVersions() {
    auto &t = g_versions.texts;
    // The build normally supplies this version; otherwise the fallback 0.0.0+0 is parsed the same
    // way.
    GUI_formatVersion(t[0], version_parse(ORVEX_BUILD_VERSION));
    gui_versions_t v;
    if (GuiDevice *device = GUI_device())
        device->versions(v);
    std::snprintf(t[1], sizeof t[1], "%d.%d.%d", v.ioFirmware[0], v.ioFirmware[1], v.ioFirmware[2]);
    std::snprintf(t[2], sizeof t[2], "%d.%d.%d", v.mainFirmware[0], v.mainFirmware[1], v.mainFirmware[2]);
    std::snprintf(t[3], sizeof t[3], "%s", GUI_ioHardwareText(v.ioHardware));
    std::snprintf(t[4], sizeof t[4], "%s", GUI_mainHardwareText(v.mainHardware));
    std::snprintf(t[5], sizeof t[5], "%s", GUI_fileSystemText().c_str());
    for (GuiObject *o : g_versions.values)
        GRAPHICS_invalidate(o);
}

GuiObject *versionsCursor(GuiScreenRec *, uint8_t cursor) {
    return g_versions.arrows.at(cursor);
}

void enterVersions(GuiScreenRec *) {
    fillVersions();
}

// ---- software update ----

struct UpdatePage {
    Arrows arrows;
    GuiObject *running = nullptr, *offered = nullptr;
    char runningText[GUI_MESSAGE_TEXT] = {};
    char offeredText[GUI_MESSAGE_TEXT + 32] = {};
} g_update;

const char *const kUpdateHold = "  Hold dial for 5 s to update  ";

void buildUpdate(GuiScreenRec *s) {
    // No update counts as offered until enterUpdate has asked the device.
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

void enterUpdate(GuiScreenRec *s) {
    char version[100] = {};
    GuiDevice *device = GUI_device();
    // Without a device the call is skipped and the page reports that no update is available.
    const bool available = device != nullptr && device->updateNotice(version, sizeof version);
    // Guarantees a terminated string whatever updateNotice wrote, since it is printed below.
    version[sizeof version - 1] = '\0';
    GUI_core().updateOffered = available;
    std::snprintf(g_update.runningText, sizeof g_update.runningText, "Running version: %s", GUI_releaseText().c_str());
    if (available)
        std::snprintf(g_update.offeredText, sizeof g_update.offeredText, "New update available: %.40s", version);
    else
        std::snprintf(g_update.offeredText, sizeof g_update.offeredText, "%s", "No update available   ");
    // With no update the hold box is hidden and both lines move down, from 90 to 115 and from 124
    // to 149. The positions are computed from fixed bases, so entering repeatedly does not add up
    // the shift.
    const uint16_t shift = available ? 0 : 25;
    g_update.running->y = uint16_t(90 + shift);
    g_update.offered->y = uint16_t(124 + shift);
    GuiObject *hold = s->holdLine;
    if (hold != nullptr) {
        // The box object stays in its list; a null text and zero size hide it, and the next entry
        // with an update restores all three.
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

void startInstall() {
    GuiDevice *device = GUI_device();
    if (device == nullptr) {
        log_error("no update installer");
        return;
    }
    // The install runs on a detached thread so that the dial handling can return. The lambda
    // captures the device pointer by value because this function's locals are gone by the time it
    // runs, so the device itself must outlive the install.
    if (thread_createDetached([device] { device->startAutoInstall(); }, 1000) != 0)
        log_error("update install not started");
}

void updateHeld(GuiScreenRec *) {
    // The updating screen is requested before the installer is launched, so the busy text is not
    // left waiting for the install.
    GUI_setState(GUI_UPDATING);
    GUI_updateScreens();
    startInstall();
}

// ---- updating ----

void buildUpdating(GuiScreenRec *s) {
    // Dot 0 and no arrows leave only the title bar; the page also has no cursor handler, so it
    // offers no way to move on.
    pageHead(s, "Updating", 0, false);
    GUI_addPanel(s, 5, 65, 390, 169);
    GuiObject *busy = GUI_addLabel(s, GUI_LAYER_LABELS, 40, 124, 300, 16, "UPDATING FIRMWARE BUSY", &TFTLCD_FontArial12,
                                   GUI_ALIGN_LEFT);
    if (busy != nullptr)
        colours(busy->textFg, 6, GUI_COLOUR_AMBER);
}

// ---- message ----

struct MessagePage {
    // Stays null until buildMessage has run, which GUI_buildMessageScreen uses to detect that
    // there is nothing to rebuild.
    GuiScreenRec *screen = nullptr;
    char title[GUI_MESSAGE_TEXT] = "MESSAGE";
    char lines[GUI_MESSAGE_LINES][GUI_MESSAGE_TEXT] = {};
} g_message;

// Shared by the first build and later rebuilds. A rebuild must clear the object lists first, or
// the old objects would remain beside the new ones.
void addMessageObjects(GuiScreenRec *s) {
    // The panels are added afresh below, so their count has to start from zero again.
    s->panelCount = 0;
    GUI_addTitle(s, g_message.title, &TFTLCD_FontArial16, GUI_titleNormal.barHeight);
    GUI_addPanel(s, 5, 65, 390, 169);
    for (int i = 0; i < GUI_MESSAGE_LINES; ++i) {
        // The step equals the height of 27, so lines follow without a gap: 68, 95, 122 and so on.
        GuiObject *o = GUI_addLabel(s, GUI_LAYER_LABELS, 5, uint16_t(68 + 27 * i), 390, 27, g_message.lines[i],
                                    &TFTLCD_FontArial16, GUI_ALIGN_LEFT);
        if (o != nullptr)
            o->textX = 10;
    }
}

void buildMessage(GuiScreenRec *s) {
    g_message.screen = s;
    addMessageObjects(s);
}

} // namespace

const GuiPage GUI_pageHwStatus = {buildHwStatus, nullptr, tickHwStatus, hwStatusCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageVersions = {buildVersions, enterVersions, nullptr, versionsCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageUpdate = {
    buildUpdate, enterUpdate, tickUpdate, updateCursor, nullptr, "  Hold dial for %d s to update  ", updateHeld};
const GuiPage GUI_pageUpdating = {buildUpdating, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const GuiPage GUI_pageMessage = {buildMessage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void GUI_buildVersionsScreen() {
    GuiScreenRec *s = GUI_screen(GUI_SCREEN_VERSIONS);
    if (s == nullptr || !s->built)
        return;
    pthread_mutex_lock(GUI_screenMutex());
    fillVersions();
    // Selects the arrow matching the cursor; at the initial position at() returns null and neither
    // arrow is highlighted.
    GRAPHICS_setSelected(&s->gfx.lists[GUI_LAYER_SELECT], g_versions.arrows.at(s->cursor));
    for (auto &list : s->gfx.lists)
        GRAPHICS_drawList(&list);
    pthread_mutex_unlock(GUI_screenMutex());
}

// Hands out the buffer itself. Callers may write at most GUI_MESSAGE_TEXT bytes including the
// terminator, and the same limit holds for each message line.
char *GUI_messageTitle() {
    return g_message.title;
}

// Lines count from 0; an index outside the range gives null, which callers must check before
// writing.
char *GUI_messageLine(int line) {
    return line >= 0 && line < GUI_MESSAGE_LINES ? g_message.lines[line] : nullptr;
}

void GUI_buildMessageScreen() {
    GuiScreenRec *s = g_message.screen;
    if (s == nullptr)
        return;
    pthread_mutex_lock(GUI_screenMutex());
    for (auto &list : s->gfx.lists)
        GRAPHICS_clearList(&list);
    addMessageObjects(s);
    const bool shown = GUI_screenState() == GUI_MESSAGE + 1;
    // redrawScreen locks this same mutex, so it must be released before the call; the state was
    // read while it was still held.
    pthread_mutex_unlock(GUI_screenMutex());
    if (shown)
        redrawScreen(s);
}

const char *GUI_updateLineText(int line) {
    return line == 0 ? g_update.runningText : g_update.offeredText;
}
