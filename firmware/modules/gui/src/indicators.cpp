// The indicators of the main screen and the Connections pages, and the
// device reads behind them.
#include "indicators.hpp"

#include "gui/pages.hpp"
#include "gui/pictures.hpp"
#include "gui/style.hpp"

#include "front/fonts.hpp"

#include "log/Log.hpp"

namespace guipages {

// Indexed from zero: kNumbers[0] is "1" and kNumbers[23] is "24", so a caller passes the channel
// index rather than the number on the screen.
const char *const kNumbers[kPorts] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
                                      "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24"};

// The position in the array is the signal class from GUI_signalClass, so the order here must
// follow that numbering.
ClassPictures inputPictures() {
    return {{GUI_picture("in_none"), GUI_picture("in_signal"), GUI_picture("in_signal"), GUI_picture("in_clip")}};
}

ClassPictures outputPictures() {
    return {{GUI_picture("out_none"), GUI_picture("out_signal"), GUI_picture("out_signal"), GUI_picture("out_clip")}};
}

bool showIndicator(Indicator &ind, uint8_t cls, const GuiPicture *picture, const char *mark, bool force) {
    if (ind.obj == nullptr)
        return false;
    // The mark is compared by address, not by its characters. That works for marks from
    // GUI_typeMark, whose string literals keep one address each; a buffer rewritten in place would
    // look unchanged here.
    if (!force && cls == ind.shownClass && picture == ind.shownPicture && mark == ind.shownMark)
        return false;
    ind.obj->picture = picture;
    ind.obj->text = mark;
    ind.shownClass = cls;
    ind.shownPicture = picture;
    ind.shownMark = mark;
    GRAPHICS_invalidate(ind.obj);
    return true;
}

int32_t levelOf(GuiLevel which, int i) {
    GuiDevice *d = GUI_device();
    // The fallback of -8500 lies below -6000, so GUI_signalClass turns it into the class without a
    // signal.
    return d != nullptr ? d->level(which, i) : -8500;
}

bool flexShowsOutput(int i, bool &choice) {
    GuiDevice *d = GUI_device();
    if (d == nullptr || d->ioBoardType() == 2)
        return choice;
    uint8_t in = 0, out = 0;
    if (d->flexEnable(false, i, in) != 0) {
        log_error("error prop_getEnable in %d", i);
        return choice;
    }
    if (d->flexEnable(true, i, out) != 0) {
        log_error("error prop_getEnable out %d", i);
        return choice;
    }
    // Reached only when both reads succeeded, so choice never mixes a new input enable with an old
    // output enable. In 0 and out 1 gives true; 1 and 1, or 0 and 0, gives false.
    choice = in == 0 && out != 0;
    return choice;
}

const char *markOf(GuiInputKind kind, int i, InputType &type) {
    GuiDevice *d = GUI_device();
    if (d != nullptr) {
        int16_t gain = 0;
        const int err = d->preGain(kind, i, gain);
        if (err != 0)
            log_error("%s %s chan %d stage %d err %d", "audio_getMicGainSettings", "mic gain settings",
                      kind == GUI_IN_LINE ? 93 : 101, 0, err);
        else
            type.mic = GUI_micGain(gain);
        uint8_t on = 0;
        // Unlike the gain, a failed phantom read is not logged; type.phantom just keeps its value
        // from the previous call.
        if (d->phantom(kind, i, on) == 0)
            type.phantom = on != 0;
    }
    return GUI_typeMark(type.phantom, type.mic);
}

void addLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const GuiPicture *picture, const char *caption) {
    GuiObject *o = GUI_addLabel(s, GUI_LAYER_LABELS, x, y, 66, 21, caption, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    if (o == nullptr)
        return;
    o->picture = picture;
    o->contentY = 0;
    o->textX = 22;
}

void addWideLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const GuiPicture *picture, const char *caption) {
    GuiObject *o = GUI_addLabel(s, GUI_LAYER_LABELS, x, y, 78, 21, caption, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
    if (o == nullptr)
        return;
    o->textX = 22;
    o->picture = picture;
}

void addMarkLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const char *mark, const char *caption) {
    GUI_addLabel(s, GUI_LAYER_LABELS, x, y, 20, 21, mark, &TFTLCD_FontArial12, GUI_ALIGN_CENTRE);
    GUI_addLabel(s, GUI_LAYER_LABELS, uint16_t(x + 22), y, 44, 21, caption, &TFTLCD_FontArial10, GUI_ALIGN_LEFT);
}

