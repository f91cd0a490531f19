#pragma once
// The panel's common style and layout as data, and the builders every page
// uses for its title bar, arrows, page dots, panels and labels.
#include "front/graphics.hpp"
#include "gui/gui.hpp"

#include <cstdint>

// Colour sets (state 1, 2, 4 selected, 8, 16; foregrounds: "other states" last).
extern const uint16_t GUI_styleTextBg[5];
extern const uint16_t GUI_styleTextFg[6];
extern const uint16_t GUI_styleBoxBg[5];
extern const uint16_t GUI_styleBoxFg[6];

constexpr uint16_t GUI_COLOUR_TITLE = 0x3166;
constexpr uint16_t GUI_COLOUR_PANEL = 0x39E8;
constexpr uint16_t GUI_COLOUR_LIGHT = 0xF79E;
constexpr uint16_t GUI_COLOUR_AMBER = 0xDD2A;
constexpr uint16_t GUI_COLOUR_SEPARATOR = 0xB575;
constexpr uint16_t GUI_COLOUR_BACKGROUND = 0x0000;
constexpr uint16_t GUI_COLOUR_RED = 0xB0E4;         // state 8, the pincode's error
constexpr uint16_t GUI_COLOUR_SCROLL_MARK = 0x7BEF; // the row pages' scroll marks

// Where a page's arrows and dots sit (the GPIO page has a lower title bar).
struct GuiTitleLayout {
    uint16_t barHeight; // 55, GPIO 45
    uint16_t arrowY;    // 20, GPIO 15
    uint16_t dotY;      // 49, GPIO 39
};
extern const GuiTitleLayout GUI_titleNormal;
extern const GuiTitleLayout GUI_titleGpio;

// Text alignment values of the graphics objects.
enum : uint8_t { GUI_ALIGN_LEFT = 1, GUI_ALIGN_CENTRE = 2, GUI_ALIGN_RIGHT = 3 };
enum : uint8_t { GUI_VALIGN_TOP = 0, GUI_VALIGN_CENTRE = 2 };

// Copies the common style into the screen record (before objects are added).
void GUI_applyStyle(GuiScreenRec *screen);

// Title bar (5, 6, 390, height) in the title colour with the text centred in
// font; remembered as a panel of the screen.
GuiObject *GUI_addTitle(GuiScreenRec *screen, const char *text, const TFTLCD_Font *font, uint16_t height);
// A dark-grey panel box, remembered for the background painter.
GuiObject *GUI_addPanel(GuiScreenRec *screen, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// A rounded box with centred text in the select layer (menu entries),
// remembered as a panel.
GuiObject *GUI_addButton(GuiScreenRec *screen, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char *text,
                         const TFTLCD_Font *font);
// A plain (not rounded) bar in one colour, e.g. a separator line.
GuiObject *GUI_addBar(GuiScreenRec *screen, int layer, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t colour);
// A text label on the panel colour.
GuiObject *GUI_addLabel(GuiScreenRec *screen, int layer, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                        const char *text, const TFTLCD_Font *font, uint8_t hAlign);
// A picture object (normal and selected forms) at (x, y).
GuiObject *GUI_addPicture(GuiScreenRec *screen, int layer, uint16_t x, uint16_t y, const GuiPicture *picture,
                          const GuiPicture *selected);
// Left and right page arrows in the select layer.
void GUI_addArrows(GuiScreenRec *screen, const GuiTitleLayout &layout, GuiObject **left, GuiObject **right);
// Four page dots; the dot of page (1..4) becomes the screen's page dot.
void GUI_addPageDots(GuiScreenRec *screen, const GuiTitleLayout &layout, int page);

// Paints everything of the screen not covered by its title bar and panels
// in the background colour (under the drawing mutex).
void GUI_paintBackground(GuiScreenRec *screen);
