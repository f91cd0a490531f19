/*
 * Keeps drawable objects in linked lists and turns their redraw bits into pixels on the display.
 * Objects are added to a screen's layer, marked by the flag, invalidate and selection calls, and
 * painted when their list or the object itself is drawn. Painting goes through
 * GRAPHICS_renderObject, which draws box, picture, icon and text in that order and then clears the
 * bits. The display handle's frame, colours and font are shared scratch state, so they are used
 * only with the drawing mutex held; the marking calls take no lock.
 */
#include "front/graphics.hpp"

#include "log/Assert.hpp"
#include "log/Log.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Usable as a condition: a failed check is reported with its text and yields false, and the caller
// decides whether to go on.
#define GFX_CHECK(cond, text) (static_cast<bool>(cond) ? true : (lib_assertFailed((text), __FILE__, __LINE__), false))

namespace {

// Not recursive: a thread that already holds it must call GRAPHICS_renderObject, because
// GRAPHICS_drawObject would lock it a second time.
pthread_mutex_t g_drawMutex = PTHREAD_MUTEX_INITIALIZER;

// Looks at the low byte only and accepts exactly one set bit. 0x104 (text fill plus selected)
// gives 2, while 6 (highlighted plus selected) gives -1 and so the default colours.
int stateIndex(uint32_t state) {
    switch (state & 0xFFu) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return -1;
    }
}

// Fields an object is cleared to, keeping its list link and owner byte.
void clearObject(GuiObject *obj) {
    // The link survives so that erasing an object in mid-list does not cut off those behind it,
    // and the heap byte so that GRAPHICS_clearList still knows whether to free it.
    GuiObject *next = obj->next;
    const uint8_t heap = obj->heap;
    *obj = GuiObject{};
    obj->next = next;
    obj->heap = heap;
}

// A rectangle reduced to what lies on the screen (sizes 0 when nothing does).
struct Area {
    int x, y, w, h;
};
// Cuts each side separately: x -10 with width 50 becomes x 0, width 40, and x 380 with width 50
// becomes width 20. If one axis is wholly off the screen, both sizes come back 0, so testing
// either is enough there.
Area onScreen(int x, int y, int w, int h) {
    Area a{x, y, w, h};
    if (a.x < 0) {
        a.w += a.x;
        a.x = 0;
    }
    if (a.y < 0) {
        a.h += a.y;
        a.y = 0;
    }
    a.w = std::clamp(std::min(a.w, LCD_X_SIZE - a.x), 0, int(LCD_X_SIZE));
    a.h = std::clamp(std::min(a.h, LCD_Y_SIZE - a.y), 0, int(LCD_Y_SIZE));
    if (a.x >= LCD_X_SIZE || a.y >= LCD_Y_SIZE)
        a.w = a.h = 0;
    return a;
}

