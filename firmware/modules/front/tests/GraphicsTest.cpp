// Graphics objects and lists: colour choice, the renderer's box, picture,
// icon and text, selection and the list operations.
#include "LcdHarness.hpp"

#include "front/graphics.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using fronttest::LcdHarness;

// One distinct colour per role, so a pixel read back from the simulator tells which part of the
// renderer wrote it. A pixel still equal to kScreen was not drawn over since the screen was
// cleared.
constexpr uint16_t kFill = 0xF800, kCorner = 0x001F, kText = 0xFFFF, kTextBg = 0x07E0, kScreen = 0x0000;

// Fixture on one display harness shared by the whole suite. The log capture is an ordinary member,
// and googletest builds a new fixture object for each test, so a message found by logged() comes
// from the running test and not from an earlier one.
class GraphicsTest : public ::testing::Test {
protected:
    // The harness owns the simulator process and the display handle, so it is created once here
    // and deleted after the last test of the suite. What one test leaves on the screen or in the
    // handle survives until the next SetUp.
    static void SetUpTestSuite() { harness = new LcdHarness(); }
    static void TearDownTestSuite() {
        delete harness;
        harness = nullptr;
    }
    // The order matters. The drawing state is restored first, then the screen is cleared, and the
    // statistics are reset last, because the clearing itself sends 400 x 240 x 2 = 192000 pixel
    // bytes that would otherwise count towards the test.
    void SetUp() override {
        ASSERT_TRUE(harness->sim.ready());
        harness->reset();
        lcdFillRetangle(harness->lcd.get(), 0, 0, LCD_X_SIZE, LCD_Y_SIZE, kScreen);
        harness->resetStats();
    }
    // An object in caller storage with one colour per role.
    GuiObject *object(GuiObject &storage, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        // The object lives in the caller's storage, which must outlast every use of the returned
        // pointer, including its place in a list.
        GuiObject *obj = GRAPHICS_newObject(&storage);
        obj->lcd = harness->lcd.get();
        obj->x = x;
        obj->y = y;
        obj->width = w;
        obj->height = h;
        // Each colour array gets the same value in all its entries, so the state of an object does
        // not change its colours unless a test overwrites a single entry, as SelectionIsDrawnLast
        // does.
        std::fill(std::begin(obj->boxFg), std::end(obj->boxFg), kFill);
        std::fill(std::begin(obj->boxBg), std::end(obj->boxBg), kCorner);
        std::fill(std::begin(obj->textFg), std::end(obj->textFg), kText);
        std::fill(std::begin(obj->textBg), std::end(obj->textBg), kTextBg);
        return obj;
    }
    unsigned pixel(int x, int y) { return harness->pixel(x, y); }
    // Looks for a fragment anywhere in the messages captured so far. It does not tell which call
    // logged it or how often.
    bool logged(const std::string &text) const {
        const auto texts = log.texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string &t) { return t.find(text) != std::string::npos; });
    }
    static LcdHarness *harness;
    simtest::LogCapture log;
};
LcdHarness *GraphicsTest::harness = nullptr;

// A single state bit n selects entry n of both arrays: state 4 is bit 2 and gives bg[2] = 12 and
// fg[2] = 22. With no bit or with two bits set (0 and 3) the choice falls back to bg[0] = 10 and
// fg[5] = 25, so the foreground array needs a sixth entry. In 0x104 the high bit is ignored and
// the result is that of state 4.
TEST(GraphicsColours, ChoiceByState) {
    const uint16_t bg[5] = {10, 11, 12, 13, 14};
    const uint16_t fg[6] = {20, 21, 22, 23, 24, 25};
    struct Row {
        uint32_t state;
        uint16_t bg, fg;
    };
    const Row rows[] = {{0, 10, 25}, {1, 10, 20},  {2, 11, 21}, {4, 12, 22},
                        {8, 13, 23}, {16, 14, 24}, {3, 10, 25}, {0x104, 12, 22}};
    // The state is streamed into the failure message because the rows have no names of their own.
    for (const Row &r : rows) {
        EXPECT_EQ(GRAPHICS_backgroundOf(bg, r.state), r.bg) << r.state;
        EXPECT_EQ(GRAPHICS_foregroundOf(fg, r.state), r.fg) << r.state;
    }
}

