// The main screen: clock, date and the rows of level indicators of the
// model (Vorn F: inputs, flex ports, outputs; Vorn U: inputs 1 to 8, 9 to
// 12, outputs), and the Vorn U's status line.
#include "indicators.hpp"

#include "gui/pages.hpp"
#include "gui/pictures.hpp"
#include "gui/style.hpp"

#include "front/fonts.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace guipages;

namespace {

// A row of level indicators: its label (none: no label), height, the level
// words it shows and the first of its channels.
enum class RowKind : uint8_t { LineIn, Flex, LineOut };
struct MainRow {
    const char *label;
    uint16_t y;
    RowKind kind;
    uint8_t first, count;
};
// A model's main screen as data.
struct MainLayout {
    MainRow rows[3];
    uint16_t separators[2];
    uint8_t separatorCount;
    bool statusLine; // the status line (159,205) 200x13
};

// Vorn F: inputs, flex ports (input or output side) and outputs.
constexpr MainLayout kLayoutF = {{{"Input", 111, RowKind::LineIn, 0, 8},
                                  {"Flex", 141, RowKind::Flex, 0, 8},
                                  {"Output", 171, RowKind::LineOut, 0, 8}},
                                 {133, 161},
                                 2,
                                 false};
// Vorn U: inputs 1 to 8, inputs 9 to 12 without a label, outputs.
constexpr MainLayout kLayoutU = {{{"Input", 111, RowKind::LineIn, 0, 8},
                                  {nullptr, 141, RowKind::LineIn, 8, 4},
                                  {"Output", 171, RowKind::LineOut, 0, 8}},
                                 {161, 0},
                                 1,
                                 true};

struct MainPage {
    const MainLayout *layout = &kLayoutF;
    Indicator rows[3][kChannels];
    bool flexShowsOutput[kChannels] = {};
    char clock[8] = "--:--";
    char date[16] = "--/--/----";
    char status[32] = "";    // the status line: empty
    int64_t lastMinute = -1; // minutes since 1970 of the last reading, -2 when time not valid
};
MainPage g_main;

void buildMainWith(GuiScreenRec *s, const MainLayout &layout) {
    g_main.layout = &layout;
    GuiObject *title = GUI_addTitle(s, "Vorn", &TFTLCD_FontMontsLt30, 55);
    if (title != nullptr) {
        title->hAlign = GUI_ALIGN_LEFT;
        title->textX = 28;
    }
    GUI_addPicture(s, GUI_LAYER_LABELS, 332, 19, GUI_picture("logo"), nullptr);
    GUI_addPanel(s, 5, 66, 390, 168);
    GUI_addLabel(s, GUI_LAYER_VALUES, 37, 88, 150, 13, g_main.clock, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    GUI_addLabel(s, GUI_LAYER_VALUES, 209, 88, 150, 13, g_main.date, &TFTLCD_FontArial10, GUI_ALIGN_RIGHT);
    for (int r = 0; r < 3; ++r) {
        const MainRow &row = layout.rows[r];
        if (row.label != nullptr)
            GUI_addLabel(s, GUI_LAYER_LABELS, 37, row.y, 50, 13, row.label, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
        for (int i = 0; i < kChannels; ++i) {
            g_main.rows[r][i] = Indicator{};
            if (i < row.count)
                g_main.rows[r][i].obj =
                    GUI_addPicture(s, GUI_LAYER_VALUES, uint16_t(136 + 30 * i), row.y, nullptr, nullptr);
        }
    }
    for (int k = 0; k < layout.separatorCount; ++k)
        GUI_addBar(s, GUI_LAYER_LABELS, 33, layout.separators[k], 327, 2, GUI_COLOUR_SEPARATOR);
    if (layout.statusLine) {
        g_main.status[0] = '\0';
        GUI_addLabel(s, GUI_LAYER_VALUES, 159, 205, 200, 13, g_main.status, &TFTLCD_FontArial10, GUI_ALIGN_RIGHT);
    }
    for (bool &b : g_main.flexShowsOutput)
        b = false;
    g_main.lastMinute = -1;
}

void buildMain(GuiScreenRec *s) {
    buildMainWith(s, kLayoutF);
}

void buildMainU(GuiScreenRec *s) {
    buildMainWith(s, kLayoutU);
}

void enterMain(GuiScreenRec *) {
    GUI_updateClock(1);
    GUI_updateMainMeters(1);
}

bool tickMain(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    GUI_updateClock(0);
    GUI_updateMainMeters(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

// The class of channel i of a row.
uint8_t rowClass(const MainRow &row, int i) {
    const int channel = row.first + i;
    switch (row.kind) {
    case RowKind::LineIn:
        return GUI_signalClass(levelOf(GUI_LEVEL_LINE_IN, channel));
    case RowKind::LineOut:
        return GUI_signalClass(levelOf(GUI_LEVEL_LINE_OUT, channel));
    case RowKind::Flex: {
        const bool outSide = flexShowsOutput(channel, g_main.flexShowsOutput[channel]);
        return GUI_signalClass(levelOf(outSide ? GUI_LEVEL_FLEX_OUT : GUI_LEVEL_FLEX_IN, channel));
    }
    }
    return GUI_SIGNAL_NONE;
}

// Refreshes the rows the filter picks; true when an indicator changed.
template <typename Pick> bool refreshRows(int force, Pick pick) {
    const ClassPictures in = inputPictures();
    bool changed = false;
    for (int r = 0; r < 3; ++r) {
        const MainRow &row = g_main.layout->rows[r];
        if (!pick(row))
            continue;
        for (int i = 0; i < row.count; ++i) {
            const uint8_t cls = rowClass(row, i);
            changed |= showIndicator(g_main.rows[r][i], cls, in.byClass[cls], nullptr, force != 0);
        }
    }
    return changed;
}

} // namespace

bool GUI_updateClock(int force) {
    GuiDevice *d = GUI_device();
    if (d == nullptr)
        return false;
    std::tm now{};
    if (!d->localTime(now))
        return false;
    const bool valid = d->timeValid();
    std::tm copy = now;
    // 64 bits: a long is 32 on the device and would wrap after January 2038.
    const int64_t seconds = int64_t(timegm(&copy));
    const int64_t minute = valid ? seconds / 60 : -2;
    if (!force && minute == g_main.lastMinute)
        return false;
    g_main.lastMinute = minute;
    if (valid) {
        std::snprintf(g_main.clock, sizeof g_main.clock, "%02d:%02d", now.tm_hour % 100, now.tm_min % 100);
        std::snprintf(g_main.date, sizeof g_main.date, "%02d/%02d/%04d", now.tm_mday % 100, (now.tm_mon + 1) % 100,
                      (now.tm_year + 1900) % 10000);
    } else {
        std::strcpy(g_main.clock, "--:--");
        std::strcpy(g_main.date, "--/--/----");
    }
    GuiScreenRec *s = GUI_screen(GUI_SCREEN_MAIN);
    if (s != nullptr)
        for (GuiObject *o = s->gfx.lists[GUI_LAYER_VALUES].head; o != nullptr; o = o->next)
            if (o->text == g_main.clock || o->text == g_main.date)
                GRAPHICS_invalidate(o);
    d->storeLocalTime(uint32_t(seconds));
    return true;
}

const char *GUI_clockText() {
    return g_main.clock;
}

const char *GUI_dateText() {
    return g_main.date;
}

bool GUI_updateMainMeters(int force) {
    return refreshRows(force, [](const MainRow &) { return true; });
}

bool GUI_updateMainInputMeters(int force) {
    return refreshRows(force, [](const MainRow &row) { return row.kind == RowKind::LineIn && row.first == 0; });
}

bool GUI_updateMainInput2Meters(int force) {
    return refreshRows(force, [](const MainRow &row) { return row.kind == RowKind::LineIn && row.first != 0; });
}

bool GUI_updateMainOutputMeters(int force) {
    return refreshRows(force, [](const MainRow &row) { return row.kind == RowKind::LineOut; });
}

const GuiPage GUI_pageMain = {buildMain, enterMain, tickMain, nullptr, nullptr, nullptr, nullptr, nullptr};
const GuiPage GUI_pageMainU = {buildMainU, enterMain, tickMain, nullptr, nullptr, nullptr, nullptr, nullptr};
