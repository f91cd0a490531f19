// Hold-to-confirm (software update, default settings): a press starts a
// five-second countdown on the page's hold line, a release stops it, the
// page's tick counts it down and runs the page's completion at 0.
#include "gui/gui.hpp"

#include <cstdio>

namespace {

void setHoldText(GuiScreenRec *s, int seconds, bool select) {
    const GuiPage *p = s->page;
    GuiObject *line = s->holdLine;
    if (p == nullptr || line == nullptr || p->holdFormat == nullptr)
        return;
    static char texts[GUI_SCREEN_COUNT][64];
    char *text = texts[s->id];
    std::snprintf(text, sizeof texts[0], p->holdFormat, seconds);
    pthread_mutex_lock(GUI_screenMutex());
    line->text = text;
    GRAPHICS_setSelected(&s->gfx.lists[GUI_LAYER_EXTRA], select ? line : nullptr);
    GRAPHICS_invalidate(line);
    GRAPHICS_drawList(&s->gfx.lists[GUI_LAYER_EXTRA]);
    pthread_mutex_unlock(GUI_screenMutex());
}

} // namespace

void GUI_holdPress(GuiScreenRec *s) {
    if (s == nullptr || s->thread == nullptr)
        return;
    pthread_mutex_lock(&s->thread->mutex);
    s->thread->countdown = 5;
    setHoldText(s, 5, true);
    pthread_mutex_unlock(&s->thread->mutex);
}

void GUI_holdRelease(GuiScreenRec *s) {
    if (s == nullptr || s->thread == nullptr)
        return;
    pthread_mutex_lock(&s->thread->mutex);
    s->thread->countdown = 0;
    setHoldText(s, 5, false);
    pthread_mutex_unlock(&s->thread->mutex);
}

int GUI_holdCountdown(GuiScreenRec *s) {
    if (s == nullptr || s->thread == nullptr)
        return 0;
    pthread_mutex_lock(&s->thread->mutex);
    const int value = s->thread->countdown;
    pthread_mutex_unlock(&s->thread->mutex);
    return value;
}

// One 100 ms tick of a hold-to-confirm screen: returns false once the hold
// has completed (the page's holdDone has run).
bool GUI_holdTick(GuiScreenRec *s) {
    GuiScreenThread *t = s->thread;
    bool done = false;
    pthread_mutex_lock(&t->mutex);
    if (t->countdown > 0) {
        if (--t->wake <= 1) {
            t->wake = 10;
            --t->countdown;
            if (t->countdown > 0)
                setHoldText(s, t->countdown, true);
            else
                done = true;
        }
    }
    pthread_mutex_unlock(&t->mutex);
    if (!done)
        return true;
    if (t->completion != nullptr)
        t->completion(t->completionArg);
    if (s->page != nullptr && s->page->holdDone != nullptr)
        s->page->holdDone(s);
    return false;
}
