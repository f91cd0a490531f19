// The updating page, shown while an update installs.
#include "gui/device.hpp"
#include "gui/device_screens.hpp"
#include "page_common.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"

#include <cstdio>
#include <cstring>

using namespace guidev;

namespace {

void buildUpdating(GuiScreenRec *s) {
    pageHead(s, "Updating", 0, false);
    GUI_addPanel(s, 5, 65, 390, 169);
    GuiObject *busy = GUI_addLabel(s, GUI_LAYER_LABELS, 40, 124, 300, 16, "UPDATING FIRMWARE BUSY", &TFTLCD_FontArial12,
                                   GUI_ALIGN_LEFT);
    // The label pointer is tested first, so the colour is skipped when no label could be added.
    if (busy != nullptr)
        colours(busy->textFg, 6, GUI_COLOUR_AMBER);
}

} // namespace

// Apart from build no hook is set: the text is fixed, so there is nothing to refresh on entry or
// tick.
const GuiPage GUI_pageUpdating = {buildUpdating, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
