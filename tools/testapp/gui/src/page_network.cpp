// The Network page: the live network configuration as a form of eight rows
// (DHCP, five addresses, Apply, Back), an octet editor for the addresses and
// Apply through the IP property.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_dial.hpp"
#include "testgui/tgui_pages.hpp"

#include "command/cmd_types.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_store.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

using namespace tgui;

namespace {

// Edits a working copy of the network configuration and hands it to the settings store only on
// Apply. enter loads the copy from the installed reader or the settings image,
// tgui_fillNetworkRows turns it into texts for six visible rows, and tgui_networkAction carries
// out the dial's outcomes on it. An address is edited in a second copy, g.editor, which EditRow
// fills and OctetOk writes back. The page has no thread of its own: its step function does the
// drawing, and the stored state decides whether the editor is drawn over the form.
const char *const kLabels[8] = {"DHCP", "IP address", "Subnet mask", "Gateway", "DNS1", "DNS2", "Apply", "Back"};

// The page's working copy of the configuration.
struct EditRecord {
    int dhcp = 0;
    // One line per address in the order of the form, most significant octet first; form row r
    // belongs to octets[r - 1].
    uint8_t octets[5][4] = {};
    // Entry 0 is the DHCP text, 1 to 5 are the addresses. The rows point into these buffers.
    char texts[6][32] = {};
};

struct OctetEditor {
    int row = 1;   // 1 to 5
    int index = 0; // 0 to 3, 4 "OK"
    // The octets under edit; g.edit keeps the old ones until OctetOk.
    uint8_t bytes[4] = {};
    char text[32] = {};
    char octet[4] = {};
};

struct Network {
    // Six labels and values serve eight rows by scrolling, while the markers are one per row.
    TguiObject title, left, right, dot, labelPanel, valuePanel, scroll, markers[8], labels[6], values[6];
    TguiObject octet, ok;
    EditRecord edit;
    OctetEditor editor;
} g;

TguiPage g_page;
std::atomic<int (*)(tgui_netConfig_t *)> g_reader{nullptr};

// The IP record of the settings image, when no live reader is installed.
int readImage(tgui_netConfig_t *out) {
    const tcmd_ip_t &ip = tprop_settings.store.device.ip;
    out->dhcp = ip.flag;
    for (int i = 0; i < 5; ++i)
        out->addr[i] = ip.addr[i];
    return 0;
}

void formatAddress(char *out, std::size_t size, const uint8_t b[4]) {
    std::snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// A character outside the font's range adds nothing. Spacing is counted after the last character
// too, so a caller that wants the visible width takes one spacing off.
int textWidth(const TFTLCD_Font *font, const char *text) {
    int w = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        const auto ch = uint8_t(*c);
        if (ch >= font->startChar && ch <= font->endChar && font->pFontTbl != nullptr)
            w += font->pFontTbl[ch - font->startChar].width + font->spacing;
    }
    return w;
}

// The octet being edited, drawn in place over the row's value (state-2
// look), and in octet select the "OK" at the right end of the value box.
void drawEditor(int visible, bool select) {
    OctetEditor &e = g.editor;
    TguiObject &value = g.values[visible];
    formatAddress(e.text, sizeof e.text, e.bytes);
    // The row shows the editor's text instead of the stored one. It is drawn at once, so that the
    // highlighted octet can be laid over it.
    value.text = e.text;
    tgui_markDirty(&value);
    tgui_drawObject(&value);

    const TFTLCD_Font *font = value.font;
    const int spacing = font->spacing;
    const int full = textWidth(font, e.text) - spacing;
    // Repeats the centring of the value text to find its left edge: with x 200, width 185 and a
    // text 80 wide, 200 + 92 - 40 = 252. A text wider than the box starts at the box edge.
    int x = value.x + value.width / 2 - full / 2;
    if (x < value.x)
        x = value.x;
    char prefix[32];
    int dots = 0, n = 0;
    for (; e.text[n] != '\0' && dots < e.index && e.index < 4; ++n) {
        prefix[n] = e.text[n];
        if (e.text[n] == '.')
            ++dots;
    }
    prefix[n] = '\0';
    if (e.index < 4) {
        std::snprintf(e.octet, sizeof e.octet, "%d", e.bytes[e.index]);
        // The prefix width includes its trailing spacing, so the octet lands exactly on its own
        // digits.
        g.octet.x = uint16_t(x + textWidth(font, prefix));
        g.octet.y = value.y;
        g.octet.width = uint16_t(textWidth(font, e.octet));
        g.octet.height = value.height;
        g.octet.text = e.octet;
        g.octet.textState = 2;
        g.octet.flags = GUI_FLAG_REDRAW_TEXT;
        tgui_drawObject(&g.octet);
    }
    if (select) {
        const int okWidth = textWidth(font, "OK");
        // Leaves 5 pixels to the right edge of the value box.
        g.ok.x = uint16_t(value.x + value.width - 5 - okWidth);
        g.ok.y = value.y;
        g.ok.width = uint16_t(okWidth);
        g.ok.height = value.height;
        // Index 4 means the cursor is on "OK", which then gets the same state as an edited octet.
        g.ok.textState = e.index == 4 ? 2 : GUI_STATE_SELECTED;
        g.ok.flags = GUI_FLAG_REDRAW_TEXT;
        tgui_drawObject(&g.ok);
    }
}

// Cursor 0 to 7 is a form row, 8 the left arrow, 10 the right arrow; at 9 nothing is focused. Each
// list gets a new focus only when its selection differs.
void focusRows(uint8_t cursor) {
    TguiList *arrows = tgui_list(&g_page, L_ARROWS), *labels = tgui_list(&g_page, L_ITEMS),
             *values = tgui_list(&g_page, L_MARKS), *markers = tgui_list(&g_page, L_TEXT);
    TguiObject *arrow = cursor == 8 ? &g.left : cursor == 10 ? &g.right : nullptr;
    if (arrows->selected != arrow)
        tgui_setFocus(arrows, arrow);
    const bool row = cursor <= 7;
    // Rows 5 to 7 all use the bottom slot; the form scrolls beneath it.
    const int visible = cursor >= 5 ? 5 : cursor;
    TguiObject *label = row ? &g.labels[visible] : nullptr, *value = row ? &g.values[visible] : nullptr;
    TguiObject *marker = row ? &g.markers[cursor] : nullptr;
    if (labels->selected != label)
        tgui_setFocus(labels, label);
    if (values->selected != value)
        tgui_setFocus(values, value);
    if (markers->selected != marker)
        tgui_setFocus(markers, marker);
    // Cursor 7 gives first = 2, so rows 2 to 7 are visible and "Back" is in the bottom slot. Off
    // the rows the form returns to the top.
    const int first = row && cursor >= 5 ? cursor - 5 : 0;
    // The label pointer in the top slot tells which row is first, so the rows are refilled only
    // when the scroll position changes.
    if (g.labels[0].text != kLabels[first])
        tgui_fillNetworkRows(first);
}

// The parts of the label and value panels that no row covers.
void fillPanelStrips() {
    // With the layout from the build function the rows span y 67 to 235 and the panels 65 to 240,
    // leaving strips of 2 and 5 pixels.
    const int rowsTop = g.labels[0].y, rowsBottom = g.labels[5].y + g.labels[5].height;
    // The fills below go straight to the LCD, so the draw mutex is taken here.
    pthread_mutex_lock(GRAPHICS_drawMutex());
    for (const TguiObject *panel : {&g.labelPanel, &g.valuePanel}) {
        const uint16_t colour = panel == &g.labelPanel ? kPanelFill : kLightFill;
        lcdFillRetangle(g_page.lcd, panel->x, panel->y, panel->width, uint16_t(rowsTop - panel->y), colour);
        lcdFillRetangle(g_page.lcd, panel->x, uint16_t(rowsBottom), panel->width,
                        uint16_t(panel->y + panel->height - rowsBottom), colour);
    }
    pthread_mutex_unlock(GRAPHICS_drawMutex());
}

void enter() {
    tgui_netConfig_t live{};
    auto reader = g_reader.load();
    // When the read fails, the working copy stays as it was. Addresses hold the first octet in the
    // top byte: 0xC0A80001 becomes 192, 168, 0, 1.
    if ((reader != nullptr ? reader(&live) : readImage(&live)) == 0) {
        g.edit.dhcp = live.dhcp;
        for (int i = 0; i < 5; ++i)
            for (int b = 0; b < 4; ++b)
                g.edit.octets[i][b] = uint8_t(live.addr[i] >> (24 - 8 * b));
    }
    tgui_clearAround(&g_page, {&g.title, &g.labelPanel});
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.dot);
    // Neither a row nor an arrow, so the page opens without a focus on either.
    g_page.cursor = 9;
    tgui_fillNetworkRows(0);
    fillPanelStrips();
    tgui_drawAll(&g_page);
    g_page.state->state.store(TGUI_NETWORK);
}

