// The pincode entry overlay: a box drawn over the current screen with one
// digit box per digit of the code, a cancel mark and the message line.
#include "gui/pincode.hpp"

#include "front/fonts.hpp"
#include "gui/device.hpp"
#include "gui/pictures.hpp"
#include "gui/style.hpp"
#include "log/Log.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Draws the code entry on top of a given screen and runs it from dial events until it closes.
// pincode_showEntry reads the stored code's length, builds the objects and draws them;
// pincode_handleDial passes each event to the entry rules and redraws, cancels or validates by the
// outcome. Validation sets or clears the lock, shows the result for a moment and closes the
// overlay. Everything lives in the single static g_overlay, so there is one overlay at a time, and
// its callbacks last for one showing.
constexpr uint16_t kFrameColour = GUI_COLOUR_TITLE;
constexpr uint16_t kAmber = GUI_COLOUR_AMBER;
constexpr uint16_t kLightGrey = GUI_COLOUR_LIGHT;
constexpr uint16_t kDarkGrey = GUI_COLOUR_PANEL;
constexpr uint16_t kRed = GUI_COLOUR_RED;

constexpr int kLayerFrame = 0, kLayerText = 1, kLayerDigits = 2;
constexpr int kDigitW = 39, kDigitH = 59, kDigitPitch = 40, kDigitY = 105;

struct Rect {
    uint16_t x, y, w, h;
};
constexpr Rect kFrame{30, 30, 340, 180};
constexpr Rect kIcon{184, 39, 32, 32};
constexpr Rect kMessage{32, 85, 336, 21};
constexpr Rect kCancel{330, 45, 25, 25};
constexpr Rect kNotice1{32, 170, 336, 13};
constexpr Rect kNotice2{32, 185, 336, 13};
const char *const kNotice1Text = "The device will be locked after 3 min or";
const char *const kNotice2Text = "when going back to main screen";

struct Callback {
    pincode_callback_t fn = nullptr;
    void *arg = nullptr;
    void run() const {
        if (fn != nullptr)
            fn(arg);
    }
};

} // namespace

// Owns the objects and the text buffers they point to. The lists of screen link these objects
// directly, so the struct must stay in place while the overlay is shown.
struct pincode_overlay_t {
    bool open = false;
    GuiScreen screen{};
    GuiDevice *device = nullptr; // where PINCODE is read
    pincode_entry_t entry;
    GuiObject frame{}, icon{}, message{}, notice1{}, notice2{}, cancel{};
    GuiObject digit[PINCODE_MAX_DIGITS]{};
    char digitText[PINCODE_MAX_DIGITS][4]{};
    char messageText[32]{};
    Callback onOpen, onExit, onClose;
};

