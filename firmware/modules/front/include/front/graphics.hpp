#pragma once
// Retained drawable objects of the front panel and the lists they hang in.
//
// Nothing draws by itself: a change sets redraw bits in the object's flags,
// and the object is drawn (and the bits cleared) when it or its list is drawn.
// Every drawing path holds the GUI drawing mutex for one object at a time.
#include "front/lcd.hpp"

#include <cstdint>
#include <pthread.h>

constexpr uint32_t GUI_FLAG_SELECTED = 1u << 2;
constexpr uint32_t GUI_FLAG_ERASE = 1u << 16;
constexpr uint32_t GUI_FLAG_REDRAW_PICTURE = 1u << 20;
constexpr uint32_t GUI_FLAG_REDRAW_ICON = 1u << 21;
constexpr uint32_t GUI_FLAG_REDRAW_BOX = 1u << 22;
constexpr uint32_t GUI_FLAG_REDRAW_TEXT = 1u << 23;
constexpr uint32_t GUI_FLAG_REDRAW_ALL = 0xFFu << 20; // bits 20 to 27

constexpr uint32_t GUI_STATE_NORMAL = 0;
constexpr uint32_t GUI_STATE_HIGHLIGHTED = 2;
constexpr uint32_t GUI_STATE_SELECTED = 4;
constexpr uint32_t GUI_TEXT_FILL = 1u << 8; // textState: fill the text box first

// Rule options. The device's screens leave them 0; the hardware test
// application's panel draws by slightly different rules and sets them on its
// objects (rules) and lists (rules).
// Object: the selected picture or icon is shown while bit 2 of the box state
// is set (not only for the state value 4).
constexpr uint8_t GUI_RULE_SELECTED_BY_BIT = 1u << 0;
// Object: the text box is the object's size less the text offsets, negative
// offsets included (a text above or left of the object widens its box).
constexpr uint8_t GUI_RULE_TEXT_BOX_LESS_OFFSETS = 1u << 1;
// Object: no box of its own (a text or picture on a panel that is drawn
// under it); the box redraw request draws nothing.
constexpr uint8_t GUI_RULE_NO_BOX = 1u << 3;
// List: removing the selection leaves the earlier previous object's redraw
// requests standing.
constexpr uint8_t GUI_RULE_KEEP_PREVIOUS_REDRAW = 1u << 2;

// Picture: u16 width, u16 height, then width x height RGB565 pixels row by row.
struct GuiPicture {
    uint16_t width;
    uint16_t height;
    const uint16_t *pixels;
};

// Icon: u8 width, u8 height, then height rows of ceil(width / 8) bytes, most
// significant bit first; set bits in the box foreground, clear bits in the
// box background colour.
struct GuiIcon {
    uint8_t width;
    uint8_t height;
    const uint8_t *bits;
};

struct GuiObject {
    GuiObject *next;
    uint8_t heap; // allocated by GRAPHICS_newObject; freed when its list is cleared
    uint32_t flags;
    uint16_t x, y, width, height;
    TFTLCD *lcd; // an object without a display is never drawn
    uint16_t boxBg[5];
    uint16_t boxFg[6];
    const GuiPicture *picture;
    const GuiPicture *pictureSelected;
    const GuiIcon *icon;
    const GuiIcon *iconSelected;
    int16_t contentX, contentY;
    uint8_t rounded;
    uint32_t boxState;
    uint16_t textBg[5];
    uint16_t textFg[6];
    const TFTLCD_Font *font;
    int16_t textX, textY;
    int16_t textW, textH;
    uint8_t textWindow;
    const char *text; // not owned
    uint8_t hAlign, vAlign;
    uint32_t textState;
    uint8_t rules; // GUI_RULE_* options of the object, 0 for the device's rules
};

struct GuiObjList {
    GuiObject *selected;
    GuiObject *previous;
    GuiObject *head;
    uint8_t rules = 0; // GUI_RULE_KEEP_PREVIOUS_REDRAW, 0 for the device's rule
};

// Style defaults a screen hands to each object it adds, and its six layers.
struct GuiScreen {
    GuiObjList lists[6];
    TFTLCD *lcd;
    uint16_t boxBg[5];
    uint16_t boxFg[6];
    uint16_t textBg[5];
    uint16_t textFg[6];
};

// The process-wide GUI drawing mutex (default attributes).
pthread_mutex_t *GRAPHICS_drawMutex();

// Colour of state value s: 1, 2, 4, 8, 16 pick entries 0 to 4; any other
// value the first background or the sixth foreground entry.
uint16_t GRAPHICS_backgroundOf(const uint16_t colours[5], uint32_t state);
uint16_t GRAPHICS_foregroundOf(const uint16_t colours[6], uint32_t state);

GuiObject *GRAPHICS_newObject(GuiObject *storage);
GuiObject *GRAPHICS_addObject(GuiScreen *screen, int layer, GuiObject *storage);
GuiObject *GRAPHICS_setFlags(GuiObject *obj, uint32_t bits);
void GRAPHICS_invalidate(GuiObject *obj);
void GRAPHICS_invalidatePart(GuiObject *obj);
void GRAPHICS_setSelected(GuiObjList *list, GuiObject *obj);
void GRAPHICS_drawObject(GuiObject *obj);
void GRAPHICS_drawList(GuiObjList *list);
void GRAPHICS_clearList(GuiObjList *list);
// Draws one object; the caller holds the drawing mutex (released and taken
// again around the text).
void GRAPHICS_renderObject(GuiObject *obj);
