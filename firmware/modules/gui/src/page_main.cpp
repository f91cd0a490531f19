// The main screen: clock, date and the input, flex and output meters.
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

struct MainPage {
    Indicator rows[3][kChannels]; // line inputs, flex ports, line outputs
    bool flexShowsOutput[kChannels] = {};
    char clock[8] = "--:--";
    char date[16] = "--/--/----";
    long lastMinute = -1; // minutes since 1970 of the last reading, -2 when time not valid
};
MainPage g_main;

void buildMain(GuiScreenRec *s) {
    GuiObject *title = GUI_addTitle(s, "Vorn", &TFTLCD_FontMontsLt30, 55);
    if (title != nullptr) {
        title->hAlign = GUI_ALIGN_LEFT;
        title->textX = 28;
    }
    GUI_addPicture(s, GUI_LAYER_LABELS, 332, 19, GUI_picture("logo"), nullptr);
    GUI_addPanel(s, 5, 66, 390, 168);
    GUI_addLabel(s, GUI_LAYER_VALUES, 37, 88, 150, 13, g_main.clock, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    GUI_addLabel(s, GUI_LAYER_VALUES, 209, 88, 150, 13, g_main.date, &TFTLCD_FontArial10, GUI_ALIGN_RIGHT);
    static const char *const kRows[3] = {"Input", "Flex", "Output"};
    static constexpr uint16_t kRowY[3] = {111, 141, 171};
    for (int r = 0; r < 3; ++r) {
        GUI_addLabel(s, GUI_LAYER_LABELS, 37, kRowY[r], 50, 13, kRows[r], &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
        for (int i = 0; i < kChannels; ++i) {
            g_main.rows[r][i] = Indicator{};
            g_main.rows[r][i].obj =
                GUI_addPicture(s, GUI_LAYER_VALUES, uint16_t(136 + 30 * i), kRowY[r], nullptr, nullptr);
        }
    }
    GUI_addBar(s, GUI_LAYER_LABELS, 33, 133, 327, 2, GUI_COLOUR_SEPARATOR);
    GUI_addBar(s, GUI_LAYER_LABELS, 33, 161, 327, 2, GUI_COLOUR_SEPARATOR);
    for (bool &b : g_main.flexShowsOutput)
        b = false;
    g_main.lastMinute = -1;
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
    const long seconds = long(timegm(&copy));
    const long minute = valid ? seconds / 60 : -2;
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
    const ClassPictures in = inputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        changed |= showIndicator(g_main.rows[0][i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_IN, i))], nullptr,
                                 force != 0);
        const bool outSide = flexShowsOutput(i, g_main.flexShowsOutput[i]);
        const uint8_t cls = GUI_signalClass(levelOf(outSide ? GUI_LEVEL_FLEX_OUT : GUI_LEVEL_FLEX_IN, i));
        changed |= showIndicator(g_main.rows[1][i], in.byClass[cls], nullptr, force != 0);
        changed |= showIndicator(g_main.rows[2][i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_OUT, i))],
                                 nullptr, force != 0);
    }
    return changed;
}

const GuiPage GUI_pageMain = {buildMain, enterMain, tickMain, nullptr, nullptr, nullptr, nullptr};
