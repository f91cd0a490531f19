#pragma once
// The test panel of the hardware test application: pages of retained objects
// drawn by the front panel's renderer, one shared page state, a worker thread
// per page that refreshes it while it is shown, and the dial dispatcher.
//
// A page state number either asks for a page to be entered (odd) or says it
// is shown (the next even number); 35 and 36 are the Network page's editing
// modes. Every change the dial makes goes through tgui_gotoState: the shown
// page's thread is stopped and joined before the next page draws, so two
// pages never draw at once.
#include "front/front.hpp"
#include "front/graphics.hpp"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <pthread.h>

using TguiObject = GuiObject;
using TguiList = GuiObjList;

// Dial events as the "Rotary" thread delivers them.
enum : uint8_t {
    TGUI_EVENT_NONE = 0,
    TGUI_EVENT_LEFT = 1,
    TGUI_EVENT_RIGHT = 2,
    TGUI_EVENT_RELEASED = 3,
    TGUI_EVENT_PRESSED = 4,
};

// Page states: enter and shown.
enum : int {
    TGUI_HOME_ENTER = 3,
    TGUI_HOME = 4,
    TGUI_MENU_ENTER = 5,
    TGUI_MENU = 6,
    TGUI_OUTPUT_ENTER = 7,
    TGUI_OUTPUT = 8,
    TGUI_INPUT_ENTER = 9,
    TGUI_INPUT = 10,
    TGUI_INPUT_HIGH_ENTER = 11, // model U: the Input page of inputs 9 to 12
    TGUI_INPUT_HIGH = 12,
    TGUI_FLEX_ENTER = 13,
    TGUI_FLEX = 14,
    TGUI_GPIO_ENTER = 15,
    TGUI_GPIO = 16,
    TGUI_VERSIONS_ENTER = 19,
    TGUI_VERSIONS = 20,
    TGUI_UPDATE_ENTER = 28,
    TGUI_UPDATE = 29,
    TGUI_UPDATING_ENTER = 30,
    TGUI_UPDATING = 31,
    TGUI_NETWORK_ENTER = 32,
    TGUI_NETWORK = 33,
    TGUI_OCTET_SELECT = 35,
    TGUI_OCTET_EDIT = 36,
    TGUI_DEFAULT_ENTER = 41,
    TGUI_DEFAULT = 42,
};

// The shared page state of all pages.
struct TguiState {
    std::atomic<int> state{0};
    Rotary *rotary = nullptr;
    TFTLCD *lcd = nullptr;
    std::atomic<uint8_t> event{0}; // the dial event handed to the shown page
};

struct TguiPage;

// The worker thread of one page.
struct TguiThread {
    pthread_t tid{};
    bool exists = false; // a thread was created and not yet joined
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::atomic<int> running{0};
    std::atomic<int> stop{0};
    TguiPage *page = nullptr;
    int countdown = 0;               // menu time-out or hold count-down, under mutex
    int ticks = 0;                   // 100 ms ticks since the hold count-down was set
    std::atomic<uint32_t> passes{0}; // work passes done (tests and benchmarks wait on it)
    void (*done)(void *) = nullptr;
    void *doneArg = nullptr;
};

// Default style: paper 1, 2, 4, 16; ink 1, 2, 4, 8, 16, other; box corner 1,
// 2, 4, 16; box fill 1, 2, 4, 8, 16, other.
enum : int { TGUI_PAPER = 0, TGUI_INK = 4, TGUI_CORNER = 10, TGUI_FILL = 14 };
extern const uint16_t TGUI_defaultStyle[20];

struct TguiPage {
    uint16_t style[20];
    GuiScreen screen; // the six lists and the display as the renderer takes them
    uint8_t cursor = 0;
    uint8_t prevCursor = 0;
    TguiState *state = nullptr;
    TFTLCD *lcd = nullptr;
    TguiThread *thread = nullptr;
};

// ---- drawing adapters over the renderer ----
TguiList *tgui_list(TguiPage *page, int list);
// Clears the object, appends it to list 0..5 of the page, gives it the page's
// display and style and the panel's drawing rules. Returns the object.
TguiObject *tgui_addObject(TguiPage *page, int list, TguiObject *object);
void tgui_clearList(TguiList *list);
void tgui_drawObject(TguiObject *object);
void tgui_drawPage(TguiList *list);
void tgui_drawAll(TguiPage *page);
void tgui_setFocus(TguiList *list, TguiObject *object);
// Marks every redraw part of the object.
void tgui_markDirty(TguiObject *object);
// Flags and state words back to normal (no focus), all parts marked.
void tgui_resetObject(TguiObject *object);
// tgui_resetObject for every object of the page.
void tgui_resetPage(TguiPage *page);
// Sets a page colour slot (TGUI_FILL + 0 ...) of one object.
void tgui_setColour(TguiObject *object, int slot, uint16_t colour);
// Fills the screen outside the title bar and the panels below it with the
// page background: stack is the title bar, then the panels top to bottom.
void tgui_clearAround(TguiPage *page, std::initializer_list<const TguiObject *> stack);

// ---- machinery ----
// 0 when the page's thread runs (or already ran), -1 on failure.
int tgui_startPageThread(TguiPage *page, void *(*body)(void *));
// Stops and joins the page's thread when it runs (or has ended unjoined).
void tgui_stopPageThread(TguiPage *page);
// The one page change of the dial: stops and joins page's thread, sets the
// state, runs the page steps.
void tgui_gotoState(TguiPage *page, int state);
// Every page's step once, in the fixed order.
void tgui_runPageSteps();
// The shared state.
TguiState &tgui_state();
// Waits ms on the project clock while the thread is not asked to stop; the
// caller holds the thread's mutex (released while waiting). False on stop.
bool tgui_threadWait(TguiThread *thread, uint32_t ms);
// Granularity of the waits in real milliseconds (tests that step the clock
// set a few; default 100).
void tgui_setPollMs(uint32_t ms);
// A change of state made by a page thread (menu time-out, end of the update
// hold): taken under the rotary mutex while the page is still shown.
void tgui_changeFromThread(TguiThread *thread, int shown, int state);
// The page threads' common frame: while the page is shown and no stop is
// asked, one 100 ms wait (before or after the work) and the work under the
// record's mutex; work returns a state to change to, or 0.
void *tgui_pageFrame(TguiThread *thread, int shown, bool waitFirst, int (*work)(TguiThread *));

// ---- the dial ----
// Installed as GUI_context().handleDial; reads the rotary record's event.
void tgui_handleDial(GuiContext *context);
// The same for one event (what the Rotary thread would deliver), under the
// rotary mutex.
void tgui_dial(uint8_t event);

// ---- pages ----
// Builds every page once and shows the home page (state 3, then the steps).
void tgui_buildPages();
// Stops every page thread (the program's exit, tests).
void tgui_stopPages();
// The "Update" thread's hook: shows the Update page under the rotary mutex
// after the shown page's thread was stopped and joined.
void tgui_showUpdatePage();