// Drawing is driven by the redraw bits alone: an object with text and font set still sends nothing
// until it is invalidated.
TEST_F(GraphicsTest, ObjectWithoutRedrawBitsSendsNothing) {
    GuiObject storage{};
    GuiObject *obj = object(storage, 10, 10, 50, 20);
    obj->text = "idle";
    obj->font = &TFTLCD_FontArial12;
    GRAPHICS_drawObject(obj);
    EXPECT_EQ(harness->stats().commands, 0);
    GRAPHICS_invalidatePart(obj); // the box only
    GRAPHICS_drawObject(obj);
    // 50 x 20 pixels of two bytes make 2000. Drawing the text as well would add its own pixel
    // bytes, so the exact count shows that the partial invalidation left the text out.
    EXPECT_EQ(harness->stats().pixelBytes, 50 * 20 * 2);
    // Drawing consumes the redraw bits. A second draw without a new invalidation would send
    // nothing.
    EXPECT_EQ(obj->flags, 0u);
}

// The corner pixels take the box background colour and the rest takes the foreground. For the 10 x
// 6 box at (100, 100) the top left corner is (0,0), (1,0) and (0,1) relative to the box, mirrored
// into the other three corners.
TEST_F(GraphicsTest, RoundedCorners) {
    GuiObject storage{};
    GuiObject *obj = object(storage, 100, 100, 10, 6);
    obj->rounded = 1;
    GRAPHICS_invalidate(obj);
    GRAPHICS_drawObject(obj);
    // Three corner pixels in each corner, the rest filled.
    const int corner[][2] = {{0, 0}, {1, 0}, {0, 1}, {8, 0}, {9, 0}, {9, 1},
                             {0, 5}, {1, 5}, {0, 4}, {8, 5}, {9, 5}, {9, 4}};
    for (const auto &c : corner)
        EXPECT_EQ(pixel(100 + c[0], 100 + c[1]), kCorner) << c[0] << "," << c[1];
    // These points sit right beside the corner pixels or inside the box, so a corner cut one pixel
    // too large shows up here.
    for (const auto &c : {std::pair{2, 0}, {1, 1}, {8, 1}, {5, 3}, {1, 4}, {7, 5}})
        EXPECT_EQ(pixel(100 + c.first, 100 + c.second), kFill) << c.first << "," << c.second;

    // In a 2 x 2 box the four corners overlap and cover it completely, so no pixel keeps the fill
    // colour. This is the case where corner arithmetic could reach outside the box.
    GuiObject tiny{};
    GuiObject *two = object(tiny, 200, 200, 2, 2);
    two->rounded = 1;
    GRAPHICS_invalidate(two);
    GRAPHICS_drawObject(two);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(pixel(200 + x, 200 + y), kCorner);
}

// Boxes larger than the screen or starting off it: clipped, nothing written
// past the staging area, the assertion logged.
TEST_F(GraphicsTest, BoxesLargerThanTheScreen) {
    struct Row {
        uint16_t x, y, w, h;
        uint8_t rounded;
        long bytes;
    };
    // The box at (350, 200) keeps 400 - 350 = 50 columns and 240 - 200 = 40 rows, which is 4000
    // bytes with or without rounding. The 0xFFFF box shrinks to the full frame, and the one
    // starting at x = 500 has no visible column and sends nothing.
    const Row rows[] = {{350, 200, 200, 100, 0, 50 * 40 * 2},
                        {350, 200, 200, 100, 1, 50 * 40 * 2},
                        {0, 0, 0xFFFF, 0xFFFF, 1, 192000},
                        {500, 10, 20, 20, 1, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " rounded " + std::to_string(r.rounded));
        GuiObject storage{};
        GuiObject *obj = object(storage, r.x, r.y, r.w, r.h);
        obj->rounded = r.rounded;
        GRAPHICS_invalidate(obj);
        // Reset again for each row, since the pixel byte count would otherwise add up over the
        // rows.
        harness->resetStats();
        GRAPHICS_drawObject(obj);
        EXPECT_EQ(harness->stats().pixelBytes, r.bytes);
    }
    EXPECT_TRUE(logged("x_start + x_size <= LCD_X_SIZE"));
}

