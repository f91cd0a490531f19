// The Flex page: each flex port as an input (signal and mark) or, when only
// its output is enabled, as an output.
#include "indicators.hpp"

#include "gui/pages.hpp"

using namespace guipages;

namespace {

// Shows the flex ports on one channel page, choosing for each port between input and output
// display. buildFlex lays out the channels and the legend, and GUI_updateFlexPorts, used for both
// entry and tick, refreshes the indicators. It returns whether any indicator reported a change.
ChannelPage g_flex;

void buildFlex(GuiScreenRec *s) {
    buildChannelPage(s, g_flex, "Flex", 2, {27, 45, 100, 30, 41});
    const ClassPictures in = inputPictures(), out = outputPictures();
    addLegend(s, 33, 180, in.byClass[GUI_SIGNAL_CLIP], "Clip");
    addLegend(s, 103, 180, in.byClass[GUI_SIGNAL_HIGH], "Signal");
    addMarkLegend(s, 173, 180, " M ", "Mic");
    addMarkLegend(s, 243, 180, " P ", "Phantom");
    addMarkLegend(s, 33, 205, " L ", "Line");
    addLegend(s, 103, 205, out.byClass[GUI_SIGNAL_HIGH], "Out");
    addLegend(s, 173, 205, out.byClass[GUI_SIGNAL_CLIP], "Out clip");
}

GuiObject *flexCursor(GuiScreenRec *, uint8_t cursor) {
    return g_flex.arrows.at(cursor);
}

} // namespace

bool GUI_updateFlexPorts(int force) {
    GuiDevice *d = GUI_device();
    // On board type 2 nothing is refreshed and no change is reported.
    if (d != nullptr && d->ioBoardType() == 2)
        return false;
    const ClassPictures in = inputPictures(), out = outputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        bool choice = false;
        // A port shown as output takes its level from the flex output and its picture from the
        // output set, with an empty mark; the continue keeps the input display from overwriting
        // it.
        if (flexShowsOutput(i, choice)) {
            const uint8_t cls = GUI_signalClass(levelOf(GUI_LEVEL_FLEX_OUT, i));
            changed |= showIndicator(g_flex.channels[i], cls, out.byClass[cls], "", force != 0);
            continue;
        }
        // The |= form does not short-circuit, so later ports are still refreshed after one has
        // changed.
        changed |= showInputChannel(g_flex, GUI_IN_FLEX, i, in, force != 0);
    }
    return changed;
}

const GuiPage GUI_pageFlex = {buildFlex,
                              refreshEnter<GUI_updateFlexPorts>,
                              refreshTick<GUI_updateFlexPorts>,
                              flexCursor,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
