// The Settings section: network with its address edit, Dante network,
// loaded settings and default settings.
#include "gui/device_screens.hpp"
#include "gui/transition.hpp"
#include "page_common.hpp"

#include "dante/DanteLink.hpp"
#include "gui/device.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace guidev;

namespace {

// Builds and runs four settings pages: network, Dante, loaded project and defaults. The first two
// share a row layout in which a fixed set of label and value objects is refilled with other texts
// as the cursor scrolls. The network page edits a local copy and passes it to the device only on
// apply; the Dante page only displays a snapshot taken on entry. The defaults page acts once the
// dial has been held, reports the result and returns to the menu. Each page keeps its objects and
// texts in a global record, which the labels point into.
constexpr uint16_t kValuePanel = 0xB575;
constexpr uint16_t kScrollMark = 0x7BEF;

// ---- the row layout of the network and Dante pages ----

struct RowPage {
    Arrows arrows;
    uint8_t noSelection = 0; // the cursor value that selects nothing
    int rows = 0;            // rows of the page (its last one leaves the rows)
    int first = 0;           // first visible row
    GuiObject *labels[GUI_VISIBLE_ROWS] = {};
    GuiObject *values[GUI_VISIBLE_ROWS] = {};
    // One mark per row of the page, not per visible row; the array is sized for the Dante page and
    // also holds the shorter network page.
    GuiObject *marks[GUI_DANTE_ROWS] = {};
};

void buildRows(GuiScreenRec *s, RowPage &p, const char *title, int dot, int rows) {
    p.rows = rows;
    p.arrows = pageHead(s, title, dot);
    // The cursor the screen starts with is taken as the one that selects nothing; rowCursor
    // scrolls back to the top on it.
    p.noSelection = s->initialCursor;
    GUI_addPanel(s, 5, 65, 195, 169);
    GuiObject *valuePanel = GUI_addPanel(s, 200, 65, 185, 169);
    if (valuePanel != nullptr)
        colours(valuePanel->boxFg, 6, kValuePanel);
    GUI_addPanel(s, 385, 65, 10, 169);
    for (int i = 0; i < GUI_VISIBLE_ROWS; ++i) {
        // The texts start empty; the page's enter function fills them.
        const uint16_t y = uint16_t(67 + 28 * i);
        GuiObject *label = GUI_addLabel(s, GUI_LAYER_SELECT, 5, y, 195, 25, "", &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
        if (label != nullptr) {
            label->textX = 20;
            label->rounded = 1;
        }
        GuiObject *value =
            GUI_addLabel(s, GUI_LAYER_VALUES, 200, y, 185, 25, "", &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
        if (value != nullptr) {
            value->rounded = 1;
            colours(value->boxBg, 5, kValuePanel);
            colours(value->boxFg, 6, kValuePanel);
            colours(value->textBg, 5, kValuePanel);
            colours(value->textFg, 6, GUI_COLOUR_PANEL);
            // State 2 is the selected look: a light text on amber, while the other states blend
            // into the value panel.
            value->boxFg[2] = value->textBg[2] = GUI_COLOUR_AMBER;
            value->textFg[2] = GUI_COLOUR_LIGHT;
        }
        p.labels[i] = label;
        p.values[i] = value;
    }
    for (int k = 0; k < rows; ++k) {
        // The marks form a column at the right edge, 17 high each, in which the amber one shows
        // the cursor's place in the whole list.
        GuiObject *mark = GUI_addBar(s, GUI_LAYER_EXTRA, 389, uint16_t(70 + 17 * k), 6, 17, kScrollMark);
        if (mark != nullptr)
            mark->boxFg[2] = GUI_COLOUR_AMBER;
        p.marks[k] = mark;
    }
}

// Selection of a row page for a cursor: the row's value and scroll mark
// (the label is the core's selected object); rows scroll past the fifth.
GuiObject *rowCursor(GuiScreenRec *s, RowPage &p, uint8_t cursor, void (*fill)(int first)) {
    GuiObjList &values = s->gfx.lists[GUI_LAYER_VALUES];
    GuiObjList &marks = s->gfx.lists[GUI_LAYER_EXTRA];
    // Cursors from p.rows upwards belong to the title arrows or to no selection, so no row may
    // stay highlighted.
    if (cursor >= p.rows) {
        GRAPHICS_setSelected(&values, nullptr);
        GRAPHICS_setSelected(&marks, nullptr);
        // Only the no-selection cursor resets the scrolling; moving on to an arrow leaves the rows
        // where they are.
        if (cursor == p.noSelection && p.first != 0)
            fill(0);
        return p.arrows.at(cursor);
    }
    const int first = GUI_firstVisibleRow(cursor);
    // Refills only when the window moves. On the network page cursor 7 gives first = 2 and visible
    // = 5, so "Apply" appears in the last slot.
    if (first != p.first)
        fill(first);
    const int visible = cursor - first;
    GRAPHICS_setSelected(&values, p.values[visible]);
    // Values are indexed by visible slot, marks by absolute row.
    GRAPHICS_setSelected(&marks, p.marks[cursor]);
    return p.labels[visible];
}

// Scrolling moves no objects: each visible slot gets the texts of row first + i. The texts must
// outlive the call, since the objects keep the pointers.
void showRows(RowPage &p, int first, gui_row_t (*row)(int)) {
    p.first = first;
    for (int i = 0; i < GUI_VISIBLE_ROWS; ++i) {
        const gui_row_t r = row(first + i);
        if (p.labels[i] != nullptr) {
            p.labels[i]->text = r.label;
            GRAPHICS_invalidate(p.labels[i]);
        }
        if (p.values[i] != nullptr) {
            p.values[i]->text = r.value;
            GRAPHICS_invalidate(p.values[i]);
        }
    }
}

// ---- network ----

struct NetworkPage : RowPage {
    gui_network_t net;
    GuiObject *octet = nullptr, *ok = nullptr;
    char editText[32] = {};
    char octetText[4] = {};
} g_network;

gui_row_t networkRow(int row) {
    return GUI_networkRow(g_network.net, row);
}

void fillNetworkRows(int first) {
    showRows(g_network, first, networkRow);
}

// The state-2 colours (amber text on light grey) of the edit marks.
void editColours(GuiObject *o) {
    colours(o->boxFg, 6, GUI_COLOUR_LIGHT);
    colours(o->textBg, 5, GUI_COLOUR_LIGHT);
    colours(o->textFg, 6, GUI_COLOUR_AMBER);
}

void buildNetwork(GuiScreenRec *s) {
    // Starts from an empty record so that pointers of an earlier build are gone before the new
    // objects arrive.
    g_network = NetworkPage{};
    buildRows(s, g_network, "Network", 1, GUI_NETWORK_ROWS);
    // Both marks are created without size or text and get their place in showEdit.
    g_network.octet = GUI_addLabel(s, GUI_LAYER_OVERLAY - 1, 0, 0, 0, 0, nullptr, &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
    g_network.ok = GUI_addLabel(s, GUI_LAYER_OVERLAY - 1, 0, 0, 0, 0, nullptr, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    if (g_network.octet != nullptr)
        editColours(g_network.octet);
    if (g_network.ok != nullptr) {
        editColours(g_network.ok);
        // Reverses the edit colours for state 2, so that a chosen "OK" stands out from the octet
        // mark.
        g_network.ok->boxFg[2] = g_network.ok->textBg[2] = GUI_COLOUR_AMBER;
        g_network.ok->textFg[2] = GUI_COLOUR_LIGHT;
    }
}

// Measures in the font of the value boxes, whatever font the display has set at the moment. The
// font is borrowed under the draw mutex and restored before release. Without a display the width
// is 0.
uint16_t textWidth(TFTLCD *lcd, const char *text) {
    if (lcd == nullptr)
        return 0;
    pthread_mutex_lock(GRAPHICS_drawMutex());
    const TFTLCD_Font *font = lcd->pFont;
    lcd->pFont = &TFTLCD_FontArial12;
    const uint16_t w = TFTLCD_GetTextWidth(lcd, text);
    lcd->pFont = font;
    pthread_mutex_unlock(GRAPHICS_drawMutex());
    return w;
}

// Leaves the value box alone: it may still point at the edit text until the rows are filled again.
void hideEditMarks() {
    for (GuiObject *o : {g_network.octet, g_network.ok}) {
        if (o == nullptr)
            continue;
        o->text = nullptr;
        o->width = o->height = 0;
    }
}

// Draws the edited address into the value box of the edited field, the
// chosen octet over its place and (choosing) the "OK" mark.
void showEdit(GuiScreenRec *s, int state) {
    GuiCore &core = GUI_core();
    const int field = core.editField;
    const int visible = field - g_network.first;
    // Row 0 is the mode, so valid fields start at 1. Nothing is drawn when the field lies outside
    // the visible window.
    if (field < 1 || field > GUI_NET_ADDRESSES || visible < 0 || visible >= GUI_VISIBLE_ROWS)
        return;
    GuiObject *box = g_network.values[visible];
    gui_addressEdit_t edit;
    std::memcpy(edit.value, core.editValue, sizeof edit.value);
    GUI_addressEditText(edit, g_network.editText, sizeof g_network.editText);
    box->text = g_network.editText;
    GRAPHICS_invalidate(box);
    const uint8_t octet = core.editOctet;
    GuiObject *mark = g_network.octet;
    if (octet < 4 && mark != nullptr) {
        // x offset of the octet: the width of the octets and dots before it
        // in the centred text.
        char before[32] = {};
        const char *text = g_network.editText;
        int dots = 0;
        size_t n = 0;
        while (text[n] != '\0' && dots < octet)
            if (text[n++] == '.')
                ++dots;
        std::memcpy(before, text, n);
        std::snprintf(g_network.octetText, sizeof g_network.octetText, "%d", core.editValue[octet]);
        const int whole = textWidth(s->gfx.lcd, text);
        const int offset = textWidth(s->gfx.lcd, before);
        // At least one pixel wide, also when no width could be measured.
        const int width = std::max<int>(textWidth(s->gfx.lcd, g_network.octetText), 1);
        // The text is centred in the box, so its left edge is the box centre minus half its width;
        // the prefix width leads from there to the octet. Intermediate values are int, and the
        // clamp comes before the cast, so a negative position cannot wrap.
        mark->x = uint16_t(std::clamp(box->x + box->width / 2 - whole / 2 + offset, 0, LCD_X_SIZE - width));
        mark->y = uint16_t(box->y + 2);
        mark->width = uint16_t(width);
        mark->height = uint16_t(box->height - 4);
        mark->text = g_network.octetText;
        GRAPHICS_invalidate(mark);
    } else if (mark != nullptr) {
        mark->text = nullptr;
        mark->width = mark->height = 0;
    }
    GuiObject *ok = g_network.ok;
    // "OK" appears only while an octet is being chosen and is hidden in the other states.
    if (ok != nullptr && state == GUI_NETWORK_EDIT_OCTET) {
        ok->width = 28;
        ok->height = uint16_t(box->height - 4);
        // Keeps a gap of 5 to the right edge: 200 + 185 - 5 - 28 = 352.
        ok->x = uint16_t(box->x + box->width - 5 - ok->width);
        ok->y = uint16_t(box->y + 2);
        ok->text = "OK";
        // The position after the four octets, 4, selects "OK".
        ok->boxState = ok->textState = octet == 4 ? 2 : GUI_STATE_SELECTED;
        GRAPHICS_invalidate(ok);
    } else if (ok != nullptr) {
        ok->text = nullptr;
        ok->width = ok->height = 0;
    }
}

// Reads the device afresh each time, so edits that were not applied are lost on entering again.
void enterNetwork(GuiScreenRec *) {
    prop_ip_t ip{};
    uint8_t mac[6] = {};
    if (GuiDevice *device = GUI_device()) {
        device->readNetwork(ip);
        device->mac(mac);
    }
    GUI_networkFromIp(g_network.net, ip, mac);
    GUI_core().networkDhcp = g_network.net.mode != 0;
    hideEditMarks();
    fillNetworkRows(0);
}

GuiObject *networkCursor(GuiScreenRec *s, uint8_t cursor) {
    return rowCursor(s, g_network, cursor, fillNetworkRows);
}

// Carries out what the core has decided; the cursor, the field and the edited octets have already
// been set there.
void networkAction(GuiScreenRec *s, int action, uint8_t) {
    GuiCore &core = GUI_core();
    gui_network_t &net = g_network.net;
    switch (action) {
    case GUI_ACT_TOGGLE_MODE:
        GUI_networkToggleMode(net);
        core.networkDhcp = net.mode != 0;
        fillNetworkRows(g_network.first);
        return;
    case GUI_ACT_EDIT_START: {
        gui_addressEdit_t edit;
        // The octets are copied to the core, which holds them for the following octet actions.
        if (GUI_addressEditBegin(edit, net, core.editField))
            std::memcpy(core.editValue, edit.value, sizeof core.editValue);
        showEdit(s, GUI_NETWORK_EDIT_OCTET);
        return;
    }
    case GUI_ACT_OCTET:
    case GUI_ACT_OCTET_INC:
    case GUI_ACT_OCTET_DEC:
        showEdit(s, GUI_screenState());
        return;
    case GUI_ACT_EDIT_STORE:
        // The address index is one less than the field: field 1 stores into address[0].
        if (core.editField >= 1 && core.editField <= GUI_NET_ADDRESSES) {
            std::memcpy(net.address[core.editField - 1], core.editValue, sizeof core.editValue);
            GUI_networkTexts(net);
        }
        hideEditMarks();
        // Points the value box from the edit buffer back to the stored address, which must have
        // its new text by then.
        fillNetworkRows(g_network.first);
        redrawScreen(s);
        return;
    case GUI_ACT_APPLY: {
        const prop_ip_t ip = GUI_networkToIp(net);
        GuiDevice *device = GUI_device();
        if (device == nullptr) {
            log_error("network settings not applied");
            return;
        }
        // Hands over the whole configuration at once, including edits stored earlier.
        const uint32_t result = device->applyNetwork(ip);
        if (result != 0)
            log_error("network settings not applied %x", static_cast<unsigned>(result));
        return;
    }
    default:
        return;
    }
}

// ---- Dante ----

struct DantePage : RowPage {
    gui_dante_t dante;
} g_dante;

gui_row_t danteRow(int row) {
    return GUI_danteRow(g_dante.dante, row);
}

void fillDanteRows(int first) {
    showRows(g_dante, first, danteRow);
}

void buildDante(GuiScreenRec *s) {
    g_dante = DantePage{};
    buildRows(s, g_dante, "Dante", 2, GUI_DANTE_ROWS);
}

void enterDante(GuiScreenRec *) {
    // The snapshot is freed on return; the rows use only the texts formatted into g_dante.
    auto snapshot = std::make_unique<dante_snapshot_t>();
    dante_snapshot(snapshot.get());
    GUI_danteFromStatus(g_dante.dante, snapshot->network);
    fillDanteRows(0);
}

GuiObject *danteCursor(GuiScreenRec *s, uint8_t cursor) {
    return rowCursor(s, g_dante, cursor, fillDanteRows);
}

// ---- loaded settings ----

struct LoadedPage {
    Arrows arrows;
    // The label points at this buffer, so GUI_setLoadedProject changes the name in place.
    char project[64] = "QXT office";
} g_loaded;

void buildLoaded(GuiScreenRec *s) {
    g_loaded.arrows = pageHead(s, "Loaded settings", 3);
    GUI_addPanel(s, 5, 65, 390, 169);
    GUI_addLabel(s, GUI_LAYER_LABELS, 5, 113, 390, 16, "Loaded project:", &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    GUI_addLabel(s, GUI_LAYER_VALUES, 5, 169, 390, 16, g_loaded.project, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
}

GuiObject *loadedCursor(GuiScreenRec *, uint8_t cursor) {
    return g_loaded.arrows.at(cursor);
}

// ---- default settings ----

const char *const kDefaultsWarning = "WARNING: Settings will be set to default";
const char *const kDefaultsHold = "  Hold dial for 5 s to set default  ";

struct DefaultsPage {
    Arrows arrows;
    GuiObject *warning = nullptr;
} g_defaults;

void buildDefaults(GuiScreenRec *s) {
    g_defaults.arrows = pageHead(s, "Default Settings", 4);
    GUI_addPanel(s, 5, 65, 390, 169);
    g_defaults.warning =
        GUI_addLabel(s, GUI_LAYER_VALUES, 45, 114, 300, 16, kDefaultsWarning, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    s->holdLine = holdBox(s, GUI_LAYER_EXTRA, 23, 151, 354, 52, kDefaultsHold);
}

// A completed hold leaves its progress or result texts in the objects, so the initial texts are
// put back on entry.
void enterDefaults(GuiScreenRec *s) {
    if (g_defaults.warning != nullptr)
        g_defaults.warning->text = kDefaultsWarning;
    if (s->holdLine != nullptr)
        s->holdLine->text = kDefaultsHold;
}

GuiObject *defaultsCursor(GuiScreenRec *, uint8_t cursor) {
    return g_defaults.arrows.at(cursor);
}

bool tickDefaults(GuiScreenRec *s) {
    return GUI_holdTick(s);
}

// Sets both texts and draws the lists at once under the screen mutex, so the message is out before
// the caller goes on with slow work. The mutex is released again before the device is called.
void showDefaultsTexts(GuiScreenRec *s, const char *hold, const char *warning, bool selected) {
    pthread_mutex_lock(GUI_screenMutex());
    if (s->holdLine != nullptr) {
        s->holdLine->text = hold;
        GRAPHICS_setSelected(&s->gfx.lists[GUI_LAYER_EXTRA], selected ? s->holdLine : nullptr);
        GRAPHICS_invalidate(s->holdLine);
    }
    if (g_defaults.warning != nullptr) {
        g_defaults.warning->text = warning;
        g_defaults.warning->textState |= GUI_TEXT_FILL;
        GRAPHICS_invalidate(g_defaults.warning);
    }
    for (auto &list : s->gfx.lists)
        GRAPHICS_drawList(&list);
    pthread_mutex_unlock(GUI_screenMutex());
}

// Runs once the hold is complete: shows progress, loads the defaults, saves them, shows the
// outcome for a while and goes to the menu.
void defaultsHeld(GuiScreenRec *s) {
    showDefaultsTexts(s, "      Loading default settings       ",
                      "               Loading default settings               ", true);
    GuiDevice *device = GUI_device();
    // A missing device counts as a failure; 1024 serves here only as a nonzero result.
    uint32_t result = device != nullptr ? device->setDefaultSettings() : 1024u;
    const uint32_t saved = device != nullptr ? device->saveSettings(true) : 1024u;
    // Saving is tried even if setting the defaults failed, and a failed save alone is enough for
    // the error text: results 0 and 5 give 1024.
    if (saved != 0)
        result = 1024;
    if (result == 0) {
        showDefaultsTexts(s, "     Settings are set to default     ",
                          "              Settings are set to default             ", false);
    } else {
        log_error("default settings failed");
        showDefaultsTexts(s, "    Setting default settings failed    ",
                          "         ERROR: Settings may be incomplete         ", false);
    }
    // Keeps the outcome readable before the screen changes.
    GUI_threadWait(s->thread, 3000);
    GUI_setState(GUI_MENU);
    GUI_updateScreens();
}

} // namespace

const GuiPage GUI_pageNetwork = {buildNetwork, enterNetwork, nullptr, networkCursor, networkAction, nullptr, nullptr};
const GuiPage GUI_pageDante = {buildDante, enterDante, nullptr, danteCursor, nullptr, nullptr, nullptr};
const GuiPage GUI_pageLoaded = {buildLoaded, nullptr, nullptr, loadedCursor, nullptr, nullptr, nullptr};
// The only page here with a hold text and a hold handler; the text's %d takes the number of
// seconds.
const GuiPage GUI_pageDefaults = {buildDefaults,  enterDefaults, tickDefaults,
                                  defaultsCursor, nullptr,       "  Hold dial for %d s set default  ",
                                  defaultsHeld};

void GUI_updateNetworkRows(int first) {
    fillNetworkRows(first);
}

void GUI_updateDanteRows(int first) {
    fillDanteRows(first);
}

// Refers to the live record, so later edits show through the reference.
const gui_network_t &GUI_networkRecord() {
    return g_network.net;
}

void GUI_setLoadedProject(const char *name) {
    pthread_mutex_lock(GUI_screenMutex());
    // Names longer than 63 characters are cut, and null clears the name. The mutex keeps drawing
    // under the same lock from seeing a half-written name.
    std::snprintf(g_loaded.project, sizeof g_loaded.project, "%s", name != nullptr ? name : "");
    pthread_mutex_unlock(GUI_screenMutex());
}

// Gives the text now shown, which changes during a hold, or an empty text before the page is
// built.
const char *GUI_defaultsWarningText() {
    return g_defaults.warning != nullptr ? g_defaults.warning->text : "";
}
