#pragma once
// What the main screen and the Connections pages share: the indicators with
// what they show, the pictures by signal class, and the device reads behind
// the marks and the flex ports' direction.
#include "gui/device.hpp"
#include "gui/gui.hpp"

#include "page_common.hpp"

#include <cstdint>

namespace guipages {

constexpr int kChannels = 8;
constexpr int kPorts = 24;
constexpr uint8_t kUnknown = 0xFF; // nothing shown yet

// "1" .. "24".
extern const char *const kNumbers[kPorts];

// Pictures by signal class (classes 1 and 2 share one).
struct ClassPictures {
    const GuiPicture *byClass[4];
};
ClassPictures inputPictures();
ClassPictures outputPictures();

// One indicator and what it shows.
struct Indicator {
    GuiObject *obj = nullptr;
    uint8_t shownClass = kUnknown;
    const char *shownMark = nullptr;
    const GuiPicture *shownPicture = nullptr;
};

// Sets picture and mark; marks the object for a full redraw when the class,
// the picture or the mark differs (or force): classes 1 and 2 share a
// picture and still count as a change. True when it changed.
bool showIndicator(Indicator &ind, uint8_t cls, const GuiPicture *picture, const char *mark, bool force);

// A level word of the device; -8500 (no signal) without a device.
int32_t levelOf(GuiLevel which, int i);

// Whether a flex port shows its output: input not enabled and output
// enabled. With I/O-board type 2 the enables are not read and the last
// choice stays; a failed read keeps it too.
bool flexShowsOutput(int i, bool &choice);

// What decides an input's type mark: the pre-gain above 34 dB (mic) and
// phantom power. A failed read keeps the flag it would have changed.
struct InputType {
    uint8_t mic = 0;
    uint8_t phantom = 0;
};
// Reads the pre-gain (a failure logs the audio_getMicGainSettings line) and
// the phantom flag of input i into type; returns its mark.
const char *markOf(GuiInputKind kind, int i, InputType &type);

// ---- builders of the Connections pages ----

// A legend entry: a picture with its caption right of it (text offset 22).
void addLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const GuiPicture *picture, const char *caption);
// The same in a wider box (78) without moving the picture (Output, GPIO).
void addWideLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const GuiPicture *picture, const char *caption);
// A legend entry whose picture is a type mark.
void addMarkLegend(GuiScreenRec *s, uint16_t x, uint16_t y, const char *mark, const char *caption);
// An indicator with its number above it and its mark below the picture.
GuiObject *addChannel(GuiScreenRec *s, uint16_t x, uint16_t y, uint16_t w, int16_t markY, int number);

// A legend entry as data: a box with a picture at its left edge and the
// caption at textX (Vorn U pages).
struct LegendEntry {
    uint16_t x, y, w, h;
    const char *picture; // a picture name
    const char *caption;
    const TFTLCD_Font *font;
    int16_t textX;
};
void addLegendEntries(GuiScreenRec *s, const LegendEntry *entries, int count);

// A Connections page of up to eight channels with marks (Input, Flex and
// the Vorn U's second input page): channels first .. first + count - 1.
struct ChannelPage {
    guidev::Arrows arrows;
    int first = 0;
    int count = kChannels;
    Indicator channels[kChannels];
    InputType types[kChannels];
};
// Where a channel page puts its channels: first x, pitch, y, width and the
// mark's offset below the picture.
struct ChannelLayout {
    uint16_t x0, pitch, y, width;
    int16_t markY;
};
// Title with arrows and dot, the two panels and the channels first ..
// first + count - 1 (numbered from first + 1); the caller adds its legend.
void buildChannelPage(GuiScreenRec *s, ChannelPage &page, const char *title, int dot, const ChannelLayout &layout,
                      int first = 0, int count = kChannels);
// Shows the page's channel i (input first + i) of kind: signal class and
// mark (a failed read keeps the flag it would have changed). True when it
// changed.
bool showInputChannel(ChannelPage &page, GuiInputKind kind, int i, const ClassPictures &pictures, bool force);
// Every channel of an input page; true when one changed.
bool showInputChannels(ChannelPage &page, GuiInputKind kind, bool force);

// The entry and the tick of a page that only refreshes its indicators: the
// entry refreshes all of them, each tick those that changed, under the
// screen mutex.
template <bool (*Refresh)(int force)> void refreshEnter(GuiScreenRec *) {
    Refresh(1);
}
template <bool (*Refresh)(int force)> bool refreshTick(GuiScreenRec *) {
    pthread_mutex_lock(GUI_screenMutex());
    Refresh(0);
    pthread_mutex_unlock(GUI_screenMutex());
    return true;
}

} // namespace guipages
