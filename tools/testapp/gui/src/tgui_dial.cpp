// The dial dispatcher: one event for the page that is shown.
#include "testgui/tgui_dial.hpp"
#include "src/tgui_pages.hpp"

#include "utilities/ThreadUtils.hpp"

// Turns the event into an outcome through the dial table, then carries it out.
void tgui_handleDial(GuiContext *context) {
    Rotary *rotary = context != nullptr && context->rotary != nullptr ? context->rotary : front_rotary();
    TguiState &st = tgui_state();
    st.event.store(uint8_t(rotary->event));
    const int state = st.state.load();
    const TguiPageEntry *entry = tgui_pageShowing(state);
    // The shown page takes the event; an event for a state no page shows is dropped.
    const uint8_t event = st.event.exchange(0);
    if (entry == nullptr)
        return;
    TguiPage *page = entry->page;
    // In the two octet states the table works on the octet index instead of the page cursor.
    const bool editing = state == TGUI_OCTET_SELECT || state == TGUI_OCTET_EDIT;
    const TguiDialContext dialContext{tgui_ioBoardType2(), tgui_networkDhcp(), tgui_updateHoldAllowed()};
    const TguiDialOutcome o = tgui_dialOutcome(state, editing ? tgui_octetIndex() : page->cursor, event, dialContext);
    bool redraw = false;
    switch (o.action) {
    case TguiAction::None:
        break;
    case TguiAction::Goto:
        tgui_gotoState(page, o.state);
        // A state change ends the handling here, so the old page's step is not run.
        return;
    case TguiAction::Cursor:
        page->cursor = o.cursor;
        if (state == TGUI_MENU)
            tgui_menuRestart();
        break;
    case TguiAction::HoldPress:
        tgui_holdPress(page, tgui_holdOf(page));
        break;
    case TguiAction::HoldRelease:
        tgui_holdRelease(page, tgui_holdOf(page));
        break;
    // The remaining actions belong to the Network page. They can change what is shown without
    // moving the cursor, so they force a step.
    default:
        tgui_networkAction(o);
        redraw = true;
        break;
    }
    // A turn against an end gives the same cursor again, and then nothing is redrawn.
    if (page->cursor != page->prevCursor || redraw)
        entry->step();
}

// Feeds in an event as if the dial had made it. The rotary's mutex is held throughout, and the
// event is cleared before it is released.
void tgui_dial(uint8_t event) {
    Rotary *rotary = front_rotary();
    thrd_lockRobustMutex(&rotary->mutex);
    rotary->event = event;
    tgui_handleDial(&GUI_context());
    rotary->event = 0;
    pthread_mutex_unlock(&rotary->mutex);
}
