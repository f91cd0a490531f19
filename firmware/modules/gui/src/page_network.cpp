// The network page: mode, the five addresses with their edit, the MAC and
// "Apply", which hands the configuration to the device.
#include "gui/device_screens.hpp"
#include "gui/transition.hpp"
#include "page_common.hpp"
#include "row_page.hpp"

#include "dante/DanteLink.hpp"
#include "gui/device.hpp"
#include "log/Log.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace guidev;

namespace {

// Shows the device's network settings as scrolling rows and lets the user edit them in a local
// copy. Entering the page reads the device into g_network.net, and the edits change only that copy
// until the apply action converts it and hands it to the device. The octets being edited live in
// GUI_core(), and this page copies them into its own texts to draw them. Row number and address
// number differ by one, because row 0 is the mode.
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
    // Drops the object pointers and texts of an earlier build before the new objects are stored.
    g_network = NetworkPage{};
    buildRows(s, g_network, "Network", 1, GUI_NETWORK_ROWS);
    g_network.octet = GUI_addLabel(s, GUI_LAYER_OVERLAY - 1, 0, 0, 0, 0, nullptr, &TFTLCD_FontArial12, GUI_ALIGN_LEFT);
    g_network.ok = GUI_addLabel(s, GUI_LAYER_OVERLAY - 1, 0, 0, 0, 0, nullptr, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    if (g_network.octet != nullptr)
        editColours(g_network.octet);
    if (g_network.ok != nullptr) {
        editColours(g_network.ok);
        // Overrides state 2 of the shared edit colours for this mark: light text on amber instead
        // of amber on light.
        g_network.ok->boxFg[2] = g_network.ok->textBg[2] = GUI_COLOUR_AMBER;
        g_network.ok->textFg[2] = GUI_COLOUR_LIGHT;
    }
}

uint16_t textWidth(TFTLCD *lcd, const char *text) {
    if (lcd == nullptr)
        return 0;
    pthread_mutex_lock(GRAPHICS_drawMutex());
    const TFTLCD_Font *font = lcd->pFont;
    // The width is measured with the display's current font, so the font is swapped and put back
    // while the draw mutex is held; otherwise drawing could pick up the wrong font.
    lcd->pFont = &TFTLCD_FontArial12;
    const uint16_t w = TFTLCD_GetTextWidth(lcd, text);
    lcd->pFont = font;
    pthread_mutex_unlock(GRAPHICS_drawMutex());
    return w;
}

void hideEditMarks() {
    for (GuiObject *o : {g_network.octet, g_network.ok}) {
        if (o == nullptr)
            continue;
        // A mark is hidden by taking away its text and size; the object stays in its list for the
        // next edit.
        o->text = nullptr;
        o->width = o->height = 0;
    }
}

// Draws the edited address into the value box of the edited field, the
// chosen octet over its place and (choosing) the "OK" mark.
void showEdit(GuiScreenRec *s, int state) {
    GuiCore &core = GUI_core();
    const int field = core.editField;
    // Field n sits in row n, so with first = 0 field 3 uses value box 3. A field scrolled out of
    // view is not drawn.
    const int visible = field - g_network.first;
    if (field < 1 || field > GUI_NET_ADDRESSES || visible < 0 || visible >= GUI_VISIBLE_ROWS)
        return;
    GuiObject *box = g_network.values[visible];
    gui_addressEdit_t edit;
    std::memcpy(edit.value, core.editValue, sizeof edit.value);
    GUI_addressEditText(edit, g_network.editText, sizeof g_network.editText);
    // The box now shows the edit buffer; refilling the rows points it back at the stored address
    // text.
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
        const int width = std::max<int>(textWidth(s->gfx.lcd, g_network.octetText), 1);
        // Left edge of the centred text plus the prefix width. With a box at 200, 185 wide, a text
        // of 80 and a prefix of 50, this gives 200 + 92 - 40 + 50 = 302. The clamp keeps the mark
        // on the display.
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
    if (ok != nullptr && state == GUI_NETWORK_EDIT_OCTET) {
        ok->width = 28;
        ok->height = uint16_t(box->height - 4);
        ok->x = uint16_t(box->x + box->width - 5 - ok->width);
        ok->y = uint16_t(box->y + 2);
        ok->text = "OK";
        // Octet 4 lies behind the last octet and stands for "OK" itself, which then gets the amber
        // state.
        ok->boxState = ok->textState = octet == 4 ? 2 : GUI_STATE_SELECTED;
        GRAPHICS_invalidate(ok);
    } else if (ok != nullptr) {
        ok->text = nullptr;
        ok->width = ok->height = 0;
    }
}

void enterNetwork(GuiScreenRec *) {
    prop_ip_t ip{};
    uint8_t mac[6] = {};
    if (GuiDevice *device = GUI_device()) {
        // Without a device the zero-initialised values are converted and shown.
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

void networkAction(GuiScreenRec *s, int action, uint8_t) {
    GuiCore &core = GUI_core();
    gui_network_t &net = g_network.net;
    switch (action) {
    case GUI_ACT_TOGGLE_MODE:
        GUI_networkToggleMode(net);
        // The core holds its own DHCP flag, which has to follow each change of the mode.
        core.networkDhcp = net.mode != 0;
        fillNetworkRows(g_network.first);
        return;
    case GUI_ACT_EDIT_START: {
        gui_addressEdit_t edit;
        // When the edit cannot begin, the core's previous octets stay untouched.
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
        if (core.editField >= 1 && core.editField <= GUI_NET_ADDRESSES) {
            std::memcpy(net.address[core.editField - 1], core.editValue, sizeof core.editValue);
            // The rows show texts, not the address bytes, so the texts are made anew before the
            // rows are refilled.
            GUI_networkTexts(net);
        }
        hideEditMarks();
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
        const uint32_t result = device->applyNetwork(ip);
        // Zero means success; another result is only logged, and the page keeps its edited values.
        if (result != 0)
            log_error("network settings not applied %x", static_cast<unsigned>(result));
        return;
    }
    default:
        return;
    }
}

} // namespace

const GuiPage GUI_pageNetwork = {buildNetwork,  enterNetwork, nullptr, networkCursor,
                                 networkAction, nullptr,      nullptr, nullptr};

void GUI_updateNetworkRows(int first) {
    fillNetworkRows(first);
}

const gui_network_t &GUI_networkRecord() {
    return g_network.net;
}
