// The message page: a title and six lines the caller fills.
#include "gui/device.hpp"
#include "gui/device_screens.hpp"
#include "page_common.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"

#include <cstdio>
#include <cstring>

using namespace guidev;

namespace {

// Keeps the caller's title and lines in one global record whose buffers the label objects point
// at. Callers write the texts through the returned pointers, then call GUI_buildMessageScreen,
// which throws the objects away and adds them again under the screen mutex. Until the page has
// been built once there is no screen to rebuild, and the call does nothing.
struct MessagePage {
    GuiScreenRec *screen = nullptr;
    char title[GUI_MESSAGE_TEXT] = "MESSAGE";
    char lines[GUI_MESSAGE_LINES][GUI_MESSAGE_TEXT] = {};
} g_message;

void addMessageObjects(GuiScreenRec *s) {
    // A rebuild adds the panel again, so the count restarts here.
    s->panelCount = 0;
    GUI_addTitle(s, g_message.title, &TFTLCD_FontArial16, GUI_titleNormal.barHeight);
    GUI_addPanel(s, 5, 65, 390, 169);
    for (int i = 0; i < GUI_MESSAGE_LINES; ++i) {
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

const GuiPage GUI_pageMessage = {buildMessage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

char *GUI_messageTitle() {
    return g_message.title;
}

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
    // The state is read under the mutex; the redraw follows its release.
    const bool shown = GUI_screenState() == GUI_MESSAGE + 1;
    pthread_mutex_unlock(GUI_screenMutex());
    if (shown)
        redrawScreen(s);
}