// The box is filled with the foreground colour of its state; the background colour appears only in
// the corner pixels of a rounded box.
void drawBox(GuiObject *obj) {
    TFTLCD *lcd = obj->lcd;
    const uint16_t fill = GRAPHICS_foregroundOf(obj->boxFg, obj->boxState);
    const uint16_t corner = GRAPHICS_backgroundOf(obj->boxBg, obj->boxState);
    if (!obj->rounded) {
        lcdFillRetangle(lcd, obj->x, obj->y, obj->width, obj->height, fill);
        return;
    }
    // These checks only report. The clipping below is what keeps the drawing inside the frame,
    // whose 400 x 240 pixels are the most that w * h can reach.
    GFX_CHECK(obj->x < LCD_X_SIZE, "x_start < LCD_X_SIZE");
    GFX_CHECK(obj->y < LCD_Y_SIZE, "y_start < LCD_Y_SIZE");
    GFX_CHECK(obj->x + obj->width <= LCD_X_SIZE, "x_start + x_size <= LCD_X_SIZE");
    GFX_CHECK(obj->y + obj->height <= LCD_Y_SIZE, "y_start + y_size <= LCD_Y_SIZE");
    const Area a = onScreen(obj->x, obj->y, obj->width, obj->height);
    if (a.w == 0 || a.h == 0)
        return;
    const int w = a.w, h = a.h;
    uint16_t *px = lcd->frame;
    std::fill_n(px, w * h, fill);
    // Three pixels per corner. For a 20 x 10 box the top right ones are (18,0), (19,0) and (19,1).
    // The bounds test below matters for tiny boxes: with w 1, w - 2 is -1 and would write before
    // the row.
    const int corners[12][2] = {{0, 0},     {1, 0},     {0, 1},     {w - 2, 0},     {w - 1, 0},     {w - 1, 1},
                                {0, h - 1}, {1, h - 1}, {0, h - 2}, {w - 2, h - 1}, {w - 1, h - 1}, {w - 1, h - 2}};
    for (const auto &c : corners)
        if (c[0] >= 0 && c[0] < w && c[1] >= 0 && c[1] < h)
            px[c[1] * w + c[0]] = corner;
    lcdSetXY(lcd, uint16_t(a.x), uint16_t(a.y), uint16_t(w), uint16_t(h));
    lcdWritePixels(lcd, px, uint32_t(w * h));
}

// The on-screen part of an object's picture or icon of w x h at its content
// offset; false (nothing to draw) when its corner is off the screen or
// nothing of it is on it.
bool contentArea(const GuiObject *obj, int w, int h, Area &a) {
    // A negative corner is refused, not clipped. The callers therefore can read the pixels from
    // the first row and column, and only the right and bottom edges are ever cut.
    const int x = obj->x + obj->contentX, y = obj->y + obj->contentY;
    const bool xOk = GFX_CHECK(x >= 0 && x < LCD_X_SIZE, "x_start < LCD_X_SIZE");
    const bool yOk = GFX_CHECK(y >= 0 && y < LCD_Y_SIZE, "y_start < LCD_Y_SIZE");
    if (!xOk || !yOk)
        return false;
    a = onScreen(x, y, w, h);
    return a.w != 0 && a.h != 0;
}

// The selected form of an object's picture or icon when it is selected and has one.
template <typename T> const T *shownForm(const GuiObject *obj, const T *normal, const T *selected) {
    // The two rules differ for combined states: with box state 6 the bit rule shows the selected
    // form, the default rule the normal one.
    const bool shown = (obj->rules & GUI_RULE_SELECTED_BY_BIT) ? (obj->boxState & GUI_STATE_SELECTED) != 0
                                                               : (obj->boxState & 0xFFu) == GUI_STATE_SELECTED;
    return shown && selected ? selected : normal;
}

void drawPicture(GuiObject *obj) {
    const GuiPicture *picture = shownForm(obj, obj->picture, obj->pictureSelected);
    Area a{};
    if (picture == nullptr || picture->pixels == nullptr || !contentArea(obj, picture->width, picture->height, a))
        return;
    lcdSetXY(obj->lcd, uint16_t(a.x), uint16_t(a.y), uint16_t(a.w), uint16_t(a.h));
    // At full width the rows lie back to back, so the pixels go out straight from the picture, and
    // a cut at the bottom merely shortens the count.
    if (a.w == picture->width) {
        lcdWritePixels(obj->lcd, picture->pixels, uint32_t(a.w * a.h));
        return;
    }
    // Only the part on the screen goes out, row by row through the staging area.
    uint16_t *px = obj->lcd->frame;
    // The source advances by the full picture width, the target by the visible one: a picture 100
    // wide at x 350 copies 50 pixels of each row and skips the other 50.
    for (int row = 0; row < a.h; ++row)
        std::memcpy(px + row * a.w, picture->pixels + row * picture->width, size_t(a.w) * 2);
    lcdWritePixels(obj->lcd, px, uint32_t(a.w * a.h));
}

