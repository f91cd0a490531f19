// The common style and the builders of the parts every page shares.
#include "gui/style.hpp"

#include "front/fonts.hpp"
#include "gui/pictures.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

const uint16_t GUI_styleTextBg[5] = {GUI_COLOUR_PANEL, GUI_COLOUR_LIGHT, GUI_COLOUR_AMBER, GUI_COLOUR_RED,
                                     GUI_COLOUR_PANEL};
const uint16_t GUI_styleTextFg[6] = {GUI_COLOUR_LIGHT, GUI_COLOUR_AMBER, GUI_COLOUR_LIGHT,
                                     GUI_COLOUR_LIGHT, GUI_COLOUR_PANEL, GUI_COLOUR_LIGHT};
const uint16_t GUI_styleBoxBg[5] = {GUI_COLOUR_BACKGROUND, GUI_COLOUR_BACKGROUND, GUI_COLOUR_BACKGROUND,
                                    GUI_COLOUR_BACKGROUND, GUI_COLOUR_LIGHT};
const uint16_t GUI_styleBoxFg[6] = {GUI_COLOUR_PANEL, GUI_COLOUR_LIGHT, GUI_COLOUR_AMBER,
                                    GUI_COLOUR_RED,   GUI_COLOUR_PANEL, GUI_COLOUR_PANEL};

const GuiTitleLayout GUI_titleNormal = {55, 20, 49};
const GuiTitleLayout GUI_titleGpio = {45, 15, 39};

namespace {

// Left edges 26 apart; with dots 6 wide that leaves gaps of 20.
constexpr uint16_t kDotX[4] = {160, 186, 212, 238};

// Records a rectangle that GUI_paintBackground leaves out. Once the array is full, further ones
// are dropped: the background is then filled there as well, and the object is drawn over it
// afterwards.
void rememberPanel(GuiScreenRec *s, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (s->panelCount < sizeof s->panels / sizeof s->panels[0])
        s->panels[s->panelCount++] = {x, y, w, h};
}

void fillAll(uint16_t *colours, int n, uint16_t value) {
    std::fill_n(colours, n, value);
}

} // namespace

// The copy length is that of the destination arrays, so the tables above must be at least as long
// as those. GUI_buildScreens calls this before the page's builder.
void GUI_applyStyle(GuiScreenRec *s) {
    std::memcpy(s->gfx.textBg, GUI_styleTextBg, sizeof s->gfx.textBg);
    std::memcpy(s->gfx.textFg, GUI_styleTextFg, sizeof s->gfx.textFg);
    std::memcpy(s->gfx.boxBg, GUI_styleBoxBg, sizeof s->gfx.boxBg);
    std::memcpy(s->gfx.boxFg, GUI_styleBoxFg, sizeof s->gfx.boxFg);
}

// Returns null if no object could be added, and then no panel is remembered either. The same holds
// for the panel and button builders below.
GuiObject *GUI_addTitle(GuiScreenRec *s, const char *text, const TFTLCD_Font *font, uint16_t height) {
    GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_PANELS, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = 5;
    o->y = 6;
    o->width = 390;
    o->height = height;
    o->rounded = 1;
    // Every entry gets the title colour, so the bar looks the same whatever state index is used.
    fillAll(o->boxFg, 6, GUI_COLOUR_TITLE);
    fillAll(o->textBg, 5, GUI_COLOUR_TITLE);
    o->text = text;
    o->font = font;
    o->hAlign = GUI_ALIGN_CENTRE;
    o->vAlign = GUI_VALIGN_CENTRE;
    rememberPanel(s, 5, 6, 390, height);
    return o;
}

GuiObject *GUI_addPanel(GuiScreenRec *s, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_PANELS, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->width = w;
    o->height = h;
    o->rounded = 1;
    // The panel draws its own area, so the background painter need not fill it first.
    rememberPanel(s, x, y, w, h);
    return o;
}

GuiObject *GUI_addButton(GuiScreenRec *s, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char *text,
                         const TFTLCD_Font *font) {
    // Buttons go into the layer in which the pass sets the selection, so a page's cursorObject can
    // return them.
    GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_SELECT, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->width = w;
    o->height = h;
    o->rounded = 1;
    o->text = text;
    o->font = font;
    o->hAlign = GUI_ALIGN_CENTRE;
    o->vAlign = GUI_VALIGN_CENTRE;
    rememberPanel(s, x, y, w, h);
    return o;
}

