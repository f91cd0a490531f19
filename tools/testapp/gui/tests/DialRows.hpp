#pragma once
// Test helper: one row of the dial table (state, cursor, event) and the
// outcome it must give.
#include "testgui/tgui.hpp"
#include "testgui/tgui_dial.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dialtest {

using A = TguiAction;
constexpr uint8_t L = TGUI_EVENT_LEFT, R = TGUI_EVENT_RIGHT, P = TGUI_EVENT_RELEASED, D = TGUI_EVENT_PRESSED;

struct Row {
    int state;
    uint8_t cursor, event;
    A action;
    int target; // the state for Goto and the editor's actions, the cursor for Cursor
};

inline void expectRow(const Row &r, const TguiDialContext &c) {
    const TguiDialOutcome o = tgui_dialOutcome(r.state, r.cursor, r.event, c);
    SCOPED_TRACE("state " + std::to_string(r.state) + " cursor " + std::to_string(r.cursor) + " event " +
                 std::to_string(r.event));
    EXPECT_EQ(o.action, r.action);
    if (r.action == A::Goto || r.action == A::EditRow || r.action == A::OctetEdit || r.action == A::OctetOk ||
        r.action == A::OctetBack) {
        EXPECT_EQ(o.state, r.target);
    }
    if (r.action == A::Cursor || r.action == A::OctetCursor) {
        EXPECT_EQ(o.cursor, r.target);
    }
}

} // namespace dialtest