void drawIcon(GuiObject *obj) {
    const GuiIcon *icon = shownForm(obj, obj->icon, obj->iconSelected);
    Area a{};
    if (icon == nullptr || icon->bits == nullptr || !contentArea(obj, icon->width, icon->height, a))
        return;
    const uint16_t set = GRAPHICS_foregroundOf(obj->boxFg, obj->boxState);
    const uint16_t clear = GRAPHICS_backgroundOf(obj->boxBg, obj->boxState);
    // Taken from the full icon width, even when columns are cut off: 12 pixels need 2 bytes per
    // row. Column 9 is then byte 1, mask 0x40.
    const int stride = (icon->width + 7) / 8;
    uint16_t *px = obj->lcd->frame;
    for (int row = 0; row < a.h; ++row)
        for (int col = 0; col < a.w; ++col)
            *px++ = (icon->bits[row * stride + col / 8] & (0x80 >> (col % 8))) ? set : clear;
    // px now points past the last pixel, so the transfer starts from the frame itself.
    lcdSetXY(obj->lcd, uint16_t(a.x), uint16_t(a.y), uint16_t(a.w), uint16_t(a.h));
    lcdWritePixels(obj->lcd, obj->lcd->frame, uint32_t(a.w * a.h));
}

// Entered and left with the mutex held, but released twice in between. The handle's colours, font
// and alignment are therefore set only after the first relock, as another thread may have changed
// them. The object must stay allocated across both gaps.
void drawText(GuiObject *obj) {
    // Other threads may draw in between.
    pthread_mutex_unlock(&g_drawMutex);
    pthread_mutex_lock(&g_drawMutex);
    TFTLCD *lcd = obj->lcd;
    lcd->fgColor = GRAPHICS_foregroundOf(obj->textFg, obj->textState);
    lcd->bgColor = GRAPHICS_backgroundOf(obj->textBg, obj->textState);
    lcd->pFont = obj->font;
    // Unknown alignments fall back to 0, which is left and top.
    lcd->hAlign = obj->hAlign > 3 ? 0 : obj->hAlign;
    lcd->vAlign = (obj->vAlign == 0 || obj->vAlign == 2 || obj->vAlign == 4 || obj->vAlign == 5) ? obj->vAlign : 0;

    // textW and textH are added to the object's size and are not sizes themselves. If the box
    // would pass the object's right edge, it ends there instead: width 100 with textX 10 and textW
    // 0 gives 90, while textW -20 gives 80. The height follows the same rule.
    const int left = obj->x + obj->textX;
    int top = obj->y + obj->textY;
    int width = obj->width + obj->textW;
    if (left + obj->width + obj->textW > obj->x + obj->width)
        width = obj->width - obj->textX;
    int height = obj->height + obj->textH;
    if (top + obj->height + obj->textH > obj->y + obj->height)
        height = obj->height - obj->textY;
    // Replaces both sizes. With textX -10, textW 0 and width 100 the default rule keeps 100, this
    // one gives 110.
    if (obj->rules & GUI_RULE_TEXT_BOX_LESS_OFFSETS) {
        width = obj->width - obj->textX;
        height = obj->height - obj->textY;
    }
    // The changed corner pixels lie in the outer two rows at top and bottom. Leaving those rows
    // out keeps a text fill with no vertical offset from painting over them.
    if (obj->rounded) {
        top += 2;
        height -= 4;
    }
    const Area box = onScreen(left, top, width, height);
    lcd->windowOn = obj->textWindow;
    // TFTLCD_PrintString relies on its caller for clipping, so it gets the reduced box and is
    // skipped when nothing is visible.
    if (box.w > 0 && box.h > 0) {
        if (obj->textState & GUI_TEXT_FILL)
            lcdFillRetangle(lcd, uint16_t(box.x), uint16_t(box.y), uint16_t(box.w), uint16_t(box.h), lcd->bgColor);
        TFTLCD_PrintString(lcd, uint16_t(box.x), uint16_t(box.y), uint16_t(box.w), uint16_t(box.h), obj->text);
    }
    // Reset before the mutex is released, so that the window setting does not carry over to the
    // next user of the handle.
    lcd->windowOn = 0;
    pthread_mutex_unlock(&g_drawMutex);
    pthread_mutex_lock(&g_drawMutex);
}

} // namespace

