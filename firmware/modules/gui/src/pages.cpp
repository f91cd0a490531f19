// The main screen, the main menu and the Connections pages.
#include "gui/pages.hpp"

#include "gui/device.hpp"
#include "gui/pictures.hpp"
#include "gui/style.hpp"

#include "front/fonts.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kChannels = 8;
constexpr int kPorts = 24;
constexpr uint8_t kUnknown = 0xFF; // nothing shown yet

// showIndicator compares marks by address, so passing the same entry again counts as no change.
const char *const kNumbers[kPorts] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
                                      "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24"};

// Pictures by signal class (classes 1 and 2 share one).
struct ClassPictures {
    // Indexed by the result of GUI_signalClass. As the two middle classes share a picture, a level
    // moving from -10 to 10 changes class but causes no redraw.
    const GuiPicture *byClass[4];
};
// The pictures are looked up by name on each call, so the update functions fetch the set once per
// pass and not once per channel.
ClassPictures inputPictures() {
    return {{GUI_picture("in_none"), GUI_picture("in_signal"), GUI_picture("in_signal"), GUI_picture("in_clip")}};
}
ClassPictures outputPictures() {
    return {{GUI_picture("out_none"), GUI_picture("out_signal"), GUI_picture("out_signal"), GUI_picture("out_clip")}};
}

// One indicator and what it shows.
struct Indicator {
    GuiObject *obj = nullptr;
    uint8_t shownClass = kUnknown;
    const char *shownMark = nullptr;
    const GuiPicture *shownPicture = nullptr;
};

// Sets picture and mark; marks the object for a full redraw when either differs.
bool showIndicator(Indicator &ind, const GuiPicture *picture, const char *mark, bool force) {
    if (ind.obj == nullptr)
        return false;
    // Both comparisons are by address, not content. Marks must therefore be string literals or
    // other lasting strings; the object keeps the pointer as well.
    if (!force && picture == ind.shownPicture && mark == ind.shownMark)
        return false;
    ind.obj->picture = picture;
    ind.obj->text = mark;
    ind.shownPicture = picture;
    ind.shownMark = mark;
    GRAPHICS_invalidate(ind.obj);
    return true;
}

GuiDevice *device() {
    return GUI_device();
}

// Without a device the level is -8500, which GUI_signalClass puts in the lowest class, so the
// indicators show no signal.
int32_t levelOf(GuiLevel which, int i) {
    GuiDevice *d = device();
    return d != nullptr ? d->level(which, i) : -8500;
}

// ---- main screen ----

struct MainPage {
    Indicator rows[3][kChannels]; // line inputs, flex ports, line outputs
    bool flexShowsOutput[kChannels] = {};
    char clock[8] = "--:--";
    char date[16] = "--/--/----";
    long lastMinute = -1; // minutes since 1970 of the last reading, -2 when time not valid
};
MainPage g_main;

// Whether a flex port shows its output: input not enabled and output enabled.
// With I/O-board type 2 the enables are not read and the last choice stays.
bool flexShowsOutput(int i, bool &choice) {
    GuiDevice *d = device();
    if (d == nullptr || d->ioBoardType() == 2)
        return choice;
    // Both enables must be read before the choice may change. If either read fails, the caller's
    // last choice is returned untouched.
    uint8_t in = 0, out = 0;
    if (d->flexEnable(false, i, in) != 0) {
        log_error("error prop_getEnable in %d", i);
        return choice;
    }
    if (d->flexEnable(true, i, out) != 0) {
        log_error("error prop_getEnable out %d", i);
        return choice;
    }
    // With in 0 and out 1 the port shows its output. With both on, or both off, it shows its
    // input.
    choice = in == 0 && out != 0;
    return choice;
}

