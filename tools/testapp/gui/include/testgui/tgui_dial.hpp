#pragma once
// The panel's dial table as a pure function: what one dial event does on the
// page that is shown, given its cursor. tgui_handleDial carries the outcome
// out (page changes, cursor moves, holds, the Network page's edits).
#include <cstdint>

enum class TguiAction : uint8_t {
    None,        // the event is ignored
    Cursor,      // the cursor moves to cursor
    Goto,        // the page changes to state
    HoldPress,   // the hold-to-confirm count-down starts
    HoldRelease, // the hold text is restored, the count-down stopped
    DhcpToggle,  // Network: DHCP on/off in the edit record
    EditRow,     // Network: the row's address into the octet editor (state 35)
    Apply,       // Network: the edit record handed on
    OctetCursor, // octet select: the octet index moves to cursor
    OctetEdit,   // octet select: edit the octet at the index (state 36)
    OctetOk,     // octet select: the edited address into the row, state 33, cursor on the row
    OctetAdd,    // octet edit: delta added modulo 256
    OctetBack,   // octet edit: back to state 35
};

struct TguiDialOutcome {
    TguiAction action = TguiAction::None;
    int state = 0;      // Goto, EditRow, OctetEdit, OctetOk, OctetBack
    uint8_t cursor = 0; // Cursor, OctetCursor
    int delta = 0;      // OctetAdd
};

struct TguiDialContext {
    bool ioBoardType2 = false; // no Flex page between Input and Output
    bool dhcp = false;         // the Network page's edit record has DHCP on
    bool holdAllowed = true;   // the Update page offers an update
};

// state: the shown (or editing) state; cursor: the page's cursor, or in
// states 35 and 36 the octet index; event: 1 left, 2 right, 3 released
// (a press), 4 pressed.
TguiDialOutcome tgui_dialOutcome(int state, uint8_t cursor, uint8_t event, const TguiDialContext &context);
