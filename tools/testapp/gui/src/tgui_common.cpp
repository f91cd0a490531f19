/*
 * Builds page objects from a few shared pieces and runs the step that each page goes through.
 * box() and icon() put a caller-owned object on a page's list, and label() and head() are composed
 * from them. Objects are linked and texts are kept by pointer, so both must live as long as the
 * page uses them. Looks are changed after an object is added, because adding it resets its drawing
 * rules.
 */
#include "src/tgui_common.hpp"

namespace tgui {

TguiObject *box(TguiPage *page, int list, TguiObject &o, int x, int y, int w, int h, bool rounded, uint16_t fill) {
    tgui_addObject(page, list, &o);
    o.x = uint16_t(x);
    o.y = uint16_t(y);
    o.width = uint16_t(w);
    o.height = uint16_t(h);
    o.rounded = rounded ? 1 : 0;
    tgui_setColour(&o, TGUI_FILL + 5, fill);
    tgui_setColour(&o, TGUI_PAPER, fill);
    o.flags = GUI_FLAG_REDRAW_ALL;
    return &o;
}

void text(TguiObject &o, const char *t, const TFTLCD_Font *font, uint8_t h, uint8_t v, int offsetX, int offsetY) {
    o.text = t;
    o.font = font;
    o.hAlign = h;
    o.vAlign = v;
    o.textX = int16_t(offsetX);
    o.textY = int16_t(offsetY);
}

TguiObject *label(TguiPage *page, int list, TguiObject &o, int x, int y, int w, int h, uint16_t fill, const char *t,
                  const TFTLCD_Font *font, uint8_t hAlign) {
    box(page, list, o, x, y, w, h, false, fill);
    text(o, t, font, hAlign);
    o.rules |= GUI_RULE_NO_BOX; // the panel under it is drawn first
    return &o;
}

void textOnly(TguiObject &o) {
    o.rules |= GUI_RULE_NO_BOX;
}

// Call it after label(), which sets the rule that is cleared here and the colours that are
// replaced.
void focusLook(TguiObject &o) {
    o.rules &= uint8_t(~GUI_RULE_NO_BOX); // the orange bar is its box
    tgui_setColour(&o, TGUI_FILL + 5, kOrange);
    tgui_setColour(&o, TGUI_PAPER, kOrange);
    tgui_setColour(&o, TGUI_INK + 5, kWhite);
}

// A picture that is not found leaves an object of size 0 x 0, still on the list.
TguiObject *icon(TguiPage *page, int list, TguiObject &o, int x, int y, const char *picture, const char *focused) {
    const GuiPicture *p = tgui_picture(picture);
    tgui_addObject(page, list, &o);
    o.x = uint16_t(x);
    o.y = uint16_t(y);
    o.width = p != nullptr ? p->width : 0;
    o.height = p != nullptr ? p->height : 0;
    o.picture = p;
    o.pictureSelected = focused != nullptr ? tgui_picture(focused) : nullptr;
    o.flags = GUI_FLAG_REDRAW_ALL;
    return &o;
}

// The object keeps the size icon() gave it, so a replacement should have the same dimensions.
void setPicture(TguiObject &o, const GuiPicture *picture) {
    o.picture = picture;
    tgui_markDirty(&o);
}

void head(TguiPage *page, Head &h, const char *title, int y, int height, int arrowY, int dotX, int dotY, int count,
          const TFTLCD_Font *font) {
    box(page, L_BACK, h.title, 5, y, 390, height, true, kTitleFill);
    text(h.title, title, font, H_CENTRE, V_CENTRE);
    icon(page, L_ARROWS, h.left, 27, arrowY, "arrow_left", "arrow_left_sel");
    icon(page, L_ARROWS, h.right, 359, arrowY, "arrow_right", "arrow_right_sel");
    // Head holds four dots, so a larger count is cut. With dotX 170 and count 3 they stand at x
    // 170, 196 and 222.
    for (int k = 0; k < count && k < 4; ++k) {
        box(page, L_DOTS, h.dots[k], dotX + 26 * k, dotY, 6, 6, true, kPanelFill);
        // The dots sit on the title bar: their corners take its colour.
        tgui_setColour(&h.dots[k], TGUI_CORNER, kTitleFill);
        tgui_setColour(&h.dots[k], TGUI_CORNER + 2, kTitleFill);
    }
}

void focusArrows(TguiPage *page, Head &h, uint8_t cursor, uint8_t left, uint8_t right) {
    TguiList *arrows = tgui_list(page, L_ARROWS);
    TguiObject *want = cursor == left ? &h.left : cursor == right ? &h.right : nullptr;
    // Focus is set only when it changes; a cursor at neither end wants no arrow and clears the
    // selection.
    if (arrows->selected != want)
        tgui_setFocus(arrows, want);
}

// The state is read once, so an enter() that stores the shown state does not also run shown() in
// the same call. The cursor is recorded last, which lets the dial dispatcher detect the next move.
void step(TguiPage *page, int enterState, int shownState, void (*enter)(), void (*shown)()) {
    const int state = page->state->state.load();
    if (state == enterState)
        enter();
    else if (state == shownState && shown != nullptr)
        shown();
    page->prevCursor = page->cursor;
}

} // namespace tgui
