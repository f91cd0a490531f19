// The Vorn U's GPIO page: GPI 1 to 12 (indicators 1 to 12) and GPO 1 to 12
// (indicators 13 to 24), each showing its state on a 25x40 picture.
#include "indicators.hpp"
#include "page_common.hpp"

#include "gui/pages.hpp"
#include "gui/pictures.hpp"

#include "front/fonts.hpp"
#include "log/Log.hpp"

using namespace guipages;

namespace {

struct GpioPageU {
    guidev::Arrows arrows;
    Indicator indicators[GUI_GPI_COUNT + GUI_GPO_COUNT];
    uint8_t value[GUI_GPI_COUNT + GUI_GPO_COUNT] = {}; // the value shown (0 at start)
    bool gpoSeen[GUI_GPO_COUNT] = {};                  // a GPO indicator refreshed since the start
};
GpioPageU g_gpioU;

constexpr int kIndicators = GUI_GPI_COUNT + GUI_GPO_COUNT;

const LegendEntry kLegend[] = {
    {22, 210, 80, 16, "gpio_analog", "Analog", &TFTLCD_FontArial12, 22},
    {102, 210, 80, 16, "gpio_digital", "Digital", &TFTLCD_FontArial12, 22},
};

void buildGpioU(GuiScreenRec *s) {
    g_gpioU = GpioPageU{};
    g_gpioU.arrows = guidev::pageHead(s, "GPIO", 4, true, GUI_titleGpio);
    GUI_addPanel(s, 5, 54, 390, 145);
    GUI_addPanel(s, 5, 202, 390, 32);
    const GuiPicture *neutral = GUI_picture("gpio_neutral");
    for (int k = 0; k < kIndicators; ++k) {
        const bool gpi = k < GUI_GPI_COUNT;
        const uint16_t x = uint16_t(22 + 30 * (k % GUI_GPI_COUNT)), y = gpi ? 86 : 126;
        // Numbers of the GPIs above their pictures, of the GPOs below.
        GUI_addLabel(s, GUI_LAYER_LABELS, x, uint16_t(gpi ? y - 20 : y + 42), 25, 16, kNumbers[k], &TFTLCD_FontArial12,
                     GUI_ALIGN_CENTRE);
        g_gpioU.indicators[k].obj = GUI_addPicture(s, GUI_LAYER_VALUES, x, y, neutral, nullptr);
        g_gpioU.indicators[k].shownPicture = neutral;
    }
    addLegendEntries(s, kLegend, int(sizeof kLegend / sizeof kLegend[0]));
}

GuiObject *gpioCursor(GuiScreenRec *, uint8_t cursor) {
    return g_gpioU.arrows.at(cursor);
}

} // namespace

bool GUI_updateGpioIndicators(int force) {
    GuiDevice *d = GUI_device();
    if (d == nullptr)
        return false;
    static const GuiPicture *const kGpi[2] = {GUI_picture("gpi_inactive"), GUI_picture("gpi_active")};
    static const GuiPicture *const kGpo[2] = {GUI_picture("gpo_off"), GUI_picture("gpo_on")};
    bool changed = false;
    for (int k = 0; k < kIndicators; ++k) {
        uint8_t raw = 0;
        bool first = false;
        if (k < GUI_GPI_COUNT) {
            if (d->gpiValue(k, raw) != 0)
                continue; // nothing to show: the indicator stays as it is
            raw = raw == 1;
        } else {
            const int j = k - GUI_GPI_COUNT;
            if (d->gpoEnable(j, raw) != 0) {
                // Not a GPI/GPO board (or no answer): the icon stays.
                log_error("error prop_getGpoEnable %d", k);
                continue;
            }
            raw = raw != 0;
            first = !g_gpioU.gpoSeen[j];
            g_gpioU.gpoSeen[j] = true;
        }
        if (!force && !first && raw == g_gpioU.value[k])
            continue;
        g_gpioU.value[k] = raw;
        const GuiPicture *picture = k < GUI_GPI_COUNT ? kGpi[raw] : kGpo[raw];
        changed |= showIndicator(g_gpioU.indicators[k], raw, picture, nullptr, true);
    }
    return changed;
}

const GuiPage GUI_pageGpioU = {buildGpioU,
                               refreshEnter<GUI_updateGpioIndicators>,
                               refreshTick<GUI_updateGpioIndicators>,
                               gpioCursor,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
