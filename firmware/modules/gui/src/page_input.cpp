// The Input page: signal and type mark of each line input.
#include "indicators.hpp"
#include "page_common.hpp"

#include "gui/pages.hpp"

using namespace guipages;

namespace {

guidev::Arrows g_arrows;
ChannelPage g_input;

void buildInput(GuiScreenRec *s) {
    g_input = ChannelPage{};
    g_arrows = guidev::pageHead(s, "Input", 1);
    GUI_addPanel(s, 5, 64, 390, 103);
    GUI_addPanel(s, 5, 170, 390, 64);
    for (int i = 0; i < kChannels; ++i)
        g_input.channels[i].obj = addChannel(s, uint16_t(31 + 44 * i), 106, 29, 35, i);
    const ClassPictures in = inputPictures();
    addLegend(s, 33, 180, in.byClass[GUI_SIGNAL_CLIP], "Clip");
    addMarkLegend(s, 103, 180, " M ", "Mic");
    addMarkLegend(s, 173, 180, " P ", "Phantom");
    addLegend(s, 33, 205, in.byClass[GUI_SIGNAL_HIGH], "Signal");
    addMarkLegend(s, 103, 205, " L ", "Line");
}

GuiObject *inputCursor(GuiScreenRec *, uint8_t cursor) {
    return g_arrows.at(cursor);
}

void enterInput(GuiScreenRec *) {
    GUI_updateInputTypes(1);
}

bool tickInput(GuiScreenRec *) {
    return refreshTick(GUI_updateInputTypes);
}

} // namespace

bool GUI_updateInputTypes(int force) {
    const ClassPictures in = inputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        const char *mark = markOf(GUI_IN_LINE, i, g_input.marks[i] != nullptr ? g_input.marks[i] : " L ");
        g_input.marks[i] = mark;
        changed |= showIndicator(g_input.channels[i], in.byClass[GUI_signalClass(levelOf(GUI_LEVEL_LINE_IN, i))], mark,
                                 force != 0);
    }
    return changed;
}

const GuiPage GUI_pageInput = {buildInput, enterInput, tickInput, inputCursor, nullptr, nullptr, nullptr};