void buildMain(GuiScreenRec *s) {
    GuiObject *title = GUI_addTitle(s, "Vorn", &TFTLCD_FontMontsLt30, 55);
    if (title != nullptr) {
        title->hAlign = GUI_ALIGN_LEFT;
        title->textX = 28;
    }
    GUI_addPicture(s, GUI_LAYER_LABELS, 332, 19, GUI_picture("logo"), nullptr);
    GUI_addPanel(s, 5, 66, 390, 168);
    // The clock and date labels are given the buffers in g_main themselves. GUI_updateClock later
    // finds these two objects by comparing text addresses, so the labels must not be given copies.
    GUI_addLabel(s, GUI_LAYER_VALUES, 37, 88, 150, 13, g_main.clock, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    GUI_addLabel(s, GUI_LAYER_VALUES, 209, 88, 150, 13, g_main.date, &TFTLCD_FontArial10, GUI_ALIGN_RIGHT);
    static const char *const kRows[3] = {"Input", "Flex", "Output"};
    static constexpr uint16_t kRowY[3] = {111, 141, 171};
    for (int r = 0; r < 3; ++r) {
        GUI_addLabel(s, GUI_LAYER_LABELS, 37, kRowY[r], 50, 13, kRows[r], &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
        for (int i = 0; i < kChannels; ++i) {
            // Clears what the indicator last showed together with its old object. The new picture
            // object starts empty and gets its picture from the next meter pass.
            g_main.rows[r][i] = Indicator{};
            g_main.rows[r][i].obj =
                GUI_addPicture(s, GUI_LAYER_VALUES, uint16_t(136 + 30 * i), kRowY[r], nullptr, nullptr);
        }
    }
    GUI_addBar(s, GUI_LAYER_LABELS, 33, 133, 327, 2, GUI_COLOUR_SEPARATOR);
    GUI_addBar(s, GUI_LAYER_LABELS, 33, 161, 327, 2, GUI_COLOUR_SEPARATOR);
    for (bool &b : g_main.flexShowsOutput)
        b = false;
    // Makes the next clock reading count as a change, so the rebuilt labels get the current time.
    g_main.lastMinute = -1;
}

// Forces clock and meters, so the screen is redrawn on entry even if no value has changed since it
// was last shown.
void enterMain(GuiScreenRec *) {
    GUI_updateClock(1);
    GUI_updateMainMeters(1);
}

// The screen mutex is held over both updates because they change objects and text buffers that
// drawing reads.
bool tickMain(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    GUI_updateClock(0);
    GUI_updateMainMeters(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

// ---- main menu ----

struct MenuPage {
    GuiObject *home = nullptr;
    GuiObject *entries[3] = {};
};
MenuPage g_menu;

void buildMenu(GuiScreenRec *s) {
    GuiObject *title = GUI_addTitle(s, "Vorn", &TFTLCD_FontMontsLt30, 55);
    (void)title;
    g_menu.home = GUI_addPicture(s, GUI_LAYER_SELECT, 27, 20, GUI_picture("home"), GUI_picture("home_sel"));
    static const char *const kEntries[3] = {"Connections", "Device", "Settings"};
    // The entries start at 66, 123 and 180. Each is 54 high, which leaves a gap of 3, and the last
    // ends at 234.
    for (int i = 0; i < 3; ++i)
        g_menu.entries[i] = GUI_addButton(s, 5, uint16_t(66 + 57 * i), 390, 54, kEntries[i], &TFTLCD_FontArial12);
}

// Cursor 0 is the home picture and 1 to 3 are the entries. A higher value selects nothing.
GuiObject *menuCursor(GuiScreenRec *, uint8_t cursor) {
    if (cursor == 0)
        return g_menu.home;
    return cursor <= 3 ? g_menu.entries[cursor - 1] : nullptr;
}

// Counts down one step per tick and leaves the menu once the count is used up. With a countdown of
// 2, two ticks return true and the third switches to the main screen.
bool tickMenu(GuiScreenRec *s) {
    GuiScreenThread *t = s->thread;
    // Test and decrement happen under one hold of the thread's mutex, so a new countdown set under
    // the same mutex cannot be lost between them. The mutex is released before GUI_switchState,
    // which therefore runs without it.
    pthread_mutex_lock(&t->mutex);
    const bool expired = t->countdown <= 0;
    if (!expired)
        --t->countdown;
    pthread_mutex_unlock(&t->mutex);
    if (!expired)
        return true;
    // Ten seconds without a turn: back to the main screen. The pass that
    // follows enters it; the menu's thread then ends.
    GUI_switchState(GUI_MENU + 1, GUI_MAIN);
    return false;
}

// ---- the Connections pages ----

// Arrows of a page; the cursor values below and above the initial one.
struct ArrowPair {
    GuiObject *left = nullptr, *right = nullptr;
    uint8_t leftCursor = 0, rightCursor = 0;
};

// The initial cursor lies between the two values and matches neither, so no arrow is selected on
// entry. With an initial cursor of 9, 8 gives the left arrow, 10 the right one and 9 null.
GuiObject *arrowCursor(const ArrowPair &a, uint8_t cursor) {
    if (cursor == a.leftCursor)
        return a.left;
    if (cursor == a.rightCursor)
        return a.right;
    return nullptr;
}

void buildPageHead(GuiScreenRec *s, const char *title, const GuiTitleLayout &layout, int dot, ArrowPair &arrows,
                   uint8_t initial) {
    GUI_addTitle(s, title, &TFTLCD_FontArial16, layout.barHeight);
    GUI_addArrows(s, layout, &arrows.left, &arrows.right);
    GUI_addPageDots(s, layout, dot);
    // These values are derived from the initial cursor and must agree with the arrow values in the
    // model's page table, such as 9 with 8 and 10. The initial cursor must be at least 1, or the
    // left value wraps to 255.
    arrows.leftCursor = uint8_t(initial - 1);
    arrows.rightCursor = uint8_t(initial + 1);
}

// A legend entry: a picture with its caption right of it (text offset 22).
void addLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const GuiPicture *picture, const char *caption) {
    GuiObject *o = GUI_addLabel(s, GUI_LAYER_LABELS, x, y, 66, 21, caption, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    if (o == nullptr)
        return;
    o->picture = picture;
    o->contentY = 0;
    o->textX = 22;
}

// A legend entry whose picture is a type mark.
void addMarkLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const char *mark, const char *caption) {
    // The mark takes 20 and the caption 44 starting at 22, so the entry spans 66 like one from
    // addLegend and the captions line up.
    GUI_addLabel(s, GUI_LAYER_LABELS, x, y, 20, 21, mark, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    GuiObject *o =
        GUI_addLabel(s, GUI_LAYER_LABELS, uint16_t(x + 22), y, 44, 21, caption, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    (void)o;
}

// An indicator with its number above it and its mark below the picture.
GuiObject *addChannel(GuiScreenRec *s, uint16_t x, uint16_t y, uint16_t w, int16_t markY, int number) {
    // The number is a zero-based index: 0 prints "1".
    GUI_addLabel(s, GUI_LAYER_LABELS, x, uint16_t(y - 20), w, 16, kNumbers[number], &TFTLCD_FontArial12,
                 GUI_ALIGN_CENTRE);
    GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_VALUES, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->width = w;
    // The object must reach below the picture to take in the mark. On the Input page markY is 29,
    // so the height is 46.
    o->height = uint16_t(markY + 17);
    // Centres a picture 20 wide: a width of 35 gives an offset of 7, and 41 gives 10.
    o->contentX = int16_t((w - 20) / 2);
    o->textY = markY;
    o->font = &TFTLCD_FontArial12;
    o->hAlign = GUI_ALIGN_CENTRE;
    o->textState = GUI_TEXT_FILL;
    return o;
}

// Input page.
struct ChannelPage {
    ArrowPair arrows;
    Indicator channels[kChannels];
    // The mark last found per channel, which markOf falls back on when the gain cannot be read.
    const char *marks[kChannels] = {};
};
ChannelPage g_input;
ChannelPage g_flex;

// The mark of an input; keeps the last one when a read fails.
const char *markOf(GuiInputKind kind, int i, const char *last) {
    GuiDevice *d = device();
    if (d == nullptr)
        return last;
    uint8_t on = 0;
    // Phantom power takes precedence over the gain, so the gain is not read when it is on. A
    // failed phantom read is treated like phantom off and the gain decides.
    if (d->phantom(kind, i, on) == 0 && on != 0)
        return GUI_inputMark(1, 0);
    int16_t gain = 0;
    const int err = d->preGain(kind, i, gain);
    if (err != 0) {
        log_error("%s %s chan %d stage %d err %d", "audio_getMicGainSettings", "mic gain settings",
                  kind == GUI_IN_LINE ? 93 : 101, 0, err);
        return last;
    }
    return GUI_inputMark(0, gain);
}

void buildInput(GuiScreenRec *s) {
    // Forgets the old objects, shown pictures and marks, so nothing refers to an earlier build and
    // the next update sets every channel afresh.
    g_input = ChannelPage{};
    buildPageHead(s, "Input", GUI_titleNormal, 1, g_input.arrows, s->initialCursor);
    GUI_addPanel(s, 5, 64, 390, 103);
    GUI_addPanel(s, 5, 170, 390, 64);
    for (int i = 0; i < kChannels; ++i)
        g_input.channels[i].obj = addChannel(s, uint16_t(31 + 44 * i), 106, 29, 35, i);
    const ClassPictures in = inputPictures();
    addLegend(s, 33, 180, in.byClass[GUI_SIGNAL_CLIP], "Clip");
    addMarkLegend(s, 103, 180, " M ", "Mic");
    addMarkLegend(s, 173, 180, " P ", "Phantom");
    addLegend(s, 33, 205, in.byClass[GUI_SIGNAL_HIGH], "Signal");
    addMarkLegend(s, 103, 205, " L ", "Line");
}

GuiObject *inputCursor(GuiScreenRec *, uint8_t cursor) {
    return arrowCursor(g_input.arrows, cursor);
}

// Forces a redraw of the channels on entry, even where picture and mark are unchanged.
void enterInput(GuiScreenRec *) {
    GUI_updateInputTypes(1);
}

bool tickInput(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    GUI_updateInputTypes(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

// Flex page.
void buildFlex(GuiScreenRec *s) {
    g_flex = ChannelPage{};
    buildPageHead(s, "Flex", GUI_titleNormal, 2, g_flex.arrows, s->initialCursor);
    GUI_addPanel(s, 5, 64, 390, 103);
    GUI_addPanel(s, 5, 170, 390, 64);
    for (int i = 0; i < kChannels; ++i)
        g_flex.channels[i].obj = addChannel(s, uint16_t(27 + 45 * i), 100, 30, 41, i);
    // Both sets are needed because a flex port can show either its input or its output, and the
    // legend explains both.
    const ClassPictures in = inputPictures(), out = outputPictures();
    addLegend(s, 33, 180, in.byClass[GUI_SIGNAL_CLIP], "Clip");
    addLegend(s, 103, 180, in.byClass[GUI_SIGNAL_HIGH], "Signal");
    addMarkLegend(s, 173, 180, " M ", "Mic");
    addMarkLegend(s, 243, 180, " P ", "Phantom");
    addMarkLegend(s, 33, 205, " L ", "Line");
    addLegend(s, 103, 205, out.byClass[GUI_SIGNAL_HIGH], "Out");
    addLegend(s, 173, 205, out.byClass[GUI_SIGNAL_CLIP], "Out clip");
}

GuiObject *flexCursor(GuiScreenRec *, uint8_t cursor) {
    return arrowCursor(g_flex.arrows, cursor);
}

void enterFlex(GuiScreenRec *) {
    GUI_updateFlexPorts(1);
}

bool tickFlex(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    GUI_updateFlexPorts(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

// Output page.
struct OutputPage {
    ArrowPair arrows;
    Indicator outputs[kChannels];
};
OutputPage g_output;

void buildOutput(GuiScreenRec *s) {
    g_output = OutputPage{};
    buildPageHead(s, "Output", GUI_titleNormal, 3, g_output.arrows, s->initialCursor);
    GUI_addPanel(s, 5, 64, 390, 129);
    GUI_addPanel(s, 5, 196, 390, 38);
    for (int i = 0; i < kChannels; ++i) {
        GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_VALUES, nullptr);
        // A missing object leaves this output's obj null. showIndicator then skips it, and the
        // other outputs still work.
        if (o == nullptr)
            continue;
        o->x = uint16_t(28 + 45 * i);
        o->y = 127;
        o->width = 29;
        o->height = 20;
        o->contentX = 4;
        // The negative offset puts the number above the picture: 127 - 25 = 102.
        o->textY = -25;
        // GUI_updateOutputMeters passes the same number as the mark. It has to, because
        // showIndicator overwrites the object's text with the mark it is given.
        o->text = kNumbers[i];
        o->font = &TFTLCD_FontArial12;
        o->hAlign = GUI_ALIGN_CENTRE;
        o->textState = GUI_TEXT_FILL;
        g_output.outputs[i].obj = o;
    }
    const ClassPictures out = outputPictures();
    GuiObject *signal =
        GUI_addLabel(s, GUI_LAYER_LABELS, 33, 209, 78, 21, "Signal", &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    GuiObject *clip = GUI_addLabel(s, GUI_LAYER_LABELS, 113, 209, 78, 21, "Clip", &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    for (GuiObject *o : {signal, clip})
        if (o != nullptr)
            o->textX = 22;
    if (signal != nullptr)
        signal->picture = out.byClass[GUI_SIGNAL_HIGH];
    if (clip != nullptr)
        clip->picture = out.byClass[GUI_SIGNAL_CLIP];
}

GuiObject *outputCursor(GuiScreenRec *, uint8_t cursor) {
    return arrowCursor(g_output.arrows, cursor);
}

void enterOutput(GuiScreenRec *) {
    GUI_updateOutputMeters(1);
}

bool tickOutput(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    GUI_updateOutputMeters(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

// GPIO page.
struct GpioPage {
    ArrowPair arrows;
    Indicator ports[kPorts];
    // The port states as last drawn. They mean something only once known is set, which
    // GUI_updateGpioStates does after its first full pass.
    GuiGpioPort last[kPorts] = {};
    bool known = false;
};
GpioPage g_gpio;

constexpr uint16_t kGpioRowY[3] = {78, 122, 166};

void buildGpio(GuiScreenRec *s) {
    // Also clears known, so the next update draws all ports whatever their state.
    g_gpio = GpioPage{};
    buildPageHead(s, "GPIO", GUI_titleGpio, 4, g_gpio.arrows, s->initialCursor);
    GUI_addPanel(s, 5, 54, 390, 150);
    GUI_addPanel(s, 5, 207, 390, 27);
    for (int i = 0; i < kPorts; ++i) {
        // Eight ports to a row: index 12, port 13, falls in column 4 of row 1, so x is 31 + 176 =
        // 207 and y is 122.
        const uint16_t x = uint16_t(31 + 44 * (i % 8)), y = kGpioRowY[i / 8];
        GUI_addLabel(s, GUI_LAYER_LABELS, x, uint16_t(y - 18), 29, 16, kNumbers[i], &TFTLCD_FontArial12,
                     GUI_ALIGN_CENTRE);
        GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_VALUES, nullptr);
        if (o == nullptr)
            continue;
        o->x = x;
        o->y = y;
        o->width = 29;
        o->height = 20;
        o->contentX = 4;
        g_gpio.ports[i].obj = o;
    }
    GuiObject *analog =
        GUI_addLabel(s, GUI_LAYER_LABELS, 33, 210, 78, 21, "Analog", &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    GuiObject *digital =
        GUI_addLabel(s, GUI_LAYER_LABELS, 113, 210, 78, 21, "Digital", &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    if (analog != nullptr) {
        analog->textX = 22;
        analog->picture = GUI_picture("gpio_analog");
    }
    if (digital != nullptr) {
        digital->textX = 22;
        digital->picture = GUI_picture("gpio_digital");
    }
}

GuiObject *gpioCursor(GuiScreenRec *, uint8_t cursor) {
    return arrowCursor(g_gpio.arrows, cursor);
}

void enterGpio(GuiScreenRec *) {
    GUI_updateGpioStates(1);
}

bool tickGpio(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    GUI_updateGpioStates(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

} // namespace

// Sorts a level into four classes: below -6000 none, -6000 to -1 low, 0 to 999 high, and from 1000
// clip. So -6001 is none while -6000 is already low. The result indexes ClassPictures.
uint8_t GUI_signalClass(int32_t level) {
    if (level < -8500)
        level = -8500;
    if (level > 999)
        return GUI_SIGNAL_CLIP;
    if (level < -6000)
        return GUI_SIGNAL_NONE;
    return level < 0 ? GUI_SIGNAL_LOW : GUI_SIGNAL_HIGH;
}

// Phantom wins over any gain. Otherwise a gain of 3400 or more is marked as microphone and 3399 or
// less as line. The results are literals, as the address comparison in showIndicator needs.
const char *GUI_inputMark(uint8_t phantom, int16_t preGain) {
    if (phantom != 0)
        return " P ";
    return preGain > 3399 ? " M " : " L ";
}

// Rewrites the clock and date when the minute or the validity changes, or when forced. Without a
// device or a reading it returns false and leaves the texts as they are.
bool GUI_updateClock(int force) {
    GuiDevice *d = device();
    if (d == nullptr)
        return false;
    std::tm now{};
    if (!d->localTime(now))
        return false;
    const bool valid = d->timeValid();
    // timegm may normalise the structure it is given, so it works on a copy and the fields printed
    // below stay as read.
    std::tm copy = now;
    // timegm takes the fields as UTC. As they hold local time, the result counts local seconds
    // since 1970, not UTC ones.
    const long seconds = long(timegm(&copy));
    // 12:34:00 and 12:34:59 give the same minute, so the texts are written once in that minute.
    // All invalid readings share -2: the dashes are written once and stay until the time becomes
    // valid.
    const long minute = valid ? seconds / 60 : -2;
    if (!force && minute == g_main.lastMinute)
        return false;
    g_main.lastMinute = minute;
    if (valid) {
        // The remainders bound the field widths for sane values: five characters fit the clock's 8
        // bytes and ten the date's 16. tm_mon counts from 0 and tm_year from 1900, hence the
        // additions.
        std::snprintf(g_main.clock, sizeof g_main.clock, "%02d:%02d", now.tm_hour % 100, now.tm_min % 100);
        std::snprintf(g_main.date, sizeof g_main.date, "%02d/%02d/%04d", now.tm_mday % 100, (now.tm_mon + 1) % 100,
                      (now.tm_year + 1900) % 10000);
    } else {
        std::strcpy(g_main.clock, "--:--");
        std::strcpy(g_main.date, "--/--/----");
    }
    // The texts changed in place, so the objects showing them must be marked for redraw. They are
    // found by the address of their text; if the screen does not exist, only the buffers are
    // updated.
    GuiScreenRec *s = GUI_screen(GUI_SCREEN_MAIN);
    if (s != nullptr)
        for (GuiObject *o = s->gfx.lists[GUI_LAYER_VALUES].head; o != nullptr; o = o->next)
            if (o->text == g_main.clock || o->text == g_main.date)
                GRAPHICS_invalidate(o);
    d->storeLocalTime(uint32_t(seconds));
    return true;
}

// Gives the live buffer, not a copy, so its content changes with a later GUI_updateClock.
const char *GUI_clockText() {
    return g_main.clock;
}

const char *GUI_dateText() {
    return g_main.date;
}

// Returns true if at least one indicator was set anew. The results are combined with |=, which
// does not short-circuit, so all channels are updated even after a change was found.
bool GUI_updateMainMeters(int force) {
    const ClassPictures in = inputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        changed |= showIndicator(g_main.rows[0][i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_IN, i))], nullptr,
                                 force != 0);
        // The choice is stored per port in g_main, so when the enables cannot be read the port
        // stays on the side it showed before.
        const bool outSide = flexShowsOutput(i, g_main.flexShowsOutput[i]);
        const uint8_t cls = GUI_signalClass(levelOf(outSide ? GUI_LEVEL_FLEX_OUT : GUI_LEVEL_FLEX_IN, i));
        changed |= showIndicator(g_main.rows[1][i], in.byClass[cls], nullptr, force != 0);
        changed |= showIndicator(g_main.rows[2][i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_OUT, i))],
                                 nullptr, force != 0);
    }
    return changed;
}

bool GUI_updateInputTypes(int force) {
    const ClassPictures in = inputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        // A channel without an earlier mark falls back on line, so markOf has something to return
        // even if its first read fails.
        const char *mark = markOf(GUI_IN_LINE, i, g_input.marks[i] != nullptr ? g_input.marks[i] : " L ");
        g_input.marks[i] = mark;
        changed |= showIndicator(g_input.channels[i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_IN, i))], mark,
                                 force != 0);
    }
    return changed;
}

bool GUI_updateFlexPorts(int force) {
    GuiDevice *d = device();
    // With this board type the page is left alone, even when forced.
    if (d != nullptr && d->ioBoardType() == 2)
        return false;
    const ClassPictures in = inputPictures(), out = outputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        // Unlike on the main screen, the choice starts at false on each pass, so a port whose
        // enables cannot be read is shown as an input.
        bool choice = false;
        if (flexShowsOutput(i, choice)) {
            changed |= showIndicator(g_flex.channels[i], out.byClass[GUI_signalClass(levelOf(GUI_LEVEL_FLEX_OUT, i))],
                                     "", force != 0);
            // The stored input mark is left alone while the port shows its output, so it is still
            // there as the fallback when the port turns back into an input.
            continue;
        }
        const char *mark = markOf(GUI_IN_FLEX, i, g_flex.marks[i] != nullptr ? g_flex.marks[i] : " L ");
        g_flex.marks[i] = mark;
        changed |= showIndicator(g_flex.channels[i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_FLEX_IN, i))], mark,
                                 force != 0);
    }
    return changed;
}

bool GUI_updateOutputMeters(int force) {
    const ClassPictures out = outputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        Indicator &ind = g_output.outputs[i];
        changed |=
            showIndicator(ind, out.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_OUT, i))], kNumbers[i], force != 0);
    }
    return changed;
}