namespace {

pincode_overlay_t g_overlay;
// Replaces the real sleep when set; null means sleeping on the calling thread.
void (*g_wait)(uint32_t ms) = nullptr;

void wait(uint32_t ms) {
    if (g_wait != nullptr)
        g_wait(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void place(GuiObject *obj, const Rect &r) {
    obj->x = r.x;
    obj->y = r.y;
    obj->width = r.w;
    obj->height = r.h;
}

// Stores the text pointer without copying, so the string must outlive the object's use. That is
// why changing texts are kept in the overlay's own buffers.
void setText(GuiObject *obj, const char *text, const TFTLCD_Font *font, uint16_t fg, uint16_t bg) {
    obj->text = text;
    obj->font = font;
    obj->hAlign = 2;
    obj->vAlign = 2;
    std::fill(std::begin(obj->textFg), std::end(obj->textFg), fg);
    std::fill(std::begin(obj->textBg), std::end(obj->textBg), bg);
    // The object's box is filled before its text: in the text's background.
    std::fill(std::begin(obj->boxFg), std::end(obj->boxFg), bg);
    std::fill(std::begin(obj->boxBg), std::end(obj->boxBg), bg);
}

// PINCODE as stored: count (0 when the store holds more than four) and digits.
prop_pincode_t storedPincode(const pincode_overlay_t &o) {
    return o.device != nullptr ? o.device->pincode() : prop_pincode_t{};
}

GuiObject *GUI_addPincodeFrameObject(pincode_overlay_t &o, GuiObject *storage) {
    return GRAPHICS_addObject(&o.screen, kLayerFrame, storage);
}

GuiObject *GUI_addPincodeObject(pincode_overlay_t &o, int layer, GuiObject *storage) {
    return GRAPHICS_addObject(&o.screen, layer, storage);
}

void setMessage(pincode_overlay_t &o, const char *text, uint16_t colour) {
    // The message object has pointed at this buffer since build, so rewriting it changes the shown
    // text. Anything beyond 31 characters is cut.
    std::snprintf(o.messageText, sizeof o.messageText, "%s", text);
    std::fill(std::begin(o.message.textFg), std::end(o.message.textFg), colour);
    o.message.textState |= GUI_TEXT_FILL;
    GRAPHICS_invalidate(&o.message);
}

void build(pincode_overlay_t &o, GuiScreen *beneath) {
    // The same objects are linked again at each opening, and they chain through their own next
    // pointers, so the lists have to be emptied before anything is added.
    for (GuiObjList &list : o.screen.lists)
        GRAPHICS_clearList(&list);
    // The overlay draws to the same display as the screen beneath and takes over its colour
    // tables.
    o.screen.lcd = beneath->lcd;
    std::memcpy(o.screen.boxBg, beneath->boxBg, sizeof o.screen.boxBg);
    std::memcpy(o.screen.boxFg, beneath->boxFg, sizeof o.screen.boxFg);
    std::memcpy(o.screen.textBg, beneath->textBg, sizeof o.screen.textBg);
    std::memcpy(o.screen.textFg, beneath->textFg, sizeof o.screen.textFg);

    GuiObject *frame = GUI_addPincodeFrameObject(o, &o.frame);
    place(frame, kFrame);
    frame->rounded = 1;
    std::fill(std::begin(frame->boxFg), std::end(frame->boxFg), kFrameColour);

    GuiObject *icon = GUI_addPincodeObject(o, kLayerText, &o.icon);
    place(icon, kIcon);
    icon->picture = icon->pictureSelected = GUI_picture("padlock");
    // The picture lookup may give null; the offset is then left alone.
    if (icon->picture != nullptr)
        icon->contentX = int16_t((kIcon.w - icon->picture->width) / 2);
    std::fill(std::begin(icon->boxBg), std::end(icon->boxBg), kFrameColour);
    std::fill(std::begin(icon->boxFg), std::end(icon->boxFg), kFrameColour);

    GuiObject *message = GUI_addPincodeObject(o, kLayerText, &o.message);
    place(message, kMessage);
    std::snprintf(o.messageText, sizeof o.messageText, "%s", "Enter pincode");
    setText(message, o.messageText, &TFTLCD_FontArial16, kAmber, kFrameColour);
    message->textState = GUI_TEXT_FILL;

    GuiObject *n1 = GUI_addPincodeObject(o, kLayerText, &o.notice1);
    place(n1, kNotice1);
    setText(n1, kNotice1Text, &TFTLCD_FontArial10, kLightGrey, kFrameColour);
    GuiObject *n2 = GUI_addPincodeObject(o, kLayerText, &o.notice2);
    place(n2, kNotice2);
    setText(n2, kNotice2Text, &TFTLCD_FontArial10, kLightGrey, kFrameColour);

    const int count = o.entry.count;
    for (int i = 0; i < count; ++i) {
        GuiObject *d = GUI_addPincodeObject(o, kLayerDigits, &o.digit[i]);
        // Centres the row on x = 200, the middle of the frame (30 + 340 / 2). Four digits start at
        // 200 - 80 = 120, then 160, 200 and 240; each is 39 wide in a pitch of 40, which leaves a
        // gap of one pixel.
        place(d, Rect{uint16_t(200 - 20 * count + kDigitPitch * i), kDigitY, kDigitW, kDigitH});
        // A digit shows a star until it is turned; pincode_drawDigit then writes its number here.
        std::snprintf(o.digitText[i], sizeof o.digitText[i], "*");
        setText(d, o.digitText[i], &TFTLCD_FontArial16, kLightGrey, kDarkGrey);
        // The box picture centred in the digit's place, the text inside its rim.
        std::fill(std::begin(d->boxFg), std::end(d->boxFg), kFrameColour);
        std::fill(std::begin(d->boxBg), std::end(d->boxBg), kFrameColour);
        d->picture = GUI_picture("digit_box");
        d->pictureSelected = GUI_picture("digit_box_sel");
        if (d->picture != nullptr) {
            d->contentX = int16_t((kDigitW - d->picture->width) / 2);
            d->contentY = int16_t((kDigitH - d->picture->height) / 2);
        }
        d->textX = 5;
        d->textW = -10;
        d->textY = 11;
        d->textH = -22;
        d->textState = GUI_TEXT_FILL;
    }
    GuiObject *cancel = GUI_addPincodeObject(o, kLayerDigits, &o.cancel);
    place(cancel, kCancel);
    cancel->rounded = 1;
    std::fill(std::begin(cancel->boxBg), std::end(cancel->boxBg), kFrameColour);
    cancel->text = "X";
    cancel->font = &TFTLCD_FontArial16;
    cancel->hAlign = 2;
    cancel->vAlign = 2;
    std::fill(std::begin(cancel->textBg), std::end(cancel->textBg), cancel->boxFg[5]);
    cancel->textBg[2] = cancel->boxFg[2];
}

void drawLists(pincode_overlay_t &o) {
    for (GuiObjList &list : o.screen.lists)
        GRAPHICS_drawList(&list);
}

void validate(pincode_overlay_t &o) {
    // The code is read again here, not remembered from the opening. If its length has changed
    // meanwhile, the counts differ and the entry fails.
    const prop_pincode_t code = storedPincode(o);
    // An oversized count becomes 0, which pincode_matches refuses, so the result is the error
    // branch.
    const uint16_t count = code.count <= PINCODE_MAX_DIGITS ? code.count : 0;
    if (pincode_matches(o.entry, code.digits, count)) {
        pincode_unlock();
        log_info("validation pincode valid");
        setMessage(o, "Pincode valid", kAmber);
        GRAPHICS_setFlags(&o.icon, GUI_STATE_SELECTED);
        GRAPHICS_invalidate(&o.icon);
        // Has to be drawn before the wait, which blocks this call; the overlay closes right after
        // it and the message would never be seen.
        drawLists(o);
        wait(1000);
    } else {
        log_info("validation pincode invalid");
        // A wrong code also ends an unlocked period that was still running.
        pincode_lock();
        setMessage(o, "ERROR PINCODE", kRed);
        drawLists(o);
        wait(2000);
    }
    pincode_closeScreen();
}

} // namespace

bool pincode_isOpen() {
    return g_overlay.open;
}

void pincode_showEntry(GuiDevice &device, GuiScreen *screen, pincode_callback_t onClose, void *closeArg) {
    if (screen == nullptr)
        return;
    pincode_overlay_t &o = g_overlay;
    o.device = &device;
    const prop_pincode_t code = storedPincode(o);
    // The entry starts afresh at each call, with as many boxes as the stored code has digits.
    // Without a usable code there are no boxes and only the cancel mark can be chosen.
    o.entry = pincode_newEntry(code.count <= PINCODE_MAX_DIGITS ? code.count : 0);
    o.onClose = Callback{onClose, closeArg};
    build(o, screen);
    if (o.open)
        return;
    o.open = true;
    for (GuiObjList &list : o.screen.lists)
        for (GuiObject *obj = list.head; obj != nullptr; obj = obj->next)
            GRAPHICS_invalidate(obj);
    // The frame goes out first, so onOpen runs with the box already drawn and before the text and
    // digits follow.
    GRAPHICS_drawList(&o.screen.lists[kLayerFrame]);
    o.onOpen.run();
    drawLists(o);
}

// Updates only the object at the current position and the selection of the digit layer; the caller
// draws the lists afterwards.
void pincode_drawDigit() {
    pincode_overlay_t &o = g_overlay;
    if (!o.open)
        return;
    const pincode_entry_t &e = o.entry;
    GuiObjList &list = o.screen.lists[kLayerDigits];
    if (e.position < e.count) {
        GuiObject &d = o.digit[e.position];
        if (e.changed[e.position])
            std::snprintf(o.digitText[e.position], sizeof o.digitText[e.position], "%d", e.digits[e.position] % 10);
        // Amber while the digit is being turned (step 2), light grey while it is merely chosen.
        d.textFg[2] = e.step == 2 ? kAmber : kLightGrey;
        GRAPHICS_invalidate(&d);
        GRAPHICS_setSelected(&list, &d);
    } else {
        // The position one past the last digit is the cancel mark.
        GRAPHICS_setSelected(&list, &o.cancel);
    }
}

void pincode_handleDial(uint32_t event) {
    pincode_overlay_t &o = g_overlay;
    if (!o.open)
        return;
    switch (pincode_entryEvent(o.entry, event)) {
    case ePin_ignored:
    case ePin_swallowed:
        return;
    case ePin_cancel:
        pincode_closeScreen();
        return;
    case ePin_redraw:
        pincode_drawDigit();
        drawLists(o);
        return;
    case ePin_complete:
        // Shows the last digit in its final state before validate puts the result on screen and
        // waits.
        pincode_drawDigit();
        drawLists(o);
        validate(o);
        return;
    }
}

void pincode_closeScreen() {
    pincode_overlay_t &o = g_overlay;
    // onExit runs while the overlay still counts as open and its lists are intact.
    o.onExit.run();
    for (GuiObjList &list : o.screen.lists)
        GRAPHICS_clearList(&list);
    o.open = false;
    // Copied and cleared before it runs, with open already false: the callback sees a closed
    // overlay and may open it again without its new callbacks being wiped.
    const Callback onClose = o.onClose;
    o.onOpen = o.onExit = o.onClose = Callback{};
    onClose.run();
}

// Must be set before pincode_showEntry, and again for each showing, because closing clears it. The
// same goes for the exit callback.
void pincode_setOpenCallback(pincode_callback_t callback, void *arg) {
    g_overlay.onOpen = Callback{callback, arg};
}

void pincode_setExitCallback(pincode_callback_t callback, void *arg) {
    g_overlay.onExit = Callback{callback, arg};
}

void pincode_setWaitFunction(void (*fn)(uint32_t ms)) {
    g_wait = fn;
}

const pincode_entry_t &pincode_currentEntry() {
    return g_overlay.entry;
}

const char *pincode_message() {
    return g_overlay.messageText;
}

GuiScreen *pincode_overlayScreen() {
    return &g_overlay.screen;
}
