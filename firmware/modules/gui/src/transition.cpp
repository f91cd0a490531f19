// The dial table. Each screen's row is one small function; turning past an
// arrow leaves the page, cursor moves stop at the ends of their range.
#include "gui/transition.hpp"

#include "gui/gui.hpp"

namespace {

// The last member tells the caller that the state has a row; only the default case of
// GUI_transition gives false.
GuiTransition stay(int state, uint8_t cursor, GuiAction action = GUI_ACT_NONE) {
    return {state, cursor, action, 0, true};
}
GuiTransition go(int target, uint8_t cursor) {
    return {target, cursor, GUI_ACT_GOTO, 0, true};
}
// At the end of a range from equals to, and then no cursor action is reported.
GuiTransition move(int state, uint8_t from, uint8_t to) {
    return {state, to, to == from ? GUI_ACT_NONE : GUI_ACT_CURSOR, 0, true};
}

// Rows of the arrow pages: below the lowest cursor value the left arrow,
// above the highest the right arrow; one more turn changes the page.
struct ArrowRow {
    uint8_t leftArrow, rightArrow;
    int leftTarget, rightTarget;
    bool leftHasZero; // cursor 0 exists below the left arrow and does nothing
};

// Example with the arrows at 3 and 5: a right turn at 3 goes to 4, at 4 to 5, and at 5 leaves for
// the right target; a left turn at 3 leaves for the left target. Callers pass only turns; any
// other event stays.
GuiTransition arrowTurn(int state, uint8_t cursor, uint8_t event, const ArrowRow &row) {
    if (event == GUI_EV_LEFT) {
        if (cursor == row.leftArrow)
            return go(row.leftTarget, cursor);
        if (row.leftHasZero && cursor == 0)
            return stay(state, cursor);
        // The check for 0 keeps the unsigned cursor from wrapping to 255.
        return move(state, cursor, cursor == 0 ? 0 : uint8_t(cursor - 1));
    }
    if (event == GUI_EV_RIGHT) {
        if (cursor == row.rightArrow)
            return go(row.rightTarget, cursor);
        if (cursor > row.rightArrow)
            return stay(state, cursor);
        return move(state, cursor, uint8_t(cursor + 1));
    }
    return stay(state, cursor);
}

// The cursor is 0 or 1 here: a right turn at 0 gives 1, and a further one changes nothing. An up
// event opens the menu from either position.
GuiTransition mainScreen(int state, uint8_t cursor, uint8_t event) {
    switch (event) {
    case GUI_EV_LEFT:
        return move(state, cursor, cursor == 0 ? 0 : uint8_t(cursor - 1));
    case GUI_EV_RIGHT:
        return move(state, cursor, cursor == 0 ? 1 : cursor);
    case GUI_EV_UP:
        return go(GUI_MENU, cursor);
    default:
        return stay(state, cursor);
    }
}

GuiTransition mainMenu(int state, uint8_t cursor, uint8_t event) {
    switch (event) {
    case GUI_EV_LEFT:
        // Built by hand rather than with move, so that a turn at either end still reports the
        // touch although the cursor stays.
        return {state, uint8_t(cursor == 0 ? 0 : cursor - 1), GUI_ACT_MENU_TOUCH, 0, true};
    case GUI_EV_RIGHT:
        return {state, uint8_t(cursor >= 3 ? 3 : cursor + 1), GUI_ACT_MENU_TOUCH, 0, true};
    case GUI_EV_UP: {
        static constexpr int kTargets[4] = {GUI_MAIN, GUI_INPUT, GUI_VERSIONS, GUI_NETWORK};
        // The cursor is the index into the targets: 2 opens the versions page. The range check
        // keeps a larger cursor from reading past the array.
        return cursor <= 3 ? go(kTargets[cursor], cursor) : stay(state, cursor);
    }
    default:
        return stay(state, cursor);
    }
}

// The callers pass only up and down events, so what is not up is a press. A release is reported
// without looking at the lock, so a hold begun while unlocked can still end after locking.
GuiTransition holdButton(int state, uint8_t cursor, uint8_t event, bool enabled, const GuiDialFlags &flags) {
    if (!enabled)
        return stay(state, cursor);
    if (event == GUI_EV_UP)
        return stay(state, cursor, GUI_ACT_HOLD_RELEASE);
    return stay(state, cursor, flags.unlocked ? GUI_ACT_HOLD_PRESS : GUI_ACT_OVERLAY);
}

// Two separate ranges: 0 to 9 on the page and 10 to 12 on the arrow row. Turning does not cross
// between them, since a right turn at 9 stays and a left turn at 10 leaves the page. An up event
// crosses: from 9 to 11, and from 10, 11 or 12 back to 0.
GuiTransition dante(int state, uint8_t cursor, uint8_t event) {
    switch (event) {
    case GUI_EV_LEFT:
        if (cursor == 10)
            return go(GUI_NETWORK, cursor);
        if (cursor == 0)
            return stay(state, cursor);
        return move(state, cursor, uint8_t(cursor - 1));
    case GUI_EV_RIGHT:
        if (cursor == 12)
            return go(GUI_DEFAULTS, cursor);
        if (cursor == 9 || cursor > 12)
            return stay(state, cursor);
        return move(state, cursor, uint8_t(cursor + 1));
    case GUI_EV_UP:
        if (cursor == 9)
            return move(state, cursor, 11);
        if (cursor >= 10 && cursor <= 12)
            return move(state, cursor, 0);
        return stay(state, cursor);
    default:
        return stay(state, cursor);
    }
}

// Built like the Dante page, with 0 to 8 on the page and 9 to 11 on the arrow row; an up event at
// 8 goes to 10, and from the arrow row back to 0.
GuiTransition network(int state, uint8_t cursor, uint8_t event, const GuiDialFlags &flags) {
    switch (event) {
    case GUI_EV_RIGHT:
        // Without Dante ready, its page is passed over. The defaults page mirrors this choice for
        // its left arrow.
        if (cursor == 11)
            return go(flags.danteReady ? GUI_DANTE : GUI_DEFAULTS, cursor);
        if (cursor == 8 || cursor > 11)
            return stay(state, cursor);
        // With DHCP the fields 1 to 6 are jumped over: from 0 a right turn goes straight to 7, and
        // from 7 a left turn goes back to 0. From 6 the normal step already reaches 7.
        if (flags.dhcp && cursor < 6)
            return move(state, cursor, 7);
        return move(state, cursor, uint8_t(cursor + 1));
    case GUI_EV_LEFT:
        if (cursor == 9)
            return go(GUI_MENU, cursor);
        if (cursor == 0)
            return stay(state, cursor);
        if (flags.dhcp && cursor >= 2 && cursor <= 7)
            return move(state, cursor, 0);
        return move(state, cursor, uint8_t(cursor - 1));
    case GUI_EV_UP:
        if (cursor == 0)
            return stay(state, cursor, flags.unlocked ? GUI_ACT_TOGGLE_MODE : GUI_ACT_OVERLAY);
        if (cursor >= 1 && cursor <= 5) {
            if (!flags.unlocked)
                return stay(state, cursor, GUI_ACT_OVERLAY);
            // The cursor goes along as the value, naming the field to edit: an up event at 3
            // starts editing field 3.
            return {GUI_NETWORK_EDIT_OCTET, cursor, GUI_ACT_EDIT_START, cursor, true};
        }
        if (cursor == 7)
            return stay(state, cursor, flags.unlocked ? GUI_ACT_APPLY : GUI_ACT_OVERLAY);
        if (cursor == 8)
            return move(state, cursor, 10);
        if (cursor >= 9 && cursor <= 11)
            return move(state, cursor, 0);
        return stay(state, cursor);
    default:
        return stay(state, cursor);
    }
}

// Positions 0 to 3 are the octets and 4 is the one that ends the editing. Turns stop at both ends;
// an up event on 0 to 3 opens that octet's value.
GuiTransition editOctet(int state, uint8_t cursor, uint8_t event, const GuiDialFlags &flags) {
    const uint8_t octet = flags.octet;
    switch (event) {
    case GUI_EV_RIGHT:
        return {state, cursor, GUI_ACT_OCTET, uint8_t(octet >= 4 ? 4 : octet + 1), true};
    case GUI_EV_LEFT:
        return {state, cursor, GUI_ACT_OCTET, uint8_t(octet == 0 ? 0 : octet - 1), true};
    case GUI_EV_UP:
        // Goes back to the shown state, not to the request GUI_NETWORK, so the pass does not enter
        // the screen again and reset its objects and cursor. The cursor returns to the edited
        // field.
        if (octet >= 4)
            return {GUI_NETWORK + 1, flags.editField, GUI_ACT_EDIT_STORE, flags.editField, true};
        return {GUI_NETWORK_EDIT_VALUE, cursor, GUI_ACT_OCTET, octet, true};
    default:
        return {state, cursor, GUI_ACT_OCTET, octet, true};
    }
}

// Turns only ask for one step up or down; the octet's value and its limits are not handled here.
// An up event returns to choosing, with the same octet.
GuiTransition editValue(int state, uint8_t cursor, uint8_t event, const GuiDialFlags &flags) {
    switch (event) {
    case GUI_EV_RIGHT:
        return {state, cursor, GUI_ACT_OCTET_INC, flags.octet, true};
    case GUI_EV_LEFT:
        return {state, cursor, GUI_ACT_OCTET_DEC, flags.octet, true};
    case GUI_EV_UP:
        return {GUI_NETWORK_EDIT_OCTET, cursor, GUI_ACT_OCTET, flags.octet, true};
    default:
        return {state, cursor, GUI_ACT_OCTET, flags.octet, true};
    }
}

// A page's target past an arrow; a Flex page left out for want of flex
// ports passes the turn on to its own target in the same direction.
int arrowTarget(const GuiPageTable &table, int target, bool left, const GuiDialFlags &flags) {
    // The hop limit ends the search even if left-out pages point at each other in a circle; the
    // last target reached is returned then.
    for (uint8_t hops = 0; hops < table.count; ++hops) {
        const GuiScreenDef *def = table.byEnter(target);
        if (def == nullptr || !def->needsFlex || !flags.flexAbsent)
            return target;
        target = left ? def->arrows.leftTarget : def->arrows.rightTarget;
    }
    return target;
}

// A row with both cursors 0 means that the page has no arrows.
bool hasArrows(const GuiScreenDef &def) {
    return def.arrows.leftCursor != 0 || def.arrows.rightCursor != 0;
}

} // namespace