void shown() {
    const int state = g_page.state->state.load();
    if (state == TGUI_NETWORK)
        g.octet.width = g.ok.width = 0; // the editor's texts are gone with it
    focusRows(g_page.cursor);
    tgui_drawAll(&g_page);
    // Must follow tgui_drawAll, since the editor's texts lie on top of the row drawn there.
    if (state == TGUI_OCTET_SELECT || state == TGUI_OCTET_EDIT) {
        const int visible = g_page.cursor >= 5 ? 5 : g_page.cursor;
        drawEditor(visible, state == TGUI_OCTET_SELECT);
    }
}

// Does its own dispatch because three states, the form and the two editing ones, share the shown
// handler.
void stepNetwork() {
    const int state = g_page.state->state.load();
    if (state == TGUI_NETWORK_ENTER)
        enter();
    else if (state == TGUI_NETWORK || state == TGUI_OCTET_SELECT || state == TGUI_OCTET_EDIT)
        shown();
    g_page.prevCursor = g_page.cursor;
}

void apply() {
    tcmd_ip_t ip{};
    // Reduces any nonzero value to 1. The octets below are widened before the shift, since 255 <<
    // 24 does not fit a signed 32-bit int.
    ip.flag = uint8_t(g.edit.dhcp != 0);
    for (int i = 0; i < 5; ++i)
        ip.addr[i] = uint32_t(g.edit.octets[i][0]) << 24 | uint32_t(g.edit.octets[i][1]) << 16 |
                     uint32_t(g.edit.octets[i][2]) << 8 | g.edit.octets[i][3];
    // Held until the setter has returned, as it works on the shared store.
    std::lock_guard lock(tprop_settings.mutex);
    tprop_setIpAt(0, &ip, &tprop_settings.store, eCmd_accessLevel_internal, 1, nullptr);
}

} // namespace

