// The Dante page: the Dante module's network status, row by row.
#include "gui/device_screens.hpp"
#include "gui/transition.hpp"
#include "page_common.hpp"
#include "row_page.hpp"

#include "dante/DanteLink.hpp"
#include "gui/device.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace guidev;

namespace {

// Shows a snapshot of the Dante status as scrolling rows. Entering the page copies the network
// part of the snapshot into g_dante, and danteRow then formats single rows from that copy. Moving
// the cursor or calling GUI_updateDanteRows redraws from the same copy without asking for a new
// status.
struct DantePage : RowPage {
    gui_dante_t dante;
} g_dante;

gui_row_t danteRow(int row) {
    return GUI_danteRow(g_dante.dante, row);
}

void fillDanteRows(int first) {
    showRows(g_dante, first, danteRow);
}

void buildDante(GuiScreenRec *s) {
    g_dante = DantePage{};
    buildRows(s, g_dante, "Dante", 2, GUI_DANTE_ROWS);
}

void enterDante(GuiScreenRec *) {
    // The snapshot lives on the heap, off the calling thread's stack, and is freed on return.
    auto snapshot = std::make_unique<dante_snapshot_t>();
    dante_snapshot(snapshot.get());
    GUI_danteFromStatus(g_dante.dante, snapshot->network);
    fillDanteRows(0);
}

GuiObject *danteCursor(GuiScreenRec *s, uint8_t cursor) {
    return rowCursor(s, g_dante, cursor, fillDanteRows);
}

} // namespace

const GuiPage GUI_pageDante = {buildDante, enterDante, nullptr, danteCursor, nullptr, nullptr, nullptr, nullptr};

void GUI_updateDanteRows(int first) {
    fillDanteRows(first);
}
