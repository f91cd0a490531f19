// The panel's drawing operations: thin adapters over the front panel's
// renderer. A page's twenty style colours map into the renderer's arrays
// (the state-8 slot of the corners and papers takes corner 1 and paper 1),
// and every object and list of the panel draws by the panel's rules.
#include "testgui/tgui.hpp"

#include <algorithm>

const uint16_t TGUI_defaultStyle[20] = {
    0x39E8, 0xF79E, 0xDD2A, 0x39E8,                 // paper 1, 2, 4, 16
    0xF79E, 0xDD2A, 0xF79E, 0xB0E4, 0x39E8, 0xF79E, // ink 1, 2, 4, 8, 16, other
    0x0000, 0x0000, 0x0000, 0xF79E,                 // corner 1, 2, 4, 16
    0x39E8, 0xF79E, 0xDD2A, 0xB0E4, 0x39E8, 0x39E8, // fill 1, 2, 4, 8, 16, other
};

namespace {

constexpr uint8_t kObjectRules = GUI_RULE_SELECTED_BY_BIT | GUI_RULE_TEXT_BOX_LESS_OFFSETS;

// Where a style slot lands in an object's (or a screen's) colour arrays.
void mapSlot(uint16_t textBg[5], uint16_t textFg[6], uint16_t boxBg[5], uint16_t boxFg[6], int slot, uint16_t colour) {
    static constexpr int kFour[4] = {0, 1, 2, 4}; // states 1, 2, 4, 16
    if (slot < TGUI_INK) {
        textBg[kFour[slot]] = colour;
        if (slot == 0)
            textBg[3] = colour; // state 8 takes paper 1
    } else if (slot < TGUI_CORNER) {
        textFg[slot - TGUI_INK] = colour;
    } else if (slot < TGUI_FILL) {
        boxBg[kFour[slot - TGUI_CORNER]] = colour;
        if (slot == TGUI_CORNER)
            boxBg[3] = colour; // state 8 takes corner 1
    } else if (slot < 20) {
        boxFg[slot - TGUI_FILL] = colour;
    }
}

void fill(TFTLCD *lcd, int x, int y, int w, int h, uint16_t colour) {
    x = std::clamp(x, 0, int(LCD_X_SIZE));
    y = std::clamp(y, 0, int(LCD_Y_SIZE));
    w = std::clamp(w, 0, int(LCD_X_SIZE) - x);
    h = std::clamp(h, 0, int(LCD_Y_SIZE) - y);
    if (w == 0 || h == 0)
        return;
    pthread_mutex_lock(GRAPHICS_drawMutex());
    lcdFillRetangle(lcd, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), colour);
    pthread_mutex_unlock(GRAPHICS_drawMutex());
}

} // namespace

TguiList *tgui_list(TguiPage *page, int list) {
    if (page == nullptr || list < 0 || list >= 6)
        return nullptr;
    return &page->screen.lists[list];
}

TguiObject *tgui_addObject(TguiPage *page, int list, TguiObject *object) {
    if (page == nullptr)
        return nullptr;
    GuiScreen &screen = page->screen;
    screen.lcd = page->lcd;
    for (int slot = 0; slot < 20; ++slot)
        mapSlot(screen.textBg, screen.textFg, screen.boxBg, screen.boxFg, slot, page->style[slot]);
    screen.lists[list].rules = GUI_RULE_KEEP_PREVIOUS_REDRAW;
    TguiObject *obj = GRAPHICS_addObject(&screen, list, object);
    if (obj != nullptr)
        obj->rules = kObjectRules;
    return obj;
}

void tgui_setColour(TguiObject *object, int slot, uint16_t colour) {
    if (object != nullptr)
        mapSlot(object->textBg, object->textFg, object->boxBg, object->boxFg, slot, colour);
}

void tgui_clearList(TguiList *list) {
    GRAPHICS_clearList(list);
}

void tgui_drawObject(TguiObject *object) {
    GRAPHICS_drawObject(object);
}

void tgui_drawPage(TguiList *list) {
    if (list != nullptr)
        GRAPHICS_drawList(list);
}

void tgui_drawAll(TguiPage *page) {
    for (auto &list : page->screen.lists)
        tgui_drawPage(&list);
}

void tgui_setFocus(TguiList *list, TguiObject *object) {
    if (list == nullptr)
        return;
    list->rules |= GUI_RULE_KEEP_PREVIOUS_REDRAW;
    GRAPHICS_setSelected(list, object);
}

void tgui_markDirty(TguiObject *object) {
    GRAPHICS_invalidate(object);
}

void tgui_resetObject(TguiObject *object) {
    if (object == nullptr)
        return;
    object->flags = GUI_FLAG_REDRAW_ALL;
    object->boxState = 0;
    object->textState &= GUI_TEXT_FILL;
}

void tgui_resetPage(TguiPage *page) {
    for (auto &list : page->screen.lists) {
        list.selected = list.previous = nullptr;
        for (TguiObject *o = list.head; o != nullptr; o = o->next)
            tgui_resetObject(o);
    }
}

void tgui_clearAround(TguiPage *page, std::initializer_list<const TguiObject *> stack) {
    if (page == nullptr || stack.size() < 2)
        return;
    TFTLCD *lcd = page->lcd;
    const uint16_t bg = page->style[TGUI_CORNER];
    const TguiObject *title = *stack.begin();
    const int tx = title->x, tr = title->x + title->width;
    fill(lcd, 0, 0, LCD_X_SIZE, title->y, bg);         // above the title bar
    fill(lcd, 0, 0, tx, LCD_Y_SIZE, bg);               // left of it
    fill(lcd, tr, 0, LCD_X_SIZE - tr, LCD_Y_SIZE, bg); // right of it
    const TguiObject *above = nullptr;
    for (const TguiObject *o : stack) {
        if (above != nullptr) // between two stacked boxes
            fill(lcd, tx, above->y + above->height, title->width, o->y - (above->y + above->height), bg);
        above = o;
    }
    const int bottom = above->y + above->height;
    fill(lcd, 0, bottom, LCD_X_SIZE, LCD_Y_SIZE - bottom, bg); // below the last panel
}
