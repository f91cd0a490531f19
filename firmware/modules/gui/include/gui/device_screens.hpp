#pragma once
// The Device section (hardware status, versions, software update, updating),
// the Settings section (network, Dante, loaded settings, default settings)
// and the message page, on the screen core.
#include "gui/device_pages.hpp"
#include "gui/gui.hpp"

extern const GuiPage GUI_pageHwStatus;
extern const GuiPage GUI_pageVersions;
extern const GuiPage GUI_pageUpdate;
extern const GuiPage GUI_pageUpdating;
extern const GuiPage GUI_pageMessage;
extern const GuiPage GUI_pageNetwork;
extern const GuiPage GUI_pageDante;
extern const GuiPage GUI_pageLoaded;
extern const GuiPage GUI_pageDefaults;

// Fills and draws the versions page (on entry) and redraws its selection.
void GUI_buildVersionsScreen();
// Fill the six visible rows of the network or Dante page from row first.
void GUI_updateNetworkRows(int first);
void GUI_updateDanteRows(int first);
// The network page's record (tests).
const gui_network_t &GUI_networkRecord();

// The message page: its title and six lines are buffers the caller fills
// before entering the page (state 19); GUI_buildMessageScreen rebuilds it.
constexpr int GUI_MESSAGE_LINES = 6;
constexpr size_t GUI_MESSAGE_TEXT = 64;
char *GUI_messageTitle();
char *GUI_messageLine(int line);
void GUI_buildMessageScreen();

// The loaded project's name ("QXT office" until a project is loaded).
void GUI_setLoadedProject(const char *name);

// The texts of the update and default-settings pages as shown (tests).
const char *GUI_updateLineText(int line); // 0 running version, 1 offered update
const char *GUI_defaultsWarningText();
