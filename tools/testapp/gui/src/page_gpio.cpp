// The GPIO page: 24 icons, input active or idle, output on or off. Model F:
// one per GPIO, by its direction; model U: GPIs 1-12, then GPOs 1-12.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_pages.hpp"

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_store.hpp"

#include <cstdio>

using namespace tgui;

namespace {

struct Gpio {
    Head head;
    TguiObject panel, legendPanel, icons[24], legend[2];
    char numbers[24][12];
    int value[24];
    int direction[24];
} g;

TguiThread g_thread;
TguiPage g_page;

int tick(TguiThread *) {
    tgui_updateGpioIcons(0);
    tgui_drawAll(&g_page);
    return 0;
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_GPIO, true, tick);
}

void enter() {
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[3]);
    g_page.cursor = 25;
    tgui_updateGpioIcons(1);
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel, &g.legendPanel});
    g_page.state->state.store(TGUI_GPIO);
    tgui_startPageThread(&g_page, thread);
}

void shown() {
    pthread_mutex_lock(&g_thread.mutex);
    focusArrows(&g_page, g.head, g_page.cursor, 24, 26);
    tgui_drawAll(&g_page);
    pthread_mutex_unlock(&g_thread.mutex);
}


// The stored ENABLE of an output (0 when the lookup fails).
int outputEnable(uint32_t address) {
    uint8_t *enable = nullptr;
    if (tprop_enablePtr(address, &tprop_settings.store, &enable) == 0 && enable != nullptr)
        return *enable;
    return 0;
}

// Icon i: direction (0 input, else output) and state.
void iconState(int i, int &direction, int &value) {
#if TPROP_MODEL_IS_U
    if (i < 12) {
        direction = 0;
        value = tprop_settings.store.gpi[i].gpiValue.f1 == 1 ? 1 : 0;
    } else {
        direction = 1;
        value = outputEnable(0x09970000u + uint32_t(i - 12));
    }
#else
    const tprop_gpio_t &gpio = tprop_settings.store.gpio[i];
    direction = gpio.direction;
    value = direction == 0 ? (gpio.gpiValue.f1 == 1 ? 1 : 0) : outputEnable(0x06970000u + uint32_t(i));
#endif
}

} // namespace

int tgui_updateGpioIcons(int force) {
    bool any = false;
    for (int i = 0; i < 24; ++i) {
        int direction = 0, value = 0;
        iconState(i, direction, value);
        if (!force && value == g.value[i] && direction == g.direction[i])
            continue;
        g.value[i] = value;
        g.direction[i] = direction;
        const char *name = direction == 0 ? (value ? "gpi_active" : "gpi_idle") : (value ? "gpo_on" : "gpo_off");
        setPicture(g.icons[i], tgui_picture(name));
        any = true;
    }
    return any ? 1 : 0;
}

void tgui_stepGpioPage() {
    step(&g_page, TGUI_GPIO_ENTER, TGUI_GPIO, enter, shown);
}

TguiPage *tgui_buildGpioPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    head(&g_page, g.head, "GPIO", 6, 45, 15, 160, 39, 4);
    box(&g_page, L_BACK, g.panel, 5, 54, 390, 147, true, kPanelFill);
    box(&g_page, L_BACK, g.legendPanel, 5, 203, 390, 32, true, kPanelFill);
    for (int i = 0; i < 24; ++i) {
        std::snprintf(g.numbers[i], sizeof g.numbers[i], "%d", i + 1);
        // The number as text 20 pixels above the icon; the second row's
        // numbers would lie on the first row's icons, so they go below.
        const bool first = i < 12;
        box(&g_page, L_MARKS, g.icons[i], 22 + 30 * (i % 12), first ? 86 : 126, 25, 40, false, kPanelFill);
        text(g.icons[i], g.numbers[i], &TFTLCD_FontArial10, H_CENTRE, first ? V_TOP : V_BOTTOM, 0, first ? -20 : 0);
        if (!first)
            g.icons[i].height = 40 + 16; // the text box reaches below the icon
        textOnly(g.icons[i]);            // the icon covers its box
        g.value[i] = g.direction[i] = -1;
    }
    static const struct {
        const char *text, *icon;
        int x;
    } kLegend[2] = {{"Analog", "leg_analog", 22}, {"Digital", "leg_digital", 102}};
    for (int i = 0; i < 2; ++i) {
        box(&g_page, L_ITEMS, g.legend[i], kLegend[i].x, 212, 80, 16, false, kPanelFill);
        g.legend[i].picture = tgui_picture(kLegend[i].icon);
        textOnly(g.legend[i]);
        text(g.legend[i], kLegend[i].text, &TFTLCD_FontArial10, H_LEFT, V_CENTRE, 25);
    }
    return &g_page;
}
