#pragma once
// The row layout of the network and Dante pages: labels on the left, values
// on the right, six rows visible, a scroll mark per row; the rows scroll
// once the cursor is below the fifth.
#include "gui/device_pages.hpp"
#include "page_common.hpp"

namespace guidev {

struct RowPage {
    Arrows arrows;
    uint8_t noSelection = 0; // the cursor value that selects nothing
    int rows = 0;            // rows of the page (its last one leaves the rows)
    int first = 0;           // first visible row
    GuiObject *labels[GUI_VISIBLE_ROWS] = {};
    GuiObject *values[GUI_VISIBLE_ROWS] = {};
    GuiObject *marks[GUI_DANTE_ROWS] = {};
};

// Title, arrows, panels, the six visible rows and the scroll marks.
void buildRows(GuiScreenRec *s, RowPage &p, const char *title, int dot, int rows);
// Selection of a row page for a cursor: the row's value and scroll mark
// (the label is the core's selected object).
GuiObject *rowCursor(GuiScreenRec *s, RowPage &p, uint8_t cursor, void (*fill)(int first));
// Shows the rows from first on.
void showRows(RowPage &p, int first, gui_row_t (*row)(int));

} // namespace guidev
