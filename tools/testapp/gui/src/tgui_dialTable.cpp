// The dial table: turns move the cursor between the page's ends and leave the
// page past an end; a press (the switch released) follows the page's item.
#include "testgui/tgui.hpp"
#include "testgui/tgui_dial.hpp"

#include "src/tgui_model.hpp"

namespace {

using A = TguiAction;

TguiDialOutcome cursorTo(int cursor) {
    return {A::Cursor, 0, uint8_t(cursor), 0};
}
TguiDialOutcome go(int state) {
    return {A::Goto, state, 0, 0};
}

using Carousel = tgui::CarouselRow;

// A turn at an end leaves the page, any other turn moves by one. On Versions, with ends 0 and 2
// and entry at 1, the first right turn gives 2 and lights the arrow; the second goes to Update.
// Press and release count only for a page with a hold that is allowed now.
TguiDialOutcome carousel(const Carousel &c, int cursor, uint8_t event, bool holdAllowed) {
    switch (event) {
    case TGUI_EVENT_LEFT:
        return cursor <= c.left ? go(c.leftState) : cursorTo(cursor - 1);
    case TGUI_EVENT_RIGHT:
        return cursor >= c.right ? go(c.rightState) : cursorTo(cursor + 1);
    case TGUI_EVENT_PRESSED:
        return c.hold && holdAllowed ? TguiDialOutcome{A::HoldPress} : TguiDialOutcome{};
    case TGUI_EVENT_RELEASED:
        return c.hold && holdAllowed ? TguiDialOutcome{A::HoldRelease} : TguiDialOutcome{};
    default:
        return {};
    }
}

// The cursor has two separate ranges: 0 to 7 for the items of the page and 8 to 10 for the
// carousel head, with 9 neutral. Turns never cross between them; only a release does, from 7 to 9
// and from 8, 9 or 10 to 0.
TguiDialOutcome network(int cursor, uint8_t event, bool dhcp) {
    switch (event) {
    case TGUI_EVENT_RIGHT:
        if (cursor == 10)
            return go(TGUI_DEFAULT_ENTER);
        if (cursor == 7 || cursor > 10)
            return {};
        // With DHCP on, the rows 1 to 5 are skipped, so a right turn at 0 lands on 6. Cursor 5
        // needs no case, as its normal step is 6 too.
        if (dhcp && cursor <= 4)
            return cursorTo(6);
        return cursorTo(cursor + 1);
    case TGUI_EVENT_LEFT:
        if (cursor == 8)
            return go(TGUI_MENU_ENTER);
        if (cursor == 0 || cursor > 10)
            return {};
        // The same skip backwards: 6 goes to 0. Cursor 1 reaches 0 by the normal step.
        if (dhcp && cursor >= 2 && cursor <= 6)
            return cursorTo(0);
        return cursorTo(cursor - 1);
    case TGUI_EVENT_RELEASED:
        if (cursor == 0)
            return {A::DhcpToggle};
        // Cursor 0 was handled above, so this covers rows 1 to 5.
        if (cursor <= 5)
            return {A::EditRow, TGUI_OCTET_SELECT};
        if (cursor == 6)
            return {A::Apply};
        if (cursor == 7)
            return cursorTo(9);
        if (cursor <= 10)
            return cursorTo(0);
        return {};
    default:
        return {};
    }
}

// Indexes 0 to 3 choose an octet and 4 is OK. Turns stop at both ends instead of wrapping.
TguiDialOutcome octetSelect(int index, uint8_t event) {
    switch (event) {
    case TGUI_EVENT_RIGHT:
        return {A::OctetCursor, 0, uint8_t(index >= 4 ? 4 : index + 1)};
    case TGUI_EVENT_LEFT:
        return {A::OctetCursor, 0, uint8_t(index <= 0 ? 0 : index - 1)};
    case TGUI_EVENT_RELEASED:
        return index >= 4 ? TguiDialOutcome{A::OctetOk, TGUI_NETWORK} : TguiDialOutcome{A::OctetEdit, TGUI_OCTET_EDIT};
    default:
        return {};
    }
}

// Only the step of +1 or -1 is returned; the octet's value is not known here, so no range is
// applied.
TguiDialOutcome octetEdit(uint8_t event) {
    switch (event) {
    case TGUI_EVENT_RIGHT:
        return {A::OctetAdd, 0, 0, 1};
    case TGUI_EVENT_LEFT:
        return {A::OctetAdd, 0, 0, -1};
    case TGUI_EVENT_RELEASED:
        return {A::OctetBack, TGUI_OCTET_SELECT};
    default:
        return {};
    }
}

} // namespace

