#pragma once
// What the pages share: the lists they use, colours, and the pieces every
// page is made of (boxes, texts, title bar, arrows, page dots, panels).
#include "testgui/tgui.hpp"
#include "testgui/tgui_icons.hpp"

#include "front/fonts.hpp"

namespace tgui {

// The lists of a page, drawn in this order.
enum : int { L_BACK = 0, L_DOTS = 1, L_ARROWS = 2, L_ITEMS = 3, L_MARKS = 4, L_TEXT = 5 };

constexpr uint16_t kTitleFill = 0x3166;
constexpr uint16_t kPanelFill = 0x39E8;
constexpr uint16_t kLightFill = 0xB575;
constexpr uint16_t kOrange = 0xDD2A;
constexpr uint16_t kWhite = 0xF79E;
constexpr uint16_t kBlack = 0x0000;

enum : uint8_t { H_LEFT = 0, H_CENTRE = 2, H_RIGHT = 3 };
enum : uint8_t { V_TOP = 0, V_CENTRE = 2, V_BOTTOM = 5 };

// A box of the page: its normal fill (and the paper of its text) is fill.
TguiObject *box(TguiPage *page, int list, TguiObject &o, int x, int y, int w, int h, bool rounded, uint16_t fill);
// Text of an object (font, alignment, offsets).
void text(TguiObject &o, const char *text, const TFTLCD_Font *font, uint8_t hAlign = H_LEFT, uint8_t vAlign = V_CENTRE,
          int offsetX = 0, int offsetY = 0);
// A text on a panel of colour fill: only the text is drawn (the panel under
// it is drawn before it).
TguiObject *label(TguiPage *page, int list, TguiObject &o, int x, int y, int w, int h, uint16_t fill, const char *text,
                  const TFTLCD_Font *font, uint8_t hAlign = H_LEFT);
// The object has no box of its own (its panel is drawn under it).
void textOnly(TguiObject &o);
// The normal look of an object becomes the focus look (near-white on orange).
void focusLook(TguiObject &o);
// An icon object of the picture's size (the focused picture when named).
TguiObject *icon(TguiPage *page, int list, TguiObject &o, int x, int y, const char *picture,
                 const char *focused = nullptr);
// Sets the picture of an icon object and marks it for a redraw.
void setPicture(TguiObject &o, const GuiPicture *picture);

// The parts of a carousel page's head.
struct Head {
    TguiObject title, left, right, dots[4];
};
// Title bar (x 5, y, 390 x height) with its text, arrows at arrowY, count
// dots from dotX in steps of 26 at dotY.
void head(TguiPage *page, Head &h, const char *title, int y, int height, int arrowY, int dotX, int dotY, int count,
          const TFTLCD_Font *font = &TFTLCD_FontArial16);
// Carousel cursor: left, neutral, right. Focuses the arrow of the cursor.
void focusArrows(TguiPage *page, Head &h, uint8_t cursor, uint8_t left, uint8_t right);

// The page's step frame: on enter runs enter(), on shown runs shown() when
// set; always records the cursor.
void step(TguiPage *page, int enterState, int shownState, void (*enter)(), void (*shown)());

} // namespace tgui