// Pictures and icons are placed at the object's position plus contentX and contentY, and each has
// its own redraw bit, so the box is not filled here and only the content reaches the screen.
TEST_F(GraphicsTest, PictureAndIconFollowTheState) {
    static const uint16_t normalPx[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    static const uint16_t selectedPx[4] = {0x5555, 0x6666, 0x7777, 0x8888};
    static const GuiPicture normal{2, 2, normalPx}, selected{2, 2, selectedPx};
    // One byte per row with the leftmost pixel in the highest bit: 0x80 sets column 0 of the first
    // row and 0x40 sets column 1 of the second.
    static const uint8_t iconBits[] = {0x80, 0x40}; // 2 x 2: diagonal
    static const GuiIcon icon{2, 2, iconBits};

    GuiObject storage{};
    GuiObject *obj = object(storage, 50, 50, 20, 20);
    obj->picture = &normal;
    obj->pictureSelected = &selected;
    obj->contentX = 3;
    obj->contentY = 4;
    obj->flags = GUI_FLAG_REDRAW_PICTURE;
    GRAPHICS_drawObject(obj);
    // The content offset (3, 4) moves the picture's first pixel from (50, 50) to (53, 54). Its
    // fourth pixel, the end of the second row, lands at (54, 55).
    EXPECT_EQ(pixel(53, 54), 0x1111u);
    EXPECT_EQ(pixel(54, 55), 0x4444u);
    obj->boxState = GUI_STATE_SELECTED;
    // The redraw bit has to be set again because the previous draw cleared it. Changing boxState
    // by itself triggers no drawing.
    obj->flags = GUI_FLAG_REDRAW_PICTURE;
    GRAPHICS_drawObject(obj);
    EXPECT_EQ(pixel(53, 54), 0x5555u);

    GuiObject iconStorage{};
    GuiObject *withIcon = object(iconStorage, 80, 50, 20, 20);
    withIcon->icon = &icon;
    withIcon->flags = GUI_FLAG_REDRAW_ICON;
    GRAPHICS_drawObject(withIcon);
    // Set icon bits are drawn in the box foreground and clear bits in the box background, so an
    // icon covers what lies under it and is not transparent.
    EXPECT_EQ(pixel(80, 50), kFill);
    EXPECT_EQ(pixel(81, 50), kCorner);
    EXPECT_EQ(pixel(81, 51), kFill);

    // A picture that runs off the screen sends only its visible part.
    static uint16_t wide[40 * 3];
    std::fill(std::begin(wide), std::end(wide), 0xABCD);
    static const GuiPicture off{40, 3, wide};
    GuiObject offStorage{};
    // The picture spans columns 380 to 419, of which 380 to 399 are visible. Its rows 237 to 239
    // just fit, so 20 x 3 pixels of two bytes are sent.
    GuiObject *edge = object(offStorage, 380, 237, 40, 3);
    edge->picture = &off;
    edge->flags = GUI_FLAG_REDRAW_PICTURE;
    harness->resetStats();
    GRAPHICS_drawObject(edge);
    EXPECT_EQ(harness->stats().pixelBytes, 20 * 3 * 2);
    EXPECT_EQ(pixel(399, 239), 0xABCDu);
}

// The erase flag takes precedence over the redraw bits set with it. The object is emptied,
// including its text pointer and position, and the display receives no command, so the pixels of
// an erased object stay until something else covers them.
TEST_F(GraphicsTest, EraseClearsWithoutDrawing) {
    GuiObject storage{};
    GuiObject *obj = object(storage, 10, 10, 30, 30);
    obj->text = "gone";
    obj->flags = GUI_FLAG_ERASE | GUI_FLAG_REDRAW_ALL;
    GRAPHICS_drawObject(obj);
    EXPECT_EQ(harness->stats().commands, 0);
    EXPECT_EQ(obj->flags, 0u);
    EXPECT_EQ(obj->width, 0);
    EXPECT_EQ(obj->x, 0);
    EXPECT_EQ(obj->text, nullptr);
}

// The text box: offsets and size adjustments, the rounded shrink, the
// screen clip and the optional background fill.
TEST_F(GraphicsTest, TextBoxOfRoundedObjectWithNegativeOffsets) {
    GuiObject storage{};
    GuiObject *obj = object(storage, 0, 0, 60, 20);
    obj->rounded = 1;
    obj->textX = -5;
    obj->textY = -5;
    // The fill state paints the whole text box in the background colour. With the empty text below
    // no glyph is added, so the pixels and the byte count show the box alone.
    obj->textState = GUI_TEXT_FILL;
    obj->text = "";
    // A font is needed even for an empty text, because an object without one has its text step
    // refused, see ObjectWithoutFontDrawsNoText.
    obj->font = &TFTLCD_FontArial10;
    obj->flags = GUI_FLAG_REDRAW_TEXT;
    GRAPHICS_drawObject(obj);
    // Box -5,-3 (rounded: +2) 60 x 16, clipped to 0,0 55 x 13.
    EXPECT_EQ(pixel(0, 0), kTextBg);
    // (54, 12) is the last pixel inside the clipped box. The next two checks step one column right
    // and one row down from its edges.
    EXPECT_EQ(pixel(54, 12), kTextBg);
    EXPECT_EQ(pixel(55, 0), kScreen);
    EXPECT_EQ(pixel(0, 13), kScreen);
    // Clipping takes 5 columns from 60 and 3 rows from 16, leaving 55 x 13 pixels or 1430 bytes.
    EXPECT_EQ(harness->stats().pixelBytes, 55 * 13 * 2);
}

// The hardware test panel's rules, set per object and per list; the
// device's objects keep the rules above.
TEST_F(GraphicsTest, RuleSelectedPictureByTheFocusBit) {
    // Without the rule the selected picture appears just when boxState equals GUI_STATE_SELECTED,
    // so one further bit brings the normal picture back. With the rule it is enough that the
    // selected bit is among those set, while state 16 alone still shows the normal one.
    static const uint16_t normalPx[1] = {0x1111}, selectedPx[1] = {0x5555};
    static const GuiPicture normal{1, 1, normalPx}, selected{1, 1, selectedPx};
    struct Row {
        uint8_t rules;
        uint32_t boxState;
        unsigned shown;
    } rows[] = {{0, GUI_STATE_SELECTED, 0x5555},
                {0, GUI_STATE_SELECTED | 1, 0x1111},
                {GUI_RULE_SELECTED_BY_BIT, GUI_STATE_SELECTED | 1, 0x5555},
                {GUI_RULE_SELECTED_BY_BIT, GUI_STATE_SELECTED | 16, 0x5555},
                {GUI_RULE_SELECTED_BY_BIT, 16, 0x1111}};
    for (const Row &row : rows) {
        GuiObject storage{};
        GuiObject *obj = object(storage, 50, 50, 4, 4);
        obj->picture = &normal;
        obj->pictureSelected = &selected;
        // Rules belong to the object and default to zero in the cleared storage, which gives the
        // device's behaviour.
        obj->rules = row.rules;
        obj->boxState = row.boxState;
        obj->flags = GUI_FLAG_REDRAW_PICTURE;
        GRAPHICS_drawObject(obj);
        EXPECT_EQ(pixel(50, 50), row.shown) << "rules " << int(row.rules) << " state " << row.boxState;
    }
}

TEST_F(GraphicsTest, RuleTextBoxLessNegativeOffsets) {
    // Text offset (-30, -10) on a 40 x 20 object at (100, 100): the device's
    // box keeps the object's size (70..110 x 90..110), the rule's widens by
    // the offsets (70..140 x 90..120).
    for (const uint8_t rules : {uint8_t(0), GUI_RULE_TEXT_BOX_LESS_OFFSETS}) {
        // Clears an area larger than both expected boxes, so that pixels from the previous pass
        // cannot satisfy the checks of this one.
        lcdFillRetangle(harness->lcd.get(), 60, 80, 100, 60, kScreen);
        GuiObject storage{};
        GuiObject *obj = object(storage, 100, 100, 40, 20);
        obj->rules = rules;
        obj->textX = -30;
        obj->textY = -10;
        obj->textState = GUI_TEXT_FILL;
        obj->text = "";
        obj->font = &TFTLCD_FontArial10;
        obj->flags = GUI_FLAG_REDRAW_TEXT;
        GRAPHICS_drawObject(obj);
        EXPECT_EQ(pixel(70, 90), kTextBg);
        EXPECT_EQ(pixel(109, 109), kTextBg);
        // (139, 119) is the last pixel of the widened box: 70 + 40 + 30 = 140 and 90 + 20 + 10 =
        // 120 are its exclusive ends. With rules 0 it lies outside the box and keeps the screen
        // colour.
        EXPECT_EQ(pixel(139, 119), rules != 0 ? kTextBg : kScreen) << "rules " << int(rules);
        EXPECT_EQ(pixel(140, 119), kScreen);
    }
}

// Here the rule sits on the list and not on the object. It decides what happens to the redraw
// still pending on the earlier previous object when the selection is removed: by default it is
// dropped, with the rule it is kept.
TEST_F(GraphicsTest, RuleRemovingTheSelectionKeepsThePreviousRedraw) {
    for (const uint8_t rules : {uint8_t(0), GUI_RULE_KEEP_PREVIOUS_REDRAW}) {
        GuiObjList list{};
        list.rules = rules;
        GuiObject a{}, b{};
        object(a, 0, 0, 10, 10);
        object(b, 20, 0, 10, 10);
        list.head = &a;
        a.next = &b;
        GRAPHICS_setSelected(&list, &a);
        GRAPHICS_setSelected(&list, &b); // a is the previous one, marked
        GRAPHICS_setSelected(&list, nullptr);
        // Removing the selection makes b the previous object in both modes. The rule affects just
        // the flags of a.
        EXPECT_EQ(list.previous, &b);
        EXPECT_EQ(a.flags & GUI_FLAG_REDRAW_ALL, rules != 0 ? GUI_FLAG_REDRAW_ALL : 0u);
    }
}

// The object's alignment is copied into the display handle before the text is printed, and values
// out of range become 0. The handle's cursor afterwards shows where the text ended.
TEST_F(GraphicsTest, TextAlignmentComesFromTheObject) {
    GuiObject storage{};
    GuiObject *obj = object(storage, 100, 100, 100, 40);
    obj->text = "A";
    obj->font = &TFTLCD_FontArial10;
    obj->hAlign = 9; // counts as left
    obj->vAlign = 7; // counts as top
    obj->textW = -20;
    obj->flags = GUI_FLAG_REDRAW_TEXT;
    GRAPHICS_drawObject(obj);
    EXPECT_EQ(harness->lcd->hAlign, 0);
    EXPECT_EQ(harness->lcd->vAlign, 0);
    // In ARIAL 10 the letter takes 9 columns plus one of spacing, so a left-aligned start at 100
    // leaves the cursor at 110.
    EXPECT_EQ(harness->lcd->cursorX, 110);
    obj->hAlign = 3; // right edge of the box shrunk by textW
    obj->flags = GUI_FLAG_REDRAW_TEXT;
    GRAPHICS_drawObject(obj);
    // The box is 100 - 20 = 80 wide, so the 9 wide text starts at 171 and the cursor ends one cell
    // further, at 181.
    EXPECT_EQ(harness->lcd->cursorX, 100 + 80 - 9 + 10);
}

// The missing font is reported through the logged assertion, and no pixel is sent, not even a
// background.
TEST_F(GraphicsTest, ObjectWithoutFontDrawsNoText) {
    GuiObject storage{};
    GuiObject *obj = object(storage, 10, 10, 50, 20);
    obj->text = "no font";
    obj->flags = GUI_FLAG_REDRAW_TEXT;
    GRAPHICS_drawObject(obj);
    EXPECT_TRUE(logged("lcd->pFont != PNULL"));
    EXPECT_EQ(harness->stats().pixelBytes, 0);
}

// Follows selected, previous, the object flags and the states through a chain of calls. The steps
// build on each other, so their order cannot be changed.
TEST_F(GraphicsTest, Selection) {
    GuiObjList list{};
    GuiObject a{}, b{};
    object(a, 0, 0, 10, 10);
    object(b, 20, 0, 10, 10);
    // The list is linked by hand through head and next, without GRAPHICS_addObject, so the objects
    // stay on the stack and nothing has to be freed.
    list.head = &a;
    a.next = &b;

    GRAPHICS_setSelected(&list, &a);
    EXPECT_EQ(list.selected, &a);
    EXPECT_EQ(list.previous, nullptr);
    EXPECT_TRUE(a.flags & GUI_FLAG_SELECTED);
    EXPECT_EQ(a.boxState, GUI_STATE_SELECTED);
    EXPECT_EQ(a.textState, GUI_STATE_SELECTED);

    // Selecting it again: still selected, also the previous one, redrawn.
    a.flags &= ~GUI_FLAG_REDRAW_ALL;
    GRAPHICS_setSelected(&list, &a);
    EXPECT_EQ(list.selected, &a);
    EXPECT_EQ(list.previous, &a);
    EXPECT_TRUE(a.flags & GUI_FLAG_SELECTED);
    EXPECT_EQ(a.flags & GUI_FLAG_REDRAW_ALL, GUI_FLAG_REDRAW_ALL);

    // Moving the selection returns the old object to state 0 and remembers it as the previous one.
    GRAPHICS_setSelected(&list, &b);
    EXPECT_EQ(list.previous, &a);
    EXPECT_FALSE(a.flags & GUI_FLAG_SELECTED);
    EXPECT_EQ(a.boxState, 0u);

    // Null: the earlier previous loses its pending redraw; b is deselected and redrawn.
    b.flags &= ~GUI_FLAG_REDRAW_ALL;
    GRAPHICS_setSelected(&list, nullptr);
    EXPECT_EQ(a.flags & GUI_FLAG_REDRAW_ALL, 0u);
    EXPECT_EQ(list.previous, &b);
    EXPECT_EQ(list.selected, nullptr);
    EXPECT_FALSE(b.flags & GUI_FLAG_SELECTED);
    EXPECT_EQ(b.flags & GUI_FLAG_REDRAW_ALL, GUI_FLAG_REDRAW_ALL);

    // A null list is reported by an assertion in the log and the call returns, whereas a null
    // object is a valid request to remove the selection.
    GRAPHICS_setSelected(nullptr, &a);
    EXPECT_TRUE(logged("pObjList != NULL"));
}

TEST_F(GraphicsTest, SelectionIsDrawnLast) {
    GuiObjList list{};
    GuiObject a{}, b{};
    object(a, 0, 0, 20, 20);
    object(b, 10, 10, 20, 20);
    // Entry 5 is the foreground used for state 0, so this is the colour of b while it is not
    // selected.
    b.boxFg[5] = 0x0F0F;
    a.boxFg[2] = 0x7777; // a's colour when selected
    list.head = &a;
    a.next = &b;
    // Selecting a also marks it for redrawing, while b has to be invalidated by hand. Both must be
    // pending for the drawing order to show.
    GRAPHICS_setSelected(&list, &a);
    GRAPHICS_invalidate(&b);
    GRAPHICS_drawList(&list);
    // The boxes share the area from (10, 10) to (19, 19). In plain list order b would be drawn
    // second and cover a there. The point (25, 25) belongs to b alone and proves that b was drawn
    // too.
    EXPECT_EQ(pixel(15, 15), 0x7777u); // a over b
    EXPECT_EQ(pixel(25, 25), 0x0F0Fu);
}

// Objects with no display handle are passed over even when they are invalidated, and a null list
// is logged instead of followed.
TEST_F(GraphicsTest, ListsWithoutDisplayDrawNothing) {
    GuiObjList list{};
    GuiObject a{}, b{};
    object(a, 0, 0, 20, 20)->lcd = nullptr;
    object(b, 10, 10, 20, 20)->lcd = nullptr;
    list.head = &a;
    a.next = &b;
    GRAPHICS_invalidate(&a);
    GRAPHICS_invalidate(&b);
    GRAPHICS_drawList(&list);
    EXPECT_EQ(harness->stats().commands, 0);
    GRAPHICS_drawList(nullptr);
    EXPECT_TRUE(logged("pObjList != NULL"));
}

// A null storage argument makes the list allocate the object and mark it with heap = 1. Caller
// storage is marked with heap = 0 and stays the caller's. New objects are appended at the tail, so
// drawing order is the order of adding.
TEST_F(GraphicsTest, ScreenObjectsTakeTheStyleAndClearingFreesThem) {
    GuiScreen screen{};
    screen.lcd = harness->lcd.get();
    std::fill(std::begin(screen.boxFg), std::end(screen.boxFg), 0x1234);
    std::fill(std::begin(screen.textBg), std::end(screen.textBg), 0x4321);
    GuiObject own{};
    GuiObject *first = GRAPHICS_addObject(&screen, 2, nullptr);
    GuiObject *second = GRAPHICS_addObject(&screen, 2, &own);
    GuiObject *third = GRAPHICS_addObject(&screen, 2, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->heap, 1);
    EXPECT_EQ(second->heap, 0);
    EXPECT_EQ(screen.lists[2].head, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(second->lcd, harness->lcd.get());
    // The display handle and colours come from the screen at the time of adding, also for an
    // object in caller storage.
    EXPECT_EQ(second->boxFg[5], 0x1234);
    EXPECT_EQ(third->textBg[0], 0x4321);
    // List index 6 is refused with a null result, so callers must check the pointer before using
    // it.
    EXPECT_EQ(GRAPHICS_addObject(&screen, 6, nullptr), nullptr);
    // The heap objects are freed (the leak checker watches), the own one unlinked.
    GRAPHICS_clearList(&screen.lists[2]);
    EXPECT_EQ(screen.lists[2].head, nullptr);
    EXPECT_EQ(own.next, nullptr);
}

} // namespace
