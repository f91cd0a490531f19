// The loaded settings page: the name of the loaded project.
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

// Shows the name of the loaded project under a fixed caption. buildLoaded hands the name buffer to
// a label, and GUI_setLoadedProject rewrites that buffer under the screen mutex.
struct LoadedPage {
    Arrows arrows;
    char project[64] = "QXT office";
} g_loaded;

void buildLoaded(GuiScreenRec *s) {
    g_loaded.arrows = pageHead(s, "Loaded settings", 3);
    GUI_addPanel(s, 5, 65, 390, 169);
    GUI_addLabel(s, GUI_LAYER_LABELS, 5, 113, 390, 16, "Loaded project:", &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    GUI_addLabel(s, GUI_LAYER_VALUES, 5, 169, 390, 16, g_loaded.project, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
}

GuiObject *loadedCursor(GuiScreenRec *, uint8_t cursor) {
    return g_loaded.arrows.at(cursor);
}

} // namespace

const GuiPage GUI_pageLoaded = {buildLoaded, nullptr, nullptr, loadedCursor, nullptr, nullptr, nullptr, nullptr};

void GUI_setLoadedProject(const char *name) {
    // Keeps code that draws under the same mutex from reading a half-written name.
    pthread_mutex_lock(GUI_screenMutex());
    // A null name becomes an empty text, and names longer than 63 characters are cut. Nothing is
    // redrawn here.
    std::snprintf(g_loaded.project, sizeof g_loaded.project, "%s", name != nullptr ? name : "");
    pthread_mutex_unlock(GUI_screenMutex());
}
