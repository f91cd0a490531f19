// Hold to confirm: pressing the switch on a hold page starts a five-second
// count-down that the page's thread runs down once a second; releasing it
// before the end restores the text and cancels.
#include "src/tgui_pages.hpp"

#include <cstdio>

namespace {

// Keeps the object's flags, box state and text state in step, and draws nothing itself; the
// callers follow it with a redraw.
void focusLook(TguiObject *o, bool on) {
    if (on) {
        o->flags |= GUI_FLAG_SELECTED;
        o->boxState |= GUI_STATE_SELECTED;
        o->textState |= GUI_STATE_SELECTED;
    } else {
        o->flags &= ~GUI_FLAG_SELECTED;
        o->boxState &= ~GUI_STATE_SELECTED;
        o->textState &= ~GUI_STATE_SELECTED;
    }
}

} // namespace

void tgui_holdPress(TguiPage *page, TguiHold *hold) {
    if (page == nullptr || page->thread == nullptr || hold == nullptr || hold->object == nullptr)
        return;
    TguiThread *t = page->thread;
    pthread_mutex_lock(&t->mutex);
    focusLook(hold->object, true);
    tgui_markDirty(hold->object);
    // With ticks back at zero, the first second is a full ten calls of tgui_holdTick, so five
    // seconds take 50 calls.
    t->countdown = 5;
    t->ticks = 0;
    tgui_drawObject(hold->object);
    pthread_mutex_unlock(&t->mutex);
}

void tgui_holdRelease(TguiPage *page, TguiHold *hold) {
    if (page == nullptr || page->thread == nullptr || hold == nullptr || hold->object == nullptr)
        return;
    TguiThread *t = page->thread;
    pthread_mutex_lock(&t->mutex);
    // During the count the object's text points into hold->text, so the pointer has to be set back
    // here.
    hold->object->text = hold->initial;
    focusLook(hold->object, false);
    tgui_markDirty(hold->object);
    // Zero makes tgui_holdTick return at its first check, so a cancelled hold never reaches
    // complete.
    t->countdown = 0;
    tgui_drawObject(hold->object);
    pthread_mutex_unlock(&t->mutex);
}

int tgui_holdTick(TguiThread *t, TguiHold *hold) {
    if (hold == nullptr || hold->object == nullptr || t->countdown < 1)
        return 0;
    // Ticks advance only while a count is running; calls 10, 20, 30, 40 and 50 after the press get
    // past this line and show 4, 3, 2, 1 and 0.
    if (++t->ticks % 10 != 0)
        return 0;
    --t->countdown;
    std::snprintf(hold->text, sizeof hold->text, hold->format, t->countdown);
    hold->object->text = hold->text;
    focusLook(hold->object, true);
    hold->object->flags |= GUI_FLAG_REDRAW_TEXT;
    tgui_drawObject(hold->object);
    if (t->countdown != 0)
        return 0;
    // The done callback runs before complete, whose result then travels back as the page's next
    // state.
    if (t->done != nullptr)
        t->done(t->doneArg);
    return hold->complete != nullptr ? hold->complete() : 0;
}
