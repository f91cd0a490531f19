// The Flex page: each flex port as an input (signal and mark) or, when only
// its output is enabled, as an output.
#include "indicators.hpp"
#include "page_common.hpp"

#include "gui/pages.hpp"

using namespace guipages;

namespace {

guidev::Arrows g_arrows;
ChannelPage g_flex;

void buildFlex(GuiScreenRec *s) {
    g_flex = ChannelPage{};
    g_arrows = guidev::pageHead(s, "Flex", 2);
    GUI_addPanel(s, 5, 64, 390, 103);
    GUI_addPanel(s, 5, 170, 390, 64);
    for (int i = 0; i < kChannels; ++i)
        g_flex.channels[i].obj = addChannel(s, uint16_t(27 + 45 * i), 100, 30, 41, i);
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
    return g_arrows.at(cursor);
}

void enterFlex(GuiScreenRec *) {
    GUI_updateFlexPorts(1);
}

bool tickFlex(GuiScreenRec *) {
    return refreshTick(GUI_updateFlexPorts);
}

} // namespace

bool GUI_updateFlexPorts(int force) {
    GuiDevice *d = GUI_device();
    if (d != nullptr && d->ioBoardType() == 2)
        return false;
    const ClassPictures in = inputPictures(), out = outputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        bool choice = false;
        if (flexShowsOutput(i, choice)) {
            changed |= showIndicator(g_flex.channels[i], out.byClass[GUI_signalClass(levelOf(GUI_LEVEL_FLEX_OUT, i))],
                                     "", force != 0);
            continue;
        }
        const char *mark = markOf(GUI_IN_FLEX, i, g_flex.marks[i] != nullptr ? g_flex.marks[i] : " L ");
        g_flex.marks[i] = mark;
        changed |= showIndicator(g_flex.channels[i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_FLEX_IN, i))], mark,
                                 force != 0);
    }
    return changed;
}

const GuiPage GUI_pageFlex = {buildFlex, enterFlex, tickFlex, flexCursor, nullptr, nullptr, nullptr};