// Reads all ports at once and redraws those whose picture may have changed. Without a device it
// returns false and known stays as it was.
bool GUI_updateGpioStates(int force) {
    GuiDevice *d = device();
    if (d == nullptr)
        return false;
    GuiGpioPort ports[kPorts] = {};
    d->gpioPorts(ports);
    const bool typeU = d->ioBoardType() == 2;
    bool changed = false;
    for (int i = 0; i < kPorts; ++i) {
        GuiGpioPort p = ports[i];
        // On this board the second twelve ports take their value from the first twelve: index 12
        // reads index 0, and 23 reads 11. Their output and analog settings stay their own.
        if (typeU && i >= 12)
            p.value = ports[i - 12].value;
        const GuiGpioPort &last = g_gpio.last[i];
        // The value counts for outputs only, because the picture of an input does not depend on
        // it. An input whose value toggles is therefore not redrawn.
        const bool differs = !g_gpio.known || p.output != last.output || p.analog != last.analog ||
                             (p.output != 0 && p.value != last.value);
        if (!differs && !force)
            continue;
        // The output setting is looked at first: an output shows on or off, and the analog setting
        // matters just for inputs.
        const GuiPicture *picture = p.output != 0 ? GUI_picture(p.value != 0 ? "gpio_on" : "gpio_off")
                                                  : GUI_picture(p.analog == 1 ? "gpio_analog" : "gpio_digital");
        // Forced, because the need to draw was already settled above. The result is still false if
        // the port has no object.
        changed |= showIndicator(g_gpio.ports[i], picture, nullptr, true);
        g_gpio.last[i] = p;
    }
    g_gpio.known = true;
    return changed;
}

