#pragma once
// What the page files and the machinery share: the table of pages in the
// order of the steps.
#include "testgui/tgui.hpp"

#include <cstddef>

struct TguiPageEntry {
    TguiPage *page;
    int enter;
    int shown;
    void (*step)();
    bool (*active)(); // null: always takes part
};

// The pages in step order (filled by tgui_buildPages).
const TguiPageEntry *tgui_pageEntries(std::size_t *count);
void tgui_setPageEntries(const TguiPageEntry *entries, std::size_t count);
// The page whose shown state (or editing state) is state, when it takes part.
const TguiPageEntry *tgui_pageShowing(int state);
// The I/O board is of type 2 (a model-U board): no Flex page in the carousel.
bool tgui_ioBoardType2();

// The page steps and threads, one file each.
void tgui_stepHomePage();
void tgui_stepMenuPage();
void tgui_stepOutputPage();
void tgui_stepFlexPage();
void tgui_stepInputPage();
void tgui_stepInputHighPage(); // model U: inputs 9-12
void tgui_stepGpioPage();
void tgui_stepVersionsPage();
void tgui_stepUpdatePage();
void tgui_stepUpdatingPage();
void tgui_stepNetworkPage();
void tgui_stepDefaultSettingsPage();

// Hold to confirm (Update and Default Settings pages).
struct TguiHold {
    TguiObject *object = nullptr; // the hold button
    const char *initial = nullptr;
    const char *format = nullptr; // with the seconds left
    char text[64] = {};
    // Called when the count-down reaches 0; the state to change to, or 0.
    int (*complete)() = nullptr;
};
// The page's hold record, or null.
TguiHold *tgui_holdOf(TguiPage *page);
// The hold pages and their records.
TguiPage *tgui_updatePage();
TguiHold *tgui_updateHold();
TguiPage *tgui_defaultPage();
TguiHold *tgui_defaultHold();
void tgui_holdPress(TguiPage *page, TguiHold *hold);
void tgui_holdRelease(TguiPage *page, TguiHold *hold);
// One 100 ms tick of a hold page's thread (under its mutex): the state to
// change to, or 0.
int tgui_holdTick(TguiThread *thread, TguiHold *hold);
// The Update page offers an update (the hold is permitted).
bool tgui_updateHoldAllowed();

// The menu's time-out restarted (every turn on the menu).
void tgui_menuRestart();

// The Network page's edit record as the dial sees it.
bool tgui_networkDhcp();
uint8_t tgui_octetIndex();
struct TguiDialOutcome;
void tgui_networkAction(const TguiDialOutcome &outcome);

// A page record made ready for building: shared state, display, empty
// lists, default style, its thread record (or none).
void tgui_pageInit(TguiPage *page, TguiThread *thread, TguiState *state, TFTLCD *lcd);

// The page builders, one per page file.
TguiPage *tgui_buildHomePage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildMenuPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildInputPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildInputHighPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildFlexPage(TguiState *state, TFTLCD *lcd, bool withChannels);
TguiPage *tgui_buildOutputPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildGpioPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildVersionsPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildUpdatePage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildUpdatingPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildNetworkPage(TguiState *state, TFTLCD *lcd);
TguiPage *tgui_buildDefaultSettingsPage(TguiState *state, TFTLCD *lcd);
