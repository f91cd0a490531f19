/*
 * Builds a fixed scene from objects in static storage and hands it to the graphics module. Each
 * object is appended to one list by add(), then given its colours, text and extras. Once the list
 * is complete, every object gets the display and is invalidated, one is marked selected, and the
 * whole list is drawn.
 */
#include "TestCard.hpp"

#include "front/fonts.hpp"

#include <array>
#include <cstring>

namespace {

constexpr uint16_t kBlack = 0x0000, kWhite = 0xFFFF, kLightGrey = 0xF79E, kMediumGrey = 0xB575, kDarkGrey = 0x39E8,
                   kVeryDarkGrey = 0x3166, kAmber = 0xDD2A;

// 32 x 24 picture: a red-to-blue ramp over a green one.
std::array<uint16_t, 32 * 24> makeRamp() {
    // Red falls from 31 to 0 and blue rises from 0 to 31 across a row, while green climbs from 0
    // to 63 down the rows. The top left pixel is 0xF800, the bottom right one 0x07FF.
    std::array<uint16_t, 32 * 24> pixels{};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint16_t r = static_cast<uint16_t>(31 - x), g = static_cast<uint16_t>(y * 63 / 23),
                           b = static_cast<uint16_t>(x);
            pixels[y * 32 + x] = static_cast<uint16_t>(r << 11 | g << 5 | b);
        }
    return pixels;
}
const std::array<uint16_t, 32 * 24> kRampPixels = makeRamp();
// Holds just a pointer, so the pixel array has static storage as well.
const GuiPicture kRamp{32, 24, kRampPixels.data()};

// 16 x 16 icon: a speaker.
const uint8_t kSpeakerBits[] = {0x00, 0x00, 0x00, 0xC0, 0x01, 0xC0, 0x03, 0xC4, 0x07, 0xC2, 0x7F,
                                0xC9, 0x7F, 0xC5, 0x7F, 0xC5, 0x7F, 0xC5, 0x7F, 0xC5, 0x7F, 0xC9,
                                0x07, 0xC2, 0x03, 0xC4, 0x01, 0xC0, 0x00, 0xC0, 0x00, 0x00};
const GuiIcon kSpeaker{16, 16, kSpeakerBits};

// The card uses indices 0 to 11. Use each index once per card: adding an object that is already in
// the list would link it to itself.
GuiObject g_objects[16];
GuiObjList g_list;

GuiObject *add(int index, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    GuiObject *obj = GRAPHICS_newObject(&g_objects[index]);
    obj->next = nullptr;
    obj->x = x;
    obj->y = y;
    obj->width = w;
    obj->height = h;
    // Walking the address of the link lets an empty list and a filled one share the same code; the
    // list keeps the order of the add() calls.
    GuiObject **tail = &g_list.head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = obj;
    return obj;
}

// Gives every entry of the colour arrays the same value, so colours for a single state must be set
// after this call.
void colours(GuiObject *obj, uint16_t fill, uint16_t corner, uint16_t fg, uint16_t bg) {
    for (auto &c : obj->boxFg)
        c = fill;
    for (auto &c : obj->boxBg)
        c = corner;
    for (auto &c : obj->textFg)
        c = fg;
    for (auto &c : obj->textBg)
        c = bg;
}

// Stores the pointer t as it is; the callers here pass string literals, which last as long as the
// program.
void text(GuiObject *obj, const TFTLCD_Font *font, const char *t, uint8_t h, uint8_t v) {
    obj->font = font;
    obj->text = t;
    obj->hAlign = h;
    obj->vAlign = v;
}

} // namespace

