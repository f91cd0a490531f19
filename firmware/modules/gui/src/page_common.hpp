#pragma once
// Builders every page shares: title bar with arrows and page dots, hold
// boxes, and the whole-screen redraw.
#include "gui/gui.hpp"
#include "gui/style.hpp"

#include "front/fonts.hpp"

#include <algorithm>
#include <cstdint>

// The pincode lock the page tables put in front of the device's changes.
const GuiLockHooks &GUI_pincodeLockHooks();

namespace guidev {

struct Arrows {
    GuiObject *left = nullptr, *right = nullptr;
    uint8_t leftCursor = 0, rightCursor = 0;
    GuiObject *at(uint8_t cursor) const {
        if (cursor == leftCursor)
            return left;
        if (cursor == rightCursor)
            return right;
        return nullptr;
    }
};

// Title bar, arrows on both sides of the initial cursor and page dots (dot 0: none).
inline Arrows pageHead(GuiScreenRec *s, const char *title, int dot, bool arrows = true,
                       const GuiTitleLayout &layout = GUI_titleNormal) {
    Arrows a;
    GUI_addTitle(s, title, &TFTLCD_FontArial16, layout.barHeight);
    if (arrows) {
        GUI_addArrows(s, layout, &a.left, &a.right);
        a.leftCursor = uint8_t(s->initialCursor - 1);
        a.rightCursor = uint8_t(s->initialCursor + 1);
    }
    if (dot > 0)
        GUI_addPageDots(s, layout, dot);
    return a;
}

inline void colours(uint16_t *set, int n, uint16_t value) {
    std::fill(set, set + n, value);
}

// A box with centred text in the hold-line style (box 0xB575, selected amber).
inline GuiObject *holdBox(GuiScreenRec *s, int layer, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                          const char *text) {
    GuiObject *o = GUI_addLabel(s, layer, x, y, w, h, text, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    if (o == nullptr)
        return nullptr;
    o->rounded = 1;
    colours(o->boxFg, 6, GUI_COLOUR_SEPARATOR);
    o->boxFg[2] = GUI_COLOUR_AMBER;
    colours(o->textBg, 5, GUI_COLOUR_SEPARATOR);
    o->textBg[2] = GUI_COLOUR_AMBER;
    colours(o->textFg, 6, GUI_COLOUR_PANEL);
    o->textFg[2] = GUI_COLOUR_LIGHT;
    return o;
}

// Redraws a whole screen after something was drawn over it.
inline void redrawScreen(GuiScreenRec *s) {
    pthread_mutex_lock(GUI_screenMutex());
    for (auto &list : s->gfx.lists)
        for (GuiObject *o = list.head; o != nullptr; o = o->next)
            GRAPHICS_invalidate(o);
    GUI_paintBackground(s);
    for (auto &list : s->gfx.lists)
        GRAPHICS_drawList(&list);
    pthread_mutex_unlock(GUI_screenMutex());
}

} // namespace guidev
