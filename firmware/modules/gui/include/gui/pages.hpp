#pragma once
// The main screen, the main menu and the Connections pages (Input, Flex,
// Output, GPIO): their page records and indicator refreshers.
#include "gui/gui.hpp"

#include <cstdint>

// Signal class of a level word: 0 no signal, 1 and 2 signal, 3 clip.
enum : uint8_t { GUI_SIGNAL_NONE = 0, GUI_SIGNAL_LOW = 1, GUI_SIGNAL_HIGH = 2, GUI_SIGNAL_CLIP = 3 };
uint8_t GUI_signalClass(int32_t level);

// The type mark of an input: " P " phantom, " M " pre-gain above 3399
// (a microphone), " L ".
bool GUI_micGain(int16_t preGain);
const char *GUI_typeMark(uint8_t phantom, uint8_t mic);
const char *GUI_inputMark(uint8_t phantom, int16_t preGain);

// Refreshers: change an indicator only when its class or mark differs from
// the last refresh or force is 1; each returns whether something changed.
// The caller holds the screen mutex.
// The main screen: every row, or one of them (line inputs 1 to 8, line
// inputs 9 to 12 of the Vorn U, line outputs).
bool GUI_updateMainMeters(int force);
bool GUI_updateMainInputMeters(int force);
bool GUI_updateMainInput2Meters(int force);
bool GUI_updateMainOutputMeters(int force);
// Input page 1 (line inputs 1 to 8) and the Vorn U's input page 2 (9 to 12).
bool GUI_updateInputTypes(int force);
bool GUI_updateInput2Types(int force);
bool GUI_updateFlexPorts(int force);
bool GUI_updateOutputMeters(int force);
// The Vorn F's GPIO ports; the Vorn U's GPI 1 to 12 and GPO 1 to 12
// (indicators 13 to 24): a GPO whose enable cannot be read logs "error
// prop_getGpoEnable %d" and keeps its icon; each GPO indicator is marked
// on its first refresh.
bool GUI_updateGpioStates(int force);
bool GUI_updateGpioIndicators(int force);
// Main screen clock and date: reformatted when the minute changed (or
// force); true when they changed.
bool GUI_updateClock(int force);
// The clock and date texts as shown.
const char *GUI_clockText();
const char *GUI_dateText();

extern const GuiPage GUI_pageMain;
extern const GuiPage GUI_pageMenu;
extern const GuiPage GUI_pageInput;
extern const GuiPage GUI_pageFlex;
extern const GuiPage GUI_pageOutput;
extern const GuiPage GUI_pageGpio;
// The Vorn U's pages.
extern const GuiPage GUI_pageMainU;
extern const GuiPage GUI_pageInputU;
extern const GuiPage GUI_pageInput2;
extern const GuiPage GUI_pageOutputU;
extern const GuiPage GUI_pageGpioU;
