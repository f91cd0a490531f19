// The Versions page: software, firmware and hardware versions read at start-up.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_versions.hpp"

#include "gui/hardware_texts.hpp"
#include "testapp/tapp_context.hpp"
#include "testapp/tprop_store.hpp"

#include <cstdio>
#include <cstring>

using namespace tgui;

namespace {

struct Versions {
    Head head;
    TguiObject panel, labels[5], values[5];
    // Sixteen characters and the NUL for each row; the value labels point at these buffers.
    char text[5][17];
} g;

TguiPage g_page;

// Rewrites the buffers in place. The labels hold their addresses, so the new text shows at the
// next draw without setting the labels again.
void fillValues() {
    const tapp_context_t &c = tapp_context();
    // The stored text need not end in a NUL: 16 characters at most.
    std::snprintf(g.text[0], sizeof g.text[0], "%.16s", tprop_settings.store.device.version.text);
    std::snprintf(g.text[1], sizeof g.text[1], "%d.%d.%d", c.ioFwVersion[1], c.ioFwVersion[2], c.ioFwVersion[3]);
    // The version is taken apart in memory order and byte 0 is not shown: the bytes 9, 1, 4, 2
    // give "1.4.2".
    uint8_t main[4];
    std::memcpy(main, &c.mcuFwVersion, sizeof main);
    std::snprintf(g.text[2], sizeof g.text[2], "%d.%d.%d", main[1], main[2], main[3]);
    std::snprintf(g.text[3], sizeof g.text[3], "%s", tgui_ioHardwareText(c.ioHwVersion));
    std::snprintf(g.text[4], sizeof g.text[4], "%s", tgui_mainHardwareText(c.boardInfo.version));
}

// The reset must come before the focus, since it clears the selection of each list, and the values
// must be filled before the draw. Cursor 1 is neutral and belongs to the second dot.
void enter() {
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[1]);
    g_page.cursor = 1;
    fillValues();
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel});
    g_page.state->state.store(TGUI_VERSIONS);
}

// The ends 0 and 2 must agree with the carousel limits the dial table uses for this page, or the
// wrong arrow lights up.
void shown() {
    focusArrows(&g_page, g.head, g_page.cursor, 0, 2);
    tgui_drawAll(&g_page);
}

} // namespace

const char *tgui_ioHardwareText(unsigned version) {
    return GUI_ioHardwareText(version);
}

const char *tgui_mainHardwareText(unsigned version) {
    return GUI_mainHardwareText(version);
}

// Rows run from 0 to 4; a row outside that range gives null.
const char *tgui_versionsValue(int row) {
    return row >= 0 && row < 5 ? g.text[row] : nullptr;
}

void tgui_stepVersionsPage() {
    step(&g_page, TGUI_VERSIONS_ENTER, TGUI_VERSIONS, enter, shown);
}

// Unlike the Update page, the objects are added once here; an entry only refills the value texts.
TguiPage *tgui_buildVersionsPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, nullptr, state, lcd);
    head(&g_page, g.head, "Versions", 6, 55, 20, 170, 49, 2);
    box(&g_page, L_BACK, g.panel, 5, 65, 390, 165, true, kPanelFill);
    static const char *const kLabels[5] = {"Software Vorn", "Firmware IO", "Firmware MAIN", "Hardware IO",
                                           "Hardware MAIN"};
    for (int r = 0; r < 5; ++r) {
        // Five rows of 33 pixels fill the panel exactly: they start at 65, 98, 131, 164 and 197,
        // and the last ends at 230, which is 65 + 165.
        const int y = 65 + 33 * r;
        box(&g_page, L_ITEMS, g.labels[r], 10, y, 380, 33, false, kPanelFill);
        text(g.labels[r], kLabels[r], &TFTLCD_FontArial12, H_LEFT, V_CENTRE, 44);
        textOnly(g.labels[r]);
        label(&g_page, L_TEXT, g.values[r], 190, y + 6, 150, 20, kPanelFill, g.text[r], &TFTLCD_FontArial12, H_RIGHT);
    }
    return &g_page;
}
