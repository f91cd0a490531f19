// The input pages: signal and type mark of each line input. The Vorn F has
// one page of inputs 1 to 8; the Vorn U two, inputs 1 to 8 and 9 to 12,
// with a legend of pictures.
#include "indicators.hpp"

#include "gui/pages.hpp"

#include "front/fonts.hpp"

using namespace guipages;

namespace {

// Shows the signal and type mark of the line inputs on channel pages. Two page tables share
// g_input and its update function and differ only in how they are built, while the third has its
// own record for the higher inputs. The update functions serve both entry and tick and pass on
// whether anything changed.
ChannelPage g_input;  // line inputs 1 to 8
ChannelPage g_input2; // line inputs 9 to 12 (Vorn U)

// Shared by the three build functions, so a change here moves the channels on all the input pages.
constexpr ChannelLayout kInputLayout = {31, 44, 106, 29, 35};

// The Vorn U's legend: pictures for the types, 70 wide, caption inset 25.
const LegendEntry kLegendU[] = {
    {33, 180, 70, 21, "in_clip", "Clip", &TFTLCD_FontArial10, 25},
    {103, 180, 70, 20, "in_mic", "Mic", &TFTLCD_FontArial10, 25},
    {173, 180, 70, 20, "in_phantom", "Phantom", &TFTLCD_FontArial10, 25},
    {33, 205, 70, 21, "in_signal", "Signal", &TFTLCD_FontArial10, 25},
    {103, 205, 70, 20, "in_line", "Line", &TFTLCD_FontArial10, 25},
};

void buildInput(GuiScreenRec *s) {
    // No channel range is given here, so the defaults of buildChannelPage apply.
    buildChannelPage(s, g_input, "Input", 1, kInputLayout);
    const ClassPictures in = inputPictures();
    addLegend(s, 33, 180, in.byClass[GUI_SIGNAL_CLIP], "Clip");
    addMarkLegend(s, 103, 180, " M ", "Mic");
    addMarkLegend(s, 173, 180, " P ", "Phantom");
    addLegend(s, 33, 205, in.byClass[GUI_SIGNAL_HIGH], "Signal");
    addMarkLegend(s, 103, 205, " L ", "Line");
}

void buildInputU(GuiScreenRec *s) {
    // The last two arguments are the first channel, counted from 0, and the number of channels.
    buildChannelPage(s, g_input, "Input", 1, kInputLayout, 0, 8);
    addLegendEntries(s, kLegendU, int(sizeof kLegendU / sizeof kLegendU[0]));
}

void buildInput2(GuiScreenRec *s) {
    // Starts at index 8, which is input 9, and covers four channels up to input 12.
    buildChannelPage(s, g_input2, "Input", 2, kInputLayout, 8, 4);
    // The entry count follows from the array size, so the legend can grow without a change here.
    addLegendEntries(s, kLegendU, int(sizeof kLegendU / sizeof kLegendU[0]));
}

GuiObject *inputCursor(GuiScreenRec *, uint8_t cursor) {
    return g_input.arrows.at(cursor);
}

GuiObject *input2Cursor(GuiScreenRec *, uint8_t cursor) {
    return g_input2.arrows.at(cursor);
}

} // namespace

// Refreshes whichever page was last built into g_input, so it serves both GUI_pageInput and
// GUI_pageInputU.
bool GUI_updateInputTypes(int force) {
    return showInputChannels(g_input, GUI_IN_LINE, force != 0);
}

bool GUI_updateInput2Types(int force) {
    return showInputChannels(g_input2, GUI_IN_LINE, force != 0);
}

const GuiPage GUI_pageInput = {buildInput,
                               refreshEnter<GUI_updateInputTypes>,
                               refreshTick<GUI_updateInputTypes>,
                               inputCursor,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
// Differs from GUI_pageInput only in its build function. Both write to g_input, so building one
// replaces the channel record of the other.
const GuiPage GUI_pageInputU = {buildInputU,
                                refreshEnter<GUI_updateInputTypes>,
                                refreshTick<GUI_updateInputTypes>,
                                inputCursor,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
// Needs its own update and cursor functions because its objects live in g_input2.
const GuiPage GUI_pageInput2 = {buildInput2,
                                refreshEnter<GUI_updateInput2Types>,
                                refreshTick<GUI_updateInput2Types>,
                                input2Cursor,
                                nullptr,
                                nullptr,
                                nullptr,
                                "thr_input2_screen"};