void frontTestCard_draw(TFTLCD *lcd) {
    // Start from an empty list, as the objects of an earlier draw would still be linked.
    g_list = GuiObjList{};
    GuiObject *o;

    o = add(0, 0, 0, 400, 240); // background
    colours(o, kVeryDarkGrey, kVeryDarkGrey, kWhite, kVeryDarkGrey);

    o = add(1, 4, 2, 392, 34); // title in the light face
    colours(o, kVeryDarkGrey, kVeryDarkGrey, kAmber, kVeryDarkGrey);
    text(o, &TFTLCD_FontMontsLt30, "Vorn F test card", 2, 2);

    o = add(2, 4, 40, 392, 22);
    colours(o, kVeryDarkGrey, kVeryDarkGrey, kWhite, kVeryDarkGrey);
    text(o, &TFTLCD_FontArial16, "ARIAL 16: Quick brown fox 0123", 1, 0);

    o = add(3, 4, 64, 392, 17);
    colours(o, kVeryDarkGrey, kVeryDarkGrey, kLightGrey, kVeryDarkGrey);
    text(o, &TFTLCD_FontArial12, "ARIAL 12: jumps over the lazy dog {}[]()!?", 1, 0);

    o = add(4, 4, 82, 392, 14);
    colours(o, kVeryDarkGrey, kVeryDarkGrey, kMediumGrey, kVeryDarkGrey);
    text(o, &TFTLCD_FontArial10, "ARIAL 10: ~`@#$%^&*_-+=|\\:;\"'<>,./ 456789", 1, 0);

    o = add(5, 4, 100, 120, 40); // square box, centred text
    colours(o, kAmber, kVeryDarkGrey, kBlack, kAmber);
    text(o, &TFTLCD_FontArial12, "Centred", 2, 2);

    o = add(6, 132, 100, 120, 40); // rounded box, right and bottom
    o->rounded = 1;
    colours(o, kLightGrey, kVeryDarkGrey, kBlack, kLightGrey);
    text(o, &TFTLCD_FontArial12, "Right", 3, 5);
    o->textW = -4;

    o = add(7, 260, 100, 136, 40); // selected: colours by state
    o->rounded = 1;
    colours(o, kDarkGrey, kVeryDarkGrey, kWhite, kDarkGrey);
    o->boxFg[2] = kWhite;
    o->textFg[2] = kBlack;
    o->textBg[2] = kWhite;
    text(o, &TFTLCD_FontArial12, "Selected", 2, 2);

    o = add(8, 4, 148, 48, 32); // picture
    colours(o, kBlack, kBlack, kWhite, kBlack);
    o->picture = &kRamp;
    // Centres the 32 x 24 picture in the 48 x 32 box: (48 - 32) / 2 = 8 and (32 - 24) / 2 = 4.
    o->contentX = 8;
    o->contentY = 4;

    o = add(9, 60, 148, 48, 32); // icon with a number above it
    colours(o, kAmber, kDarkGrey, kWhite, kDarkGrey);
    o->icon = &kSpeaker;
    // Centred across, (48 - 16) / 2 = 16, but low: the icon covers rows 14 to 29 and leaves the
    // space above for the number.
    o->contentX = 16;
    o->contentY = 14;
    text(o, &TFTLCD_FontArial10, "12", 2, 0);
    o->textY = -1;

    o = add(10, 116, 148, 280, 88); // wrapped text in a window, filled first
    o->rounded = 1;
    colours(o, kMediumGrey, kVeryDarkGrey, kBlack, kMediumGrey);
    o->textWindow = 1;
    o->textX = 4;
    o->textState = GUI_TEXT_FILL;
    text(o, &TFTLCD_FontArial12,
         "Wrapped text runs on inside its own box and\r\nkeeps to the left edge after a line feed.\tTab.", 1, 0);

    o = add(11, 4, 188, 104, 48); // small rounded tiles
    o->rounded = 1;
    colours(o, kLightGrey, kVeryDarkGrey, kBlack, kLightGrey);
    text(o, &TFTLCD_FontArial10, "bottom", 2, 5);

    for (GuiObject *obj = g_list.head; obj; obj = obj->next) {
        obj->lcd = lcd;
        GRAPHICS_invalidate(obj);
    }
    // Selected before drawing, so that this draw already has object 7 as the selected one.
    GRAPHICS_setSelected(&g_list, &g_objects[7]);
    GRAPHICS_drawList(&g_list);
}
