// The Output page: the signal of each line output.
#include "indicators.hpp"
#include "page_common.hpp"

#include "gui/pages.hpp"

#include "front/fonts.hpp"

using namespace guipages;

namespace {

// Shows eight numbered indicators, one for each line output, with a legend below. Both page
// variants share the same panels and indicators and differ only in the legend. After the build,
// GUI_updateOutputMeters turns each output's level into a signal class and picks the picture for
// that class; the enter and tick slots of both pages are made from this one function.
struct OutputPage {
    guidev::Arrows arrows;
    Indicator outputs[kChannels];
};
OutputPage g_output;

// The Vorn U's legend: "ARIAL 12", 80x21, caption inset 22.
const LegendEntry kLegendU[] = {
    {33, 205, 80, 21, "out_signal", "Signal", &TFTLCD_FontArial12, 22},
    {113, 205, 80, 21, "out_clip", "Clip", &TFTLCD_FontArial12, 22},
};

// Title, panels and the eight outputs; the caller adds its legend.
void buildOutputs(GuiScreenRec *s) {
    // Clears the indicators of an earlier build first, so no record keeps a pointer to an old
    // object.
    g_output = OutputPage{};
    g_output.arrows = guidev::pageHead(s, "Output", 3);
    GUI_addPanel(s, 5, 64, 390, 129);
    GUI_addPanel(s, 5, 196, 390, 38);
    for (int i = 0; i < kChannels; ++i) {
        GuiObject *o = GRAPHICS_addObject(&s->gfx, GUI_LAYER_VALUES, nullptr);
        if (o == nullptr)
            continue;
        // A pitch of 45 puts the outputs at 28, 73 and so on up to 343; the last one ends at 372,
        // inside the panel that ends at 395.
        o->x = uint16_t(28 + 45 * i);
        o->y = 127;
        o->width = 29;
        o->height = 20;
        o->contentX = 4;
        // The negative offset places the number above the indicator instead of on it.
        o->textY = -25;
        o->text = kNumbers[i];
        o->font = &TFTLCD_FontArial12;
        o->hAlign = GUI_ALIGN_CENTRE;
        o->textState = GUI_TEXT_FILL;
        g_output.outputs[i].obj = o;
    }
}

void buildOutput(GuiScreenRec *s) {
    buildOutputs(s);
    const ClassPictures out = outputPictures();
    addWideLegend(s, 33, 209, out.byClass[GUI_SIGNAL_HIGH], "Signal");
    addWideLegend(s, 113, 209, out.byClass[GUI_SIGNAL_CLIP], "Clip");
}

void buildOutputU(GuiScreenRec *s) {
    buildOutputs(s);
    addLegendEntries(s, kLegendU, int(sizeof kLegendU / sizeof kLegendU[0]));
}

GuiObject *outputCursor(GuiScreenRec *, uint8_t cursor) {
    return g_output.arrows.at(cursor);
}

} // namespace

bool GUI_updateOutputMeters(int force) {
    const ClassPictures out = outputPictures();
    bool changed = false;
    for (int i = 0; i < kChannels; ++i) {
        const uint8_t cls = GUI_signalClass(levelOf(GUI_LEVEL_LINE_OUT, i));
        // The |= evaluates the call for each output, even after a change was found; a
        // short-circuiting || would leave the later indicators stale.
        changed |= showIndicator(g_output.outputs[i], cls, out.byClass[cls], kNumbers[i], force != 0);
    }
    return changed;
}

const GuiPage GUI_pageOutput = {buildOutput,
                                refreshEnter<GUI_updateOutputMeters>,
                                refreshTick<GUI_updateOutputMeters>,
                                outputCursor,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
// Same refresh and cursor functions as the other page; both use g_output, which holds the objects
// of the page built last.
const GuiPage GUI_pageOutputU = {buildOutputU,
                                 refreshEnter<GUI_updateOutputMeters>,
                                 refreshTick<GUI_updateOutputMeters>,
                                 outputCursor,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
