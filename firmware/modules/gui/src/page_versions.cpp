// The versions page: software, firmware and hardware versions and the file system.
#include "gui/device.hpp"
#include "gui/device_screens.hpp"
#include "page_common.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"

#include <cstdio>
#include <cstring>

#ifndef ORVEX_BUILD_VERSION
// Stands in when the build defines no version. fillVersions passes it to version_parse, so a
// replacement must keep a form that parser accepts.
#define ORVEX_BUILD_VERSION "0.0.0+0"
#endif

using namespace guidev;

namespace {

// Sizes the labels, the value objects and the texts alike. fillVersions fills rows 0 to 5 by hand,
// so a new row needs a label here and a text there, at the same index.
constexpr int kVersionRows = 6;
struct VersionsPage {
    Arrows arrows;
    GuiObject *values[kVersionRows] = {};
    char texts[kVersionRows][GUI_VERSION_FIELD] = {};
} g_versions;

void buildVersions(GuiScreenRec *s) {
    // Drops the object pointers of an earlier build before new ones are stored.
    g_versions = VersionsPage{};
    g_versions.arrows = pageHead(s, "Versions", 2);
    GUI_addPanel(s, 5, 65, 390, 169);
    const char *const labels[kVersionRows] = {"Software Vorn", "Firmware IO",   "Firmware MAIN",
                                              "Hardware IO",   "Hardware MAIN", "File system"};
    for (int i = 0; i < kVersionRows; ++i) {
        // Rows are 28 apart: the last starts at 65 + 140 = 205 and ends at 233, just inside the
        // panel, which ends at 234.
        const uint16_t y = uint16_t(65 + 28 * i);
        GUI_addLabel(s, GUI_LAYER_LABELS, 10, y, 380, 28, labels[i], &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
        g_versions.values[i] = GUI_addLabel(s, GUI_LAYER_VALUES, 190, uint16_t(y + 4), 150, 20, g_versions.texts[i],
                                            &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
    }
}

// Writes the texts in the order of the labels in buildVersions.
void fillVersions() {
    auto &t = g_versions.texts;
    GUI_formatVersion(t[0], version_parse(ORVEX_BUILD_VERSION));
    gui_versions_t v;
    if (GuiDevice *device = GUI_device())
        device->versions(v);
    std::snprintf(t[1], sizeof t[1], "%d.%d.%d", v.ioFirmware[0], v.ioFirmware[1], v.ioFirmware[2]);
    std::snprintf(t[2], sizeof t[2], "%d.%d.%d", v.mainFirmware[0], v.mainFirmware[1], v.mainFirmware[2]);
    std::snprintf(t[3], sizeof t[3], "%s", GUI_ioHardwareText(v.ioHardware));
    std::snprintf(t[4], sizeof t[4], "%s", GUI_mainHardwareText(v.mainHardware));
    std::snprintf(t[5], sizeof t[5], "%s", GUI_fileSystemText().c_str());
    // The objects keep the same text pointer while the buffer behind it changes, so they have to
    // be marked for redraw explicitly.
    for (GuiObject *o : g_versions.values)
        GRAPHICS_invalidate(o);
}

GuiObject *versionsCursor(GuiScreenRec *, uint8_t cursor) {
    return g_versions.arrows.at(cursor);
}

void enterVersions(GuiScreenRec *) {
    fillVersions();
}

} // namespace

const GuiPage GUI_pageVersions = {buildVersions, enterVersions, nullptr, versionsCursor,
                                  nullptr,       nullptr,       nullptr, nullptr};

// Refreshes the page outside the normal enter path, and does nothing until the screen has been
// built. The screen mutex covers both the new texts and the drawing, so a pass that holds it
// cannot see half of the change.
void GUI_buildVersionsScreen() {
    GuiScreenRec *s = GUI_screen(GUI_SCREEN_VERSIONS);
    if (s == nullptr || !s->built)
        return;
    pthread_mutex_lock(GUI_screenMutex());
    fillVersions();
    GRAPHICS_setSelected(&s->gfx.lists[GUI_LAYER_SELECT], g_versions.arrows.at(s->cursor));
    for (auto &list : s->gfx.lists)
        GRAPHICS_drawList(&list);
    pthread_mutex_unlock(GUI_screenMutex());
}