pthread_mutex_t *GRAPHICS_drawMutex() {
    return &g_drawMutex;
}

uint16_t GRAPHICS_backgroundOf(const uint16_t colours[5], uint32_t state) {
    const int i = stateIndex(state);
    return colours[i < 0 ? 0 : i];
}

uint16_t GRAPHICS_foregroundOf(const uint16_t colours[6], uint32_t state) {
    const int i = stateIndex(state);
    return colours[i < 0 ? 5 : i];
}

// Given storage stays the caller's. Its heap byte survives the clearing, so new storage must come
// zero-filled, or GRAPHICS_clearList would try to free it.
GuiObject *GRAPHICS_newObject(GuiObject *storage) {
    if (storage != nullptr) {
        clearObject(storage);
        return storage;
    }
    auto *obj = static_cast<GuiObject *>(std::calloc(1, sizeof(GuiObject)));
    if (obj == nullptr) {
        log_error(" allocating object");
        return nullptr;
    }
    obj->heap = 1;
    return obj;
}

// Appends at the tail, so later objects are drawn over earlier ones. The colours are copied, and
// changing the screen's defaults afterwards does not reach the object. It starts with no redraw
// bits and appears only once it is marked.
GuiObject *GRAPHICS_addObject(GuiScreen *screen, int layer, GuiObject *storage) {
    if (!GFX_CHECK(screen != nullptr, "pScreen != NULL") || !GFX_CHECK(layer >= 0 && layer < 6, "layer < 6"))
        return nullptr;
    GuiObject *obj = GRAPHICS_newObject(storage);
    if (obj == nullptr)
        return nullptr;
    obj->next = nullptr;
    GuiObject **tail = &screen->lists[layer].head;
    // Stopping at obj itself matters when storage is added again: walking on would end at its own
    // link and make it point to itself.
    while (*tail != nullptr && *tail != obj)
        tail = &(*tail)->next;
    *tail = obj;
    obj->lcd = screen->lcd;
    std::memcpy(obj->boxBg, screen->boxBg, sizeof obj->boxBg);
    std::memcpy(obj->boxFg, screen->boxFg, sizeof obj->boxFg);
    std::memcpy(obj->textBg, screen->textBg, sizeof obj->textBg);
    std::memcpy(obj->textFg, screen->textFg, sizeof obj->textFg);
    return obj;
}

// Only adds bits. The low byte also goes into both states, so GUI_FLAG_SELECTED (4) changes the
// colours as well, while redraw bits reach flags alone. GUI_TEXT_FILL is bit 8 and has to be set
// in textState directly.
GuiObject *GRAPHICS_setFlags(GuiObject *obj, uint32_t bits) {
    if (obj == nullptr)
        return nullptr;
    obj->flags |= bits;
    obj->boxState |= bits & 0xFFu;
    obj->textState |= bits & 0xFFu;
    return obj;
}

void GRAPHICS_invalidate(GuiObject *obj) {
    if (obj != nullptr)
        obj->flags |= GUI_FLAG_REDRAW_ALL;
}

// Repaints the box alone; picture, icon and text need their own bits to be drawn over it again.
void GRAPHICS_invalidatePart(GuiObject *obj) {
    if (obj != nullptr)
        obj->flags |= GUI_FLAG_REDRAW_BOX;
}

