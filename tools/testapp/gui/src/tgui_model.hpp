#pragma once
// What the two panel builds differ in, as data: the line inputs the status
// pages show, the rows of the home page and the carousel rows of the dial.
// The build's property model (TPROP_MODEL_U or not) picks the model.
#include "testapp/tprop_build.hpp"
#include "testgui/tgui.hpp"

namespace tgui {

// Line inputs on the status pages: 8 on model F, 12 on model U.
inline constexpr int kLineInputs = TPROP_MODEL_IS_U ? 12 : 8;

// A row of signal indicators on the home page.
enum class HomeRow : uint8_t { LineInputs, Flex, Outputs };
struct HomeRowSpec {
    HomeRow kind;
    const char *label; // null: no row label
    int first, count;  // channels shown (line inputs: from first)
};
#if TPROP_MODEL_IS_U
inline constexpr HomeRowSpec kHomeRows[3] = {
    {HomeRow::LineInputs, "Input", 0, 8}, {HomeRow::LineInputs, nullptr, 8, 4}, {HomeRow::Outputs, "Output", 0, 8}};
#else
inline constexpr HomeRowSpec kHomeRows[3] = {
    {HomeRow::LineInputs, "Input", 0, 8}, {HomeRow::Flex, "Flex", 0, 8}, {HomeRow::Outputs, "Output", 0, 8}};
#endif

// A carousel page of the dial: cursor from left to right; past the left end
// leftState, past the right end rightState; hold: the press holds to confirm.
struct CarouselRow {
    int state;
    int left, right, leftState, rightState;
    bool hold;
};
// The Connections carousel: model F menu <- Input <-> Flex <-> Output <->
// GPIO -> menu (Flex left out on a type-2 board); model U menu <- Input 1-8
// <-> Input 9-12 <-> Output <-> GPIO -> menu.
#if TPROP_MODEL_IS_U
inline constexpr CarouselRow kConnections[4] = {
    {TGUI_INPUT, 8, 10, TGUI_MENU_ENTER, TGUI_INPUT_HIGH_ENTER, false},
    {TGUI_INPUT_HIGH, 4, 6, TGUI_INPUT_ENTER, TGUI_OUTPUT_ENTER, false},
    {TGUI_OUTPUT, 8, 10, TGUI_INPUT_HIGH_ENTER, TGUI_GPIO_ENTER, false},
    {TGUI_GPIO, 24, 26, TGUI_OUTPUT_ENTER, TGUI_MENU_ENTER, false},
};
#else
inline constexpr CarouselRow kConnections[4] = {
    {TGUI_INPUT, 8, 10, TGUI_MENU_ENTER, TGUI_FLEX_ENTER, false},
    {TGUI_FLEX, 8, 10, TGUI_INPUT_ENTER, TGUI_OUTPUT_ENTER, false},
    {TGUI_OUTPUT, 8, 10, TGUI_FLEX_ENTER, TGUI_GPIO_ENTER, false},
    {TGUI_GPIO, 24, 26, TGUI_OUTPUT_ENTER, TGUI_MENU_ENTER, false},
};
#endif

} // namespace tgui
