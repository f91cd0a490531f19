// The row layout of the network and Dante pages.
#include "row_page.hpp"

namespace guidev {

namespace {

// Lays out a page of label and value rows and moves its window over more rows than fit. buildRows
// creates empty row objects once; showRows fills them from a row function, and rowCursor turns a
// cursor into a selection, asking for a refill when the window moves. RowPage carries the objects
// and the first visible row between these calls.
constexpr uint16_t kValuePanel = GUI_COLOUR_SEPARATOR;
constexpr uint16_t kScrollMark = GUI_COLOUR_SCROLL_MARK;

} // namespace

void buildRows(GuiScreenRec *s, RowPage &p, const char *title, int dot, int rows) {
    p.rows = rows;
    p.arrows = pageHead(s, title, dot);
    p.noSelection = s->initialCursor;
    GUI_addPanel(s, 5, 65, 195, 169);
    GuiObject *valuePanel = GUI_addPanel(s, 200, 65, 185, 169);
    if (valuePanel != nullptr)
        colours(valuePanel->boxFg, 6, kValuePanel);
    GUI_addPanel(s, 385, 65, 10, 169);
    for (int i = 0; i < GUI_VISIBLE_ROWS; ++i) {
        const uint16_t y = uint16_t(67 + 28 * i);
        GuiObject *label = GUI_addLabel(s, GUI_LAYER_SELECT, 5, y, 195, 25, "", &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
        if (label != nullptr) {
            label->textX = 20;
            label->rounded = 1;
        }
        GuiObject *value =
            GUI_addLabel(s, GUI_LAYER_VALUES, 200, y, 185, 25, "", &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
        if (value != nullptr) {
            value->rounded = 1;
            colours(value->boxBg, 5, kValuePanel);
            colours(value->boxFg, 6, kValuePanel);
            colours(value->textBg, 5, kValuePanel);
            colours(value->textFg, 6, GUI_COLOUR_PANEL);
            // Set after the fills above, which would otherwise overwrite entry 2.
            value->boxFg[2] = value->textBg[2] = GUI_COLOUR_AMBER;
            value->textFg[2] = GUI_COLOUR_LIGHT;
        }
        p.labels[i] = label;
        p.values[i] = value;
    }
    // One mark per row of the page, not per visible row; rows must not exceed GUI_DANTE_ROWS, the
    // size of marks.
    for (int k = 0; k < rows; ++k) {
        GuiObject *mark = GUI_addBar(s, GUI_LAYER_EXTRA, 389, uint16_t(70 + 17 * k), 6, 17, kScrollMark);
        if (mark != nullptr)
            mark->boxFg[2] = GUI_COLOUR_AMBER;
        p.marks[k] = mark;
    }
}

// Calls fill only when the window moves, so the first fill is up to the page. fill should go
// through showRows, which records first; otherwise every later move would refill.
GuiObject *rowCursor(GuiScreenRec *s, RowPage &p, uint8_t cursor, void (*fill)(int first)) {
    GuiObjList &values = s->gfx.lists[GUI_LAYER_VALUES];
    GuiObjList &marks = s->gfx.lists[GUI_LAYER_EXTRA];
    if (cursor >= p.rows) {
        GRAPHICS_setSelected(&values, nullptr);
        GRAPHICS_setSelected(&marks, nullptr);
        // Only the no-selection cursor scrolls back to the top; on an arrow the rows stay where
        // they are.
        if (cursor == p.noSelection && p.first != 0)
            fill(0);
        return p.arrows.at(cursor);
    }
    const int first = GUI_firstVisibleRow(cursor);
    if (first != p.first)
        fill(first);
    // Values and labels go by visible slot, marks by row: with first = 2, cursor 6 uses slot 4 but
    // mark 6.
    const int visible = cursor - first;
    GRAPHICS_setSelected(&values, p.values[visible]);
    GRAPHICS_setSelected(&marks, p.marks[cursor]);
    return p.labels[visible];
}

void showRows(RowPage &p, int first, gui_row_t (*row)(int)) {
    p.first = first;
    for (int i = 0; i < GUI_VISIBLE_ROWS; ++i) {
        // row is asked for every visible slot, so it must accept indices up to first +
        // GUI_VISIBLE_ROWS - 1. Its texts are stored as pointers and must stay valid while shown.
        const gui_row_t r = row(first + i);
        if (p.labels[i] != nullptr) {
            p.labels[i]->text = r.label;
            GRAPHICS_invalidate(p.labels[i]);
        }
        if (p.values[i] != nullptr) {
            p.values[i]->text = r.value;
            GRAPHICS_invalidate(p.values[i]);
        }
    }
}

} // namespace guidev