// The first four hooks are build, enter, tick and cursor. The main screen has no cursor hook
// because it has nothing to select, and the menu has no enter hook because its content is fixed.
const GuiPage GUI_pageMain = {buildMain, enterMain, tickMain, nullptr, nullptr, nullptr, nullptr};
const GuiPage GUI_pageMenu = {buildMenu, nullptr, tickMenu, menuCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageInput = {buildInput, enterInput, tickInput, inputCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageFlex = {buildFlex, enterFlex, tickFlex, flexCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageOutput = {buildOutput, enterOutput, tickOutput, outputCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageGpio = {buildGpio, enterGpio, tickGpio, gpioCursor, nullptr, nullptr, nullptr};

// Ties the pages in this file to their screen ids, then has the device pages registered too. Id
// and page must match the rows in GUI_pagesF.
void GUI_registerPagesF() {
    GUI_registerPage(GUI_SCREEN_MAIN, &GUI_pageMain);
    GUI_registerPage(GUI_SCREEN_MENU, &GUI_pageMenu);
    GUI_registerPage(GUI_SCREEN_INPUT, &GUI_pageInput);
    GUI_registerPage(GUI_SCREEN_FLEX, &GUI_pageFlex);
    GUI_registerPage(GUI_SCREEN_OUTPUT, &GUI_pageOutput);
    GUI_registerPage(GUI_SCREEN_GPIO, &GUI_pageGpio);
    GUI_registerDevicePagesF();
}