// The old selection moves to previous, and both objects are marked so that GRAPHICS_drawList shows
// the change. The old one is deselected before the new one is selected, so choosing the same
// object again leaves it selected.
void GRAPHICS_setSelected(GuiObjList *list, GuiObject *obj) {
    if (!GFX_CHECK(list != nullptr, "pObjList != NULL"))
        return;
    GuiObject *old = list->selected;
    // Done before the old selection is marked: if previous and selected are the same object, its
    // new redraw request survives.
    if (obj == nullptr && list->previous != nullptr && !(list->rules & GUI_RULE_KEEP_PREVIOUS_REDRAW))
        list->previous->flags &= ~GUI_FLAG_REDRAW_ALL;
    list->previous = old;
    list->selected = obj;
    if (old != nullptr) {
        old->flags &= ~GUI_FLAG_SELECTED;
        old->boxState &= ~GUI_STATE_SELECTED;
        old->textState &= ~GUI_STATE_SELECTED;
        old->flags |= GUI_FLAG_REDRAW_ALL;
    }
    if (obj != nullptr) {
        obj->flags |= GUI_FLAG_SELECTED | GUI_FLAG_REDRAW_ALL;
        obj->boxState |= GUI_STATE_SELECTED;
        obj->textState |= GUI_STATE_SELECTED;
    }
}

void GRAPHICS_renderObject(GuiObject *obj) {
    if (obj == nullptr || obj->lcd == nullptr)
        return;
    // Erasing sends no pixels. It empties the record, display pointer included, so the object is
    // skipped from then on until it is set up again.
    if (obj->flags & GUI_FLAG_ERASE) {
        clearObject(obj);
        return;
    }
    // The box fills the whole rectangle and must come first, or it would cover the contents.
    if (obj->flags & GUI_FLAG_REDRAW_ALL) {
        if ((obj->flags & GUI_FLAG_REDRAW_BOX) && obj->width != 0 && obj->height != 0 &&
            !(obj->rules & GUI_RULE_NO_BOX))
            drawBox(obj);
        if (obj->flags & GUI_FLAG_REDRAW_PICTURE)
            drawPicture(obj);
        if (obj->flags & GUI_FLAG_REDRAW_ICON)
            drawIcon(obj);
        if ((obj->flags & GUI_FLAG_REDRAW_TEXT) && obj->text != nullptr)
            drawText(obj);
    }
    // Bits are cleared even where there was nothing to draw, such as a text request with a null
    // text.
    obj->flags &= ~(GUI_FLAG_ERASE | GUI_FLAG_REDRAW_ALL);
}

// Locks for one object only, so other threads can draw between the objects of a list. Null is
// accepted because GRAPHICS_drawList passes previous and selected unchecked.
void GRAPHICS_drawObject(GuiObject *obj) {
    if (obj == nullptr || obj->lcd == nullptr)
        return;
    pthread_mutex_lock(&g_drawMutex);
    GRAPHICS_renderObject(obj);
    pthread_mutex_unlock(&g_drawMutex);
}

// Previous and selected come last, so the selected object ends up on top of overlapping
// neighbours. If both are the same object, the second call finds no redraw bits left.
void GRAPHICS_drawList(GuiObjList *list) {
    if (!GFX_CHECK(list != nullptr, "pObjList != NULL"))
        return;
    for (GuiObject *obj = list->head; obj != nullptr; obj = obj->next)
        if (obj != list->selected && obj != list->previous)
            GRAPHICS_drawObject(obj);
    GRAPHICS_drawObject(list->previous);
    GRAPHICS_drawObject(list->selected);
}

// Frees the objects allocated here, so pointers to them end with this call. Caller-owned ones only
// lose their link and keep their contents. The display is left as it is.
void GRAPHICS_clearList(GuiObjList *list) {
    if (!GFX_CHECK(list != nullptr, "pObjList != NULL"))
        return;
    GuiObject *obj = list->head;
    while (obj != nullptr) {
        // Read before the object is freed or unlinked, as its link is gone afterwards.
        GuiObject *next = obj->next;
        pthread_mutex_lock(&g_drawMutex);
        if (obj->heap)
            std::free(obj);
        else
            obj->next = nullptr;
        pthread_mutex_unlock(&g_drawMutex);
        obj = next;
    }
    list->head = nullptr;
    list->selected = nullptr;
    list->previous = nullptr;
}
