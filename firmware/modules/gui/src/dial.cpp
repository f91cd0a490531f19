// The dial dispatch: GUI_handleDial, reached from the dial thread, hands an
// event to the pincode overlay while it is open, else runs it through the
// dial table for the shown screen and carries out the action.
#include "core_state.hpp"

#include "gui/device.hpp"
#include "gui/transition.hpp"

using namespace guicore;

namespace {

GuiDialFlags dialFlags() {
    const GuiLockHooks *lock = lockHooks();
    GuiDialFlags f;
    f.unlocked = lock == nullptr || lock->unlocked == nullptr || lock->unlocked();
    f.danteReady = g_device != nullptr && g_device->danteReady();
    f.flexAbsent = flexAbsent();
    f.updateAvailable = g_core.updateOffered.load();
    f.dhcp = g_core.networkDhcp.load();
    f.editField = g_core.editField;
    f.octet = g_core.editOctet;
    return f;
}

void touchMenu(GuiScreenRec &s) {
    if (s.thread == nullptr)
        return;
    pthread_mutex_lock(&s.thread->mutex);
    s.thread->countdown = 100;
    pthread_mutex_unlock(&s.thread->mutex);
}

// The page's own actions (network edit, apply, mode): the core keeps the
// edited address, the page shows it.
void pageAction(GuiScreenRec &s, const GuiTransition &t) {
    if (t.action == GUI_ACT_EDIT_START) {
        g_core.editField = t.arg;
        g_core.editOctet = 0;
    } else if (t.action == GUI_ACT_OCTET) {
        g_core.editOctet = t.arg;
    } else if (t.action == GUI_ACT_OCTET_INC || t.action == GUI_ACT_OCTET_DEC) {
        const uint8_t i = g_core.editOctet < 4 ? g_core.editOctet : 3;
        g_core.editValue[i] = GUI_octetStep(g_core.editValue[i], t.action == GUI_ACT_OCTET_INC ? 1 : -1);
    }
    if (s.page != nullptr && s.page->action != nullptr)
        s.page->action(&s, t.action, t.arg);
    GUI_updateScreens();
}

void carryOut(GuiScreenRec &s, const GuiTransition &t) {
    switch (t.action) {
    case GUI_ACT_GOTO:
        GUI_gotoScreen(&s, t.state);
        return;
    case GUI_ACT_NONE:
        return;
    case GUI_ACT_CURSOR:
    case GUI_ACT_REDRAW:
        GUI_updateScreens();
        return;
    case GUI_ACT_MENU_TOUCH:
        touchMenu(s);
        GUI_updateScreens();
        return;
    case GUI_ACT_HOLD_PRESS:
        GUI_holdPress(&s);
        return;
    case GUI_ACT_HOLD_RELEASE:
        GUI_holdRelease(&s);
        return;
    case GUI_ACT_OVERLAY:
        if (const GuiLockHooks *lock = lockHooks(); lock != nullptr && lock->openOverlay != nullptr)
            lock->openOverlay(*g_device, &s);
        return;
    default:
        pageAction(s, t);
        return;
    }
}

// The dial table for the shown screen; true when a screen took the event.
void dispatch(GuiCore &c) {
    const int state = c.state.load();
    GuiScreenRec *shown = nullptr;
    forEachScreen([&](GuiScreenRec &s) {
        if (shown == nullptr && s.built && !skipped(s) && isShown(s, state))
            shown = &s;
    });
    if (shown == nullptr)
        return;
    const uint8_t event = c.pending.exchange(0);
    const GuiTransition t = GUI_transition(g_table, state, shown->cursor, event, dialFlags());
    if (t.action != GUI_ACT_GOTO) {
        shown->cursor = t.cursor;
        if (t.state != state)
            c.state.store(t.state);
    }
    carryOut(*shown, t);
}

} // namespace

void GUI_handleDial() {
    GuiCore &c = g_core;
    c.pending.store(c.rotary != nullptr ? uint8_t(c.rotary->event) : uint8_t(0));
    pthread_mutex_lock(&c.dialMutex);
    const GuiLockHooks *lock = lockHooks();
    if (!g_alive) {
        // The screens are going away (a dispatch that raced the end).
    } else if (lock != nullptr && lock->overlayOpen != nullptr && lock->overlayOpen()) {
        if (lock->overlayDial != nullptr)
            lock->overlayDial(c.pending.exchange(0));
    } else {
        dispatch(c);
    }
    pthread_mutex_unlock(&c.dialMutex);
    c.pending.store(0);
}
