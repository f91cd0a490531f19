// The GPIO page: direction, analog mode and output value of the 24 ports.
#include "indicators.hpp"
#include "page_common.hpp"

#include "gui/pages.hpp"
#include "gui/pictures.hpp"

using namespace guipages;

namespace {

// Shows the direction, analog mode and output value of the GPIO ports as small pictures. buildGpio
// creates empty indicator objects, and GUI_updateGpioStates gives them pictures on entry and on
// later ticks. The last state drawn is kept per port so that unchanged ports are skipped.
struct GpioPage {
    guidev::Arrows arrows;
    Indicator ports[kPorts];
    GuiGpioPort last[kPorts] = {};
    bool known = false;
};
GpioPage g_gpio;

constexpr uint16_t kGpioRowY[3] = {78, 122, 166};

void buildGpio(GuiScreenRec *s) {
    // Resetting the record also clears known, so the first update after a build draws every port.
    g_gpio = GpioPage{};
    g_gpio.arrows = guidev::pageHead(s, "GPIO", 4, true, GUI_titleGpio);
    GUI_addPanel(s, 5, 54, 390, 150);
    GUI_addPanel(s, 5, 207, 390, 27);
    for (int i = 0; i < kPorts; ++i) {
        // Eight ports to a row: index 13 falls in column 5 of row 1, giving x 251 and y 122, with
        // its number at y 104.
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
    addWideLegend(s, 33, 210, GUI_picture("gpio_analog"), "Analog");
    addWideLegend(s, 113, 210, GUI_picture("gpio_digital"), "Digital");
}

GuiObject *gpioCursor(GuiScreenRec *, uint8_t cursor) {
    return g_gpio.arrows.at(cursor);
}

} // namespace

bool GUI_updateGpioStates(int force) {
    GuiDevice *d = GUI_device();
    if (d == nullptr)
        return false;
    GuiGpioPort ports[kPorts] = {};
    d->gpioPorts(ports);
    const bool typeU = d->ioBoardType() == 2;
    bool changed = false;
    for (int i = 0; i < kPorts; ++i) {
        GuiGpioPort p = ports[i];
        // On board type 2 the upper twelve ports show the value of the port twelve below; index 15
        // takes the value of index 3. Direction and analog mode stay their own.
        if (typeU && i >= 12)
            p.value = ports[i - 12].value;
        const GuiGpioPort &last = g_gpio.last[i];
        // The value counts only for outputs, since an input's picture depends on its analog mode
        // alone.
        const bool differs = !g_gpio.known || p.output != last.output || p.analog != last.analog ||
                             (p.output != 0 && p.value != last.value);
        if (!differs && !force)
            continue;
        const GuiPicture *picture = p.output != 0 ? GUI_picture(p.value != 0 ? "gpio_on" : "gpio_off")
                                                  : GUI_picture(p.analog == 1 ? "gpio_analog" : "gpio_digital");
        // Forced because the comparison has already been made above.
        changed |= showIndicator(g_gpio.ports[i], GUI_SIGNAL_NONE, picture, nullptr, true);
        g_gpio.last[i] = p;
    }
    g_gpio.known = true;
    return changed;
}

const GuiPage GUI_pageGpio = {buildGpio,
                              refreshEnter<GUI_updateGpioStates>,
                              refreshTick<GUI_updateGpioStates>,
                              gpioCursor,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