// first must be 0 to 2, because six slots are filled from eight labels. All texts are formatted
// anew from the working copy, including those scrolled out of view.
void tgui_fillNetworkRows(int first) {
    EditRecord &e = g.edit;
    std::snprintf(e.texts[0], sizeof e.texts[0], "%s", e.dhcp != 0 ? "Enabled" : "Disabled");
    for (int i = 0; i < 5; ++i)
        formatAddress(e.texts[i + 1], sizeof e.texts[i + 1], e.octets[i]);
    for (int v = 0; v < 6; ++v) {
        const int row = first + v;
        g.labels[v].text = kLabels[row];
        // Rows 6 and 7, "Apply" and "Back", have no value.
        g.values[v].text = row < 6 ? e.texts[row] : "";
        tgui_markDirty(&g.labels[v]);
        tgui_markDirty(&g.values[v]);
    }
}

bool tgui_networkDhcp() {
    return g.edit.dhcp != 0;
}

uint8_t tgui_octetIndex() {
    return uint8_t(g.editor.index);
}

void tgui_networkAction(const TguiDialOutcome &o) {
    TguiState *st = g_page.state;
    OctetEditor &e = g.editor;
    switch (o.action) {
    case TguiAction::DhcpToggle:
        g.edit.dhcp = g.edit.dhcp != 0 ? 0 : 1;
        tgui_fillNetworkRows(0);
        break;
    case TguiAction::EditRow:
        // The cursor must be on an address row, 1 to 5, because row - 1 indexes the octets here
        // and in OctetOk.
        e.row = g_page.cursor;
        e.index = 0;
        for (int b = 0; b < 4; ++b)
            e.bytes[b] = g.edit.octets[e.row - 1][b];
        st->state.store(o.state);
        break;
    case TguiAction::Apply:
        apply();
        break;
    case TguiAction::OctetCursor:
        e.index = o.cursor;
        break;
    case TguiAction::OctetEdit:
    // Shares the state change with OctetEdit; neither touches the editor's bytes or the working
    // copy.
    case TguiAction::OctetBack:
        st->state.store(o.state);
        break;
    case TguiAction::OctetOk:
        for (int b = 0; b < 4; ++b)
            g.edit.octets[e.row - 1][b] = e.bytes[b];
        st->state.store(o.state);
        // Puts the cursor back on the edited row. For rows 1 to 5 the first visible row comes out
        // as 0.
        g_page.cursor = uint8_t(e.row);
        tgui_fillNetworkRows(e.row >= 5 ? e.row - 5 : 0);
        break;
    case TguiAction::OctetAdd:
        // Wraps within a byte: 255 plus 1 gives 0, and 0 minus 1 gives 255. The mask keeps the
        // index within the four octets.
        e.bytes[e.index & 3] = uint8_t(e.bytes[e.index & 3] + o.delta);
        break;
    default:
        break;
    }
}

