#pragma once
// The dial table as a pure function: (state, cursor, event, flags) ->
// (state, cursor, action). No threads, no drawing; GUI_handleDial carries
// out what it returns.
#include <cstdint>

struct GuiPageTable;

// What the dispatcher does beside taking the new state and cursor.
enum GuiAction : uint8_t {
    GUI_ACT_NONE = 0,     // nothing (the event is consumed)
    GUI_ACT_CURSOR,       // the cursor changed: run the pass
    GUI_ACT_GOTO,         // GUI_gotoScreen with the new state
    GUI_ACT_REDRAW,       // run the pass only (message screen)
    GUI_ACT_MENU_TOUCH,   // cursor (maybe) changed and the menu countdown := 100
    GUI_ACT_HOLD_PRESS,   // hold-to-confirm: select the hold line, countdown := 5
    GUI_ACT_HOLD_RELEASE, // hold-to-confirm: hold text back, countdown := 0
    GUI_ACT_OVERLAY,      // locked: open the pincode overlay
    GUI_ACT_TOGGLE_MODE,  // network: DHCP <-> static
    GUI_ACT_EDIT_START,   // network: edit address arg (1..5); state 42, octet 0
    GUI_ACT_APPLY,        // network: apply the mode and addresses
    GUI_ACT_EDIT_STORE,   // network: store the edited value; state 40, cursor := field
    GUI_ACT_OCTET,        // network edit: octet index changed (state 42) or state 42 <-> 43
    GUI_ACT_OCTET_INC,    // network edit: the chosen octet + 1 (255 wraps to 0)
    GUI_ACT_OCTET_DEC,    // network edit: the chosen octet - 1 (0 wraps to 255)
};

struct GuiDialFlags {
    bool unlocked = false;        // pincode_checkValid() == 0
    bool danteReady = false;      // dante_isReady()
    bool dhcp = false;            // network mode is DHCP
    bool updateAvailable = false; // an update is offered
    bool flexAbsent = false;      // I/O-board type 2: the table's Flex page is left out
    uint8_t editField = 0;        // network edit: the address being edited (1..5)
    uint8_t octet = 0;            // network edit: octet index (0..3, 4 = "OK")
};

struct GuiTransition {
    int state;      // the state afterwards (for GOTO: the target)
    uint8_t cursor; // the cursor afterwards
    GuiAction action;
    uint8_t arg;   // EDIT_START: the field; OCTET*: the new octet index
    bool consumed; // a screen was shown for the state and took the event
};

// The row of the shown state's screen in the model's page table; the
// Connections pages take their arrows from their rows there.
GuiTransition GUI_transition(const GuiPageTable &table, int state, uint8_t cursor, uint8_t event,
                             const GuiDialFlags &flags);

// The initial cursor of a shown state in the model's table (0 for states
// without a screen).
uint8_t GUI_initialCursor(const GuiPageTable &table, int shownState);

// One step of an address octet with wrap-around.
inline uint8_t GUI_octetStep(uint8_t value, int delta) {
    return static_cast<uint8_t>(value + delta);
}