// Pure lookup: it changes no state and leaves the action to the caller. The connection pages are
// tried first, and the other pages have their own cases below.
TguiDialOutcome tgui_dialOutcome(int state, uint8_t cursor, uint8_t event, const TguiDialContext &c) {
    for (const Carousel &row : tgui::kConnections) {
        if (row.state != state)
            continue;
        if (state == TGUI_FLEX && c.ioBoardType2)
            return {};
        // Going left or right into Flex is redirected on a type-2 board: from Input the target
        // becomes Output, otherwise Input.
        TguiDialOutcome o = carousel(row, cursor, event, false);
        // On a type-2 board the Flex page is left out: its neighbours meet.
        if (o.action == A::Goto && o.state == TGUI_FLEX_ENTER && c.ioBoardType2)
            o.state = state == TGUI_INPUT ? TGUI_OUTPUT_ENTER : TGUI_INPUT_ENTER;
        return o;
    }
    switch (state) {
    // The cursor moves between 0 and 1 only; a release opens the menu from either.
    case TGUI_HOME:
        if (event == TGUI_EVENT_LEFT)
            return cursorTo(cursor == 0 ? 0 : cursor - 1);
        if (event == TGUI_EVENT_RIGHT)
            return cursorTo(cursor == 0 ? 1 : cursor);
        if (event == TGUI_EVENT_RELEASED)
            return go(TGUI_MENU_ENTER);
        return {};
    // Four items, 0 to 3, without wrapping.
    case TGUI_MENU:
        if (event == TGUI_EVENT_LEFT)
            return cursorTo(cursor == 0 ? 0 : cursor - 1);
        if (event == TGUI_EVENT_RIGHT)
            return cursorTo(cursor >= 3 ? 3 : cursor + 1);
        if (event == TGUI_EVENT_RELEASED) {
            static constexpr int kItems[4] = {TGUI_HOME_ENTER, TGUI_INPUT_ENTER, TGUI_VERSIONS_ENTER,
                                              TGUI_NETWORK_ENTER};
            // The cap keeps the index inside the table even for a cursor above 3.
            return go(kItems[cursor > 3 ? 3 : cursor]);
        }
        return {};
    case TGUI_VERSIONS:
        return carousel({state, 0, 2, TGUI_MENU_ENTER, TGUI_UPDATE_ENTER, false}, cursor, event, false);
    case TGUI_UPDATE:
        // The ends 1 and 3 match the page's focusArrows call. Without an offer the press and
        // release give no action, but the turns still work.
        return carousel({state, 1, 3, TGUI_VERSIONS_ENTER, TGUI_MENU_ENTER, true}, cursor, event, c.holdAllowed);
    // The hold on this page does not depend on any condition.
    case TGUI_DEFAULT:
        return carousel({state, 1, 3, TGUI_NETWORK_ENTER, TGUI_MENU_ENTER, true}, cursor, event, true);
    case TGUI_NETWORK:
        return network(cursor, event, c.dhcp);
    case TGUI_OCTET_SELECT:
        return octetSelect(cursor, event);
    case TGUI_OCTET_EDIT:
        return octetEdit(event);
    default:
        return {}; // Updating, enter states and states no page shows
    }
}
