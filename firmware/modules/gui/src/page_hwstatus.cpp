// The hardware status page: temperature and the two supply voltages.
#include "gui/device.hpp"
#include "gui/device_screens.hpp"
#include "page_common.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"

#include <cstdio>
#include <cstring>

using namespace guidev;

namespace {

// Shows three fixed hardware readings, one to a panel. buildHwStatus places everything, so the
// page needs no enter function, and the cursor function only picks the arrow to highlight.
struct HwStatusPage {
    Arrows arrows;
} g_hw;

void buildHwStatus(GuiScreenRec *s) {
    g_hw.arrows = pageHead(s, "Hardware status", 1);
    const char *const labels[3] = {"Temperature", "Voltage 3.3V", "Voltage 5.0V"};
    const char *const values[3] = {"30 C", "3,32 V", "5,07 V"};
    for (int i = 0; i < 3; ++i) {
        // Each row starts 58 below the last, 3 more than the panel height, so the panels at 65,
        // 123 and 181 stay apart.
        const uint16_t y = uint16_t(65 + 58 * i);
        GuiObject *row = GUI_addPanel(s, 5, y, 390, 55);
        // The caption is the panel's own text, so it is set only if the panel was created.
        if (row != nullptr) {
            row->text = labels[i];
            row->font = &TFTLCD_FontArial16;
            row->hAlign = GUI_ALIGN_LEFT;
            row->vAlign = GUI_VALIGN_CENTRE;
            row->textX = 20;
        }
        // The value is a separate label, placed 17 below the panel's top to centre its 20 pixels.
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

} // namespace

const GuiPage GUI_pageHwStatus = {buildHwStatus, nullptr, tickHwStatus, hwStatusCursor,
                                  nullptr,       nullptr, nullptr,      nullptr};
