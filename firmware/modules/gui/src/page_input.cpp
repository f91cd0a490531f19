// The Input page: signal and type mark of each line input.
#include "indicators.hpp"

#include "gui/pages.hpp"

using namespace guipages;

namespace {

ChannelPage g_input;

void buildInput(GuiScreenRec *s) {
    buildChannelPage(s, g_input, "Input", 1, {31, 44, 106, 29, 35});
    const ClassPictures in = inputPictures();
    addLegend(s, 33, 180, in.byClass[GUI_SIGNAL_CLIP], "Clip");
    addMarkLegend(s, 103, 180, " M ", "Mic");
    addMarkLegend(s, 173, 180, " P ", "Phantom");
    addLegend(s, 33, 205, in.byClass[GUI_SIGNAL_HIGH], "Signal");
    addMarkLegend(s, 103, 205, " L ", "Line");
}

GuiObject *inputCursor(GuiScreenRec *, uint8_t cursor) {
    return g_input.arrows.at(cursor);
}

} // namespace

bool GUI_updateInputTypes(int force) {
    const ClassPictures in = inputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        changed |= showInputChannel(g_input, GUI_IN_LINE, i, in, force != 0);
    }
    return changed;
}

const GuiPage GUI_pageInput = {
    buildInput, refreshEnter<GUI_updateInputTypes>, refreshTick<GUI_updateInputTypes>, inputCursor, nullptr, nullptr,
    nullptr};