// Takes the shown number, so the page is looked up by one less. An unknown state gives 0.
uint8_t GUI_initialCursor(const GuiPageTable &table, int shown) {
    const GuiScreenDef *def = table.byEnter(shown - 1);
    return def != nullptr ? def->initialCursor : 0;
}

// Works out the answer from its arguments alone and stores nothing; the caller has to carry out
// the result. A page with arrows in the model's table is answered before the fixed states are
// looked at.
GuiTransition GUI_transition(const GuiPageTable &table, int state, uint8_t cursor, uint8_t event,
                             const GuiDialFlags &flags) {
    const bool turn = event == GUI_EV_LEFT || event == GUI_EV_RIGHT;
    // The Connections pages: their arrows are rows of the model's table.
    if (const GuiScreenDef *def = table.byEnter(state - 1); def != nullptr && hasArrows(*def)) {
        if (!turn)
            return stay(state, cursor);
        const GuiArrowRow &a = def->arrows;
        return arrowTurn(state, cursor, event,
                         {a.leftCursor, a.rightCursor, arrowTarget(table, a.leftTarget, true, flags),
                          arrowTarget(table, a.rightTarget, false, flags), false});
    }
    switch (state) {
    case GUI_MAIN + 1:
        return mainScreen(state, cursor, event);
    case GUI_MENU + 1:
        return mainMenu(state, cursor, event);
    case GUI_HWSTATUS + 1:
        return turn ? arrowTurn(state, cursor, event, {3, 5, GUI_MENU, GUI_VERSIONS, false}) : stay(state, cursor);
    case GUI_VERSIONS + 1:
        return turn ? arrowTurn(state, cursor, event, {0, 2, GUI_MENU, GUI_UPDATE, false}) : stay(state, cursor);
    case GUI_UPDATE + 1:
        // Turns are handled first, so the arrows work even when no update is available and the
        // button is disabled.
        if (turn)
            return arrowTurn(state, cursor, event, {1, 3, GUI_VERSIONS, GUI_MENU, true});
        return event == GUI_EV_UP || event == GUI_EV_DOWN
                   ? holdButton(state, cursor, event, flags.updateAvailable, flags)
                   : stay(state, cursor);
    case GUI_UPDATING + 1:
        return stay(state, cursor);
    case GUI_NETWORK + 1:
        return network(state, cursor, event, flags);
    case GUI_NETWORK_EDIT_OCTET:
        return editOctet(state, cursor, event, flags);
    case GUI_NETWORK_EDIT_VALUE:
        return editValue(state, cursor, event, flags);
    case GUI_DANTE + 1:
        return dante(state, cursor, event);
    case GUI_LOADED + 1:
        return turn ? arrowTurn(state, cursor, event, {1, 3, GUI_NETWORK, GUI_DEFAULTS, true}) : stay(state, cursor);
    case GUI_DEFAULTS + 1:
        if (turn)
            return arrowTurn(state, cursor, event, {1, 3, flags.danteReady ? GUI_DANTE : GUI_NETWORK, GUI_MENU, true});
        return event == GUI_EV_UP || event == GUI_EV_DOWN ? holdButton(state, cursor, event, true, flags)
                                                          : stay(state, cursor);
    case GUI_MESSAGE + 1:
        // Any event, turns included, asks for a redraw and leaves the state as it is.
        return stay(state, cursor, GUI_ACT_REDRAW);
    default:
        // Handled is false here, which sets an unknown state apart from a known one that ignores
        // the event.
        return {state, cursor, GUI_ACT_NONE, 0, false};
    }
}