GuiObject *addChannel(GuiScreenRec *s, uint16_t x, uint16_t y, uint16_t w, int16_t markY, int number) {
    // The number sits 20 above the indicator, so y must be at least 20 or the unsigned coordinate
    // wraps. The number argument indexes kNumbers unchecked and must be 0 to 23.
    GUI_addLabel(s, GUI_LAYER_LABELS, x, uint16_t(y - 20), w, 16, kNumbers[number], &TFTLCD_FontArial12,
                 GUI_ALIGN_CENTRE);
    GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_VALUES, nullptr);
    if (o == nullptr)
        return nullptr;
    o->x = x;
    o->y = y;
    o->width = w;
    o->height = uint16_t(markY + 17);
    // Centres content 20 wide in the box: w = 40 gives 10. A w below 20 gives a negative offset,
    // which the signed type can hold.
    o->contentX = int16_t((w - 20) / 2);
    o->textY = markY;
    o->font = &TFTLCD_FontArial12;
    o->hAlign = GUI_ALIGN_CENTRE;
    o->textState = GUI_TEXT_FILL;
    return o;
}

void addLegendEntries(GuiScreenRec *s, const LegendEntry *entries, int count) {
    for (int k = 0; k < count; ++k) {
        const LegendEntry &e = entries[k];
        GuiObject *o = GUI_addLabel(s, GUI_LAYER_LABELS, e.x, e.y, e.w, e.h, e.caption, e.font, GUI_ALIGN_LEFT);
        // An entry that got no object is skipped and the remaining ones are still added.
        if (o == nullptr)
            continue;
        o->picture = GUI_picture(e.picture);
        o->textX = e.textX;
    }
}

void buildChannelPage(GuiScreenRec *s, ChannelPage &page, const char *title, int dot, const ChannelLayout &layout,
                      int first, int count) {
    // Drops the objects and shown state of an earlier build. Each shownClass is kUnknown again,
    // which no signal class equals, so the first refresh sets every indicator that has an object.
    page = ChannelPage{};
    page.first = first;
    // Keeps the loops inside the arrays of eight: 12 becomes 8 and -1 becomes 0. The first channel
    // is not limited, so first + count must stay within kPorts.
    page.count = count < 0 ? 0 : count > kChannels ? kChannels : count;
    page.arrows = guidev::pageHead(s, title, dot);
    GUI_addPanel(s, 5, 64, 390, 103);
    GUI_addPanel(s, 5, 170, 390, 64);
    for (int i = 0; i < page.count; ++i)
        page.channels[i].obj =
            addChannel(s, uint16_t(layout.x0 + layout.pitch * i), layout.y, layout.width, layout.markY, first + i);
}

bool showInputChannel(ChannelPage &page, GuiInputKind kind, int i, const ClassPictures &pictures, bool force) {
    // The device is asked by channel, the page's arrays by i: with first = 8 and i = 2 it reads
    // input 10, labelled "11", and keeps its flags in types[2].
    const int channel = page.first + i;
    const char *mark = markOf(kind, channel, page.types[i]);
    const uint8_t cls = GUI_signalClass(levelOf(kind == GUI_IN_LINE ? GUI_LEVEL_LINE_IN : GUI_LEVEL_FLEX_IN, channel));
    return showIndicator(page.channels[i], cls, pictures.byClass[cls], mark, force);
}

bool showInputChannels(ChannelPage &page, GuiInputKind kind, bool force) {
    const ClassPictures in = inputPictures();
    bool changed = false;
    // The |= calls showInputChannel for each channel even after one has changed; a
    // short-circuiting || would leave the later ones stale.
    for (int i = 0; i < page.count; ++i)
        changed |= showInputChannel(page, kind, i, in, force);
    return changed;
}

} // namespace guipages

uint8_t GUI_signalClass(int32_t level) {
    if (level < -8500)
        level = -8500;
    if (level > 999)
        return GUI_SIGNAL_CLIP;
    // The bounds work out as -6001 none, -6000 to -1 low, 0 to 999 high and 1000 upwards clip.
    if (level < -6000)
        return GUI_SIGNAL_NONE;
    return level < 0 ? GUI_SIGNAL_LOW : GUI_SIGNAL_HIGH;
}

bool GUI_micGain(int16_t preGain) {
    // 3399 still counts as line and 3400 is the first value that counts as mic.
    return preGain > 3399;
}

const char *GUI_typeMark(uint8_t phantom, uint8_t mic) {
    // Phantom power takes precedence: with both flags set the mark is " P " and the mic flag does
    // not show.
    if (phantom != 0)
        return " P ";
    return mic != 0 ? " M " : " L ";
}

const char *GUI_inputMark(uint8_t phantom, int16_t preGain) {
    return GUI_typeMark(phantom, GUI_micGain(preGain));
}