// Here row counts the addresses from 0, so 0 is the IP address, one less than its form row. Other
// numbers give null. The pointer leads into the working copy, so later edits show through it.
const uint8_t *tgui_networkOctets(int row) {
    return row >= 0 && row < 5 ? g.edit.octets[row] : nullptr;
}

void tgui_stepNetworkPage() {
    stepNetwork();
}

// Takes effect at the next enter; null goes back to the settings image.
void tgui_setNetworkReader(int (*reader)(tgui_netConfig_t *out)) {
    g_reader.store(reader);
}

TguiPage *tgui_buildNetworkPage(TguiState *state, TFTLCD *lcd) {
    tgui_pageInit(&g_page, nullptr, state, lcd);
    box(&g_page, L_BACK, g.title, 5, 6, 390, 55, true, kTitleFill);
    text(g.title, "Network", &TFTLCD_FontArial16, H_CENTRE, V_CENTRE);
    icon(&g_page, L_ARROWS, g.left, 27, 20, "arrow_left", "arrow_left_sel");
    icon(&g_page, L_ARROWS, g.right, 359, 20, "arrow_right", "arrow_right_sel");
    box(&g_page, L_DOTS, g.dot, 170, 49, 6, 6, true, kPanelFill);
    tgui_setColour(&g.dot, TGUI_CORNER, kTitleFill);
    tgui_setColour(&g.dot, TGUI_CORNER + 2, kTitleFill);
    // The rows cover the panels but for a strip above and below them; only
    // the strips are drawn (fillPanelStrips).
    box(&g_page, L_BACK, g.labelPanel, 5, 65, 195, 175, false, kPanelFill);
    box(&g_page, L_BACK, g.valuePanel, 200, 65, 185, 175, false, kLightFill);
    textOnly(g.labelPanel);
    textOnly(g.valuePanel);
    box(&g_page, L_BACK, g.scroll, 385, 65, 10, 175, false, kPanelFill);
    // Markers are indexed by form row, not by slot, so they keep their places while the rows
    // scroll.
    for (int k = 0; k < 8; ++k)
        box(&g_page, L_TEXT, g.markers[k], 389, 70 + 20 * k, 3, 14, false, kLightFill);
    for (int v = 0; v < 6; ++v) {
        box(&g_page, L_ITEMS, g.labels[v], 5, 67 + 28 * v, 195, 28, false, kPanelFill);
        text(g.labels[v], kLabels[v], &TFTLCD_FontArial12, H_LEFT, V_CENTRE, 20);
        box(&g_page, L_MARKS, g.values[v], 200, 67 + 28 * v, 185, 28, false, kLightFill);
        tgui_setColour(&g.values[v], TGUI_INK + 5, kBlack);
        text(g.values[v], "", &TFTLCD_FontArial12, H_CENTRE, V_CENTRE);
    }
    // The editor's two texts: drawn only in the editing states, never by the lists.
    tgui_addObject(&g_page, L_TEXT, &g.octet);
    text(g.octet, "", &TFTLCD_FontArial12, H_LEFT, V_CENTRE);
    g.octet.textState = 2;
    tgui_addObject(&g_page, L_TEXT, &g.ok);
    text(g.ok, "OK", &TFTLCD_FontArial12, H_LEFT, V_CENTRE);
    return &g_page;
}
