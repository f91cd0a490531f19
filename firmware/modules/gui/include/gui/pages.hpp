#pragma once
// The main screen, the main menu and the Connections pages (Input, Flex,
// Output, GPIO): their page records and indicator refreshers.
#include "gui/gui.hpp"

#include <cstdint>

// Signal class of a level word: 0 no signal, 1 and 2 signal, 3 clip.
enum : uint8_t { GUI_SIGNAL_NONE = 0, GUI_SIGNAL_LOW = 1, GUI_SIGNAL_HIGH = 2, GUI_SIGNAL_CLIP = 3 };
uint8_t GUI_signalClass(int32_t level);

// The type mark of an input: " P " phantom, " M " pre-gain above 3399, " L ".
const char *GUI_inputMark(uint8_t phantom, int16_t preGain);

// Refreshers: change an indicator only when its class or mark differs from
// the last refresh or force is 1; each returns whether something changed.
// The caller holds the screen mutex.
bool GUI_updateMainMeters(int force);
bool GUI_updateInputTypes(int force);
bool GUI_updateFlexPorts(int force);
bool GUI_updateOutputMeters(int force);
bool GUI_updateGpioStates(int force);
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