// Not remembered as a panel: the background is filled beneath a bar unless a panel covers that
// spot.
GuiObject *GUI_addBar(GuiScreenRec *s, int layer, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t colour) {
    GuiObject *o = GRAPHICS_addObject(&s->gfx, layer, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->width = w;
    o->height = h;
    fillAll(o->boxFg, 6, colour);
    return o;
}

GuiObject *GUI_addLabel(GuiScreenRec *s, int layer, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char *text,
                        const TFTLCD_Font *font, uint8_t hAlign) {
    GuiObject *o = GRAPHICS_addObject(&s->gfx, layer, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->width = w;
    o->height = h;
    o->text = text;
    o->font = font;
    o->hAlign = hAlign;
    o->vAlign = GUI_VALIGN_CENTRE;
    o->textState = GUI_TEXT_FILL;
    return o;
}

// Width and height are not set here, and the area is not remembered as a panel.
GuiObject *GUI_addPicture(GuiScreenRec *s, int layer, uint16_t x, uint16_t y, const GuiPicture *picture,
                          const GuiPicture *selected) {
    GuiObject *o = GRAPHICS_addObject(&s->gfx, layer, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->picture = picture;
    o->pictureSelected = selected;
    return o;
}

// Both outputs are optional. If a picture could not be added, its output receives null.
void GUI_addArrows(GuiScreenRec *s, const GuiTitleLayout &layout, GuiObject **left, GuiObject **right) {
    GuiObject *l = GUI_addPicture(s, GUI_LAYER_SELECT, 27, layout.arrowY, GUI_picture("arrow_left"),
                                  GUI_picture("arrow_left_sel"));
    GuiObject *r = GUI_addPicture(s, GUI_LAYER_SELECT, 359, layout.arrowY, GUI_picture("arrow_right"),
                                  GUI_picture("arrow_right_sel"));
    if (left != nullptr)
        *left = l;
    if (right != nullptr)
        *right = r;
}

// Pages count from 1: page 3 marks the dot with index 2, at x 212. A page outside 1 to 4 marks
// none and leaves pageDot as it was. If an object cannot be added, the remaining dots are left
// out.
void GUI_addPageDots(GuiScreenRec *s, const GuiTitleLayout &layout, int page) {
    for (int i = 0; i < 4; ++i) {
        GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_LABELS, nullptr);
        if (o == nullptr)
            return;
        o->x = kDotX[i];
        o->y = layout.dotY;
        o->width = 6;
        o->height = 6;
        // A dot sits on the title bar: corners in the title colour.
        fillAll(o->boxBg, 5, GUI_COLOUR_TITLE);
        o->boxFg[2] = GUI_COLOUR_LIGHT;
        // Only the pointer is kept here; the pass selects the dot on every entry, after resetting
        // all box states.
        if (i + 1 == page)
            s->pageDot = o;
    }
}

// Does nothing without a display. Example: a single title panel at x 5, y 6, 390 wide and 55 high
// gives the edges 0, 6, 61 and the display's bottom. The first and last bands are filled across
// the full width, the middle one only from 0 to 5 and from 395 to the right edge.
void GUI_paintBackground(GuiScreenRec *s) {
    TFTLCD *lcd = s->gfx.lcd;
    if (lcd == nullptr)
        return;
    // Row bands between the panels' top and bottom edges; in each band the
    // spans not covered by a panel are filled.
    std::vector<uint16_t> edges{0, LCD_Y_SIZE};
    for (int i = 0; i < s->panelCount; ++i) {
        edges.push_back(s->panels[i].y);
        edges.push_back(uint16_t(std::min<int>(LCD_Y_SIZE, s->panels[i].y + s->panels[i].h)));
    }
    std::sort(edges.begin(), edges.end());
    // Panels that share an edge would otherwise give bands of zero height.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Held over all bands, so other drawing under this mutex cannot come between the fills.
    pthread_mutex_lock(GRAPHICS_drawMutex());
    for (size_t b = 0; b + 1 < edges.size(); ++b) {
        const uint16_t top = edges[b], bottom = edges[b + 1];
        std::vector<std::pair<uint16_t, uint16_t>> covered;
        for (int i = 0; i < s->panelCount; ++i) {
            const GuiRect &p = s->panels[i];
            // Every panel edge is also a band edge, so a panel covers a band over its full height
            // or not at all, and no partial case is needed.
            if (p.y <= top && p.y + p.h >= bottom)
                covered.emplace_back(p.x, uint16_t(std::min<int>(LCD_X_SIZE, p.x + p.w)));
        }
        // Sorted by left edge, because the sweep below only moves to the right.
        std::sort(covered.begin(), covered.end());
        uint16_t x = 0;
        for (const auto &[from, to] : covered) {
            if (from > x)
                lcdFillRetangle(lcd, x, top, uint16_t(from - x), uint16_t(bottom - top), GUI_COLOUR_BACKGROUND);
            // The maximum handles overlaps: after a panel from 0 to 100, one from 50 to 80 leaves
            // x at 100 instead of moving it back.
            x = std::max(x, to);
        }
        if (x < LCD_X_SIZE)
            lcdFillRetangle(lcd, x, top, uint16_t(LCD_X_SIZE - x), uint16_t(bottom - top), GUI_COLOUR_BACKGROUND);
    }
    pthread_mutex_unlock(GRAPHICS_drawMutex());
}
