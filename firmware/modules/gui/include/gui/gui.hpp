#pragma once
// The front panel's screens: one shared state number picks the screen (odd:
// enter it, the next even value: it is shown), one record per screen with
// its object layers, cursor and screen thread, the pass that turns a
// requested state into a shown screen, and the dial dispatch.
//
// Lock order (outermost first); never take one further up while holding
// one further down:
//   rotary mutex (dial thread) -> dial mutex -> a screen thread's record
//   mutex -> screen mutex -> pincode mutex or drawing mutex.
// The settings mutex is only ever taken inside the GUI locks (pages read
// properties under it); nothing that holds it takes a GUI lock.
//
// Screen threads are stopped cooperatively: a stop sets the record's stop
// flag and joins the thread; no screen thread is ever cancelled, because it
// may hold the screen or drawing mutex. Threads are started and joined only
// outside the screen mutex. A screen thread that ends because the state
// moved on (the main menu's time-out, a finished hold) may start the next
// screen's thread; it is joined later by the next non-screen caller.
#include "front/front.hpp"
#include "front/graphics.hpp"

#include <atomic>
#include <cstdint>
#include <pthread.h>

// ---- state numbers ----
// Enter values; the shown value is enter + 1 (network also 42 and 43).
enum GuiScreenStateValue : int {
    GUI_MAIN = 3,
    GUI_MENU = 5,
    GUI_OUTPUT = 7,
    GUI_INPUT = 9,
    GUI_INPUT2 = 11, // the second input page (inputs 9 to 12)
    GUI_FLEX = 13,
    GUI_GPIO = 15,
    GUI_MESSAGE = 19,
    GUI_HWSTATUS = 21,
    GUI_VERSIONS = 23,
    GUI_UPDATE = 35,
    GUI_UPDATING = 37,
    GUI_NETWORK = 39,
    GUI_NETWORK_EDIT_OCTET = 42, // choosing an octet of the edited address
    GUI_NETWORK_EDIT_VALUE = 43, // changing the chosen octet
    GUI_DANTE = 46,
    GUI_LOADED = 53,
    GUI_DEFAULTS = 55,
};

// The screens a page table may list (its order is the order of the pass and
// of the dial dispatch).
enum GuiScreenId : uint8_t {
    GUI_SCREEN_MAIN,
    GUI_SCREEN_MENU,
    GUI_SCREEN_MESSAGE,
    GUI_SCREEN_OUTPUT,
    GUI_SCREEN_FLEX,
    GUI_SCREEN_INPUT,
    GUI_SCREEN_GPIO,
    GUI_SCREEN_HWSTATUS,
    GUI_SCREEN_VERSIONS,
    GUI_SCREEN_UPDATE,
    GUI_SCREEN_UPDATING,
    GUI_SCREEN_NETWORK,
    GUI_SCREEN_DANTE,
    GUI_SCREEN_LOADED,
    GUI_SCREEN_DEFAULTS,
    GUI_SCREEN_INPUT2,
    GUI_SCREEN_COUNT
};

// Dial events as GUI_handleDial sees them (front/front.hpp: GUI_DIAL_*).
enum : uint8_t { GUI_EV_NONE = 0, GUI_EV_LEFT = 1, GUI_EV_RIGHT = 2, GUI_EV_UP = 3, GUI_EV_DOWN = 4 };

// Layers of a screen: drawn in this order.
enum : int {
    GUI_LAYER_PANELS = 0, // title bar and panel boxes
    GUI_LAYER_LABELS = 1, // fixed texts and pictures
    GUI_LAYER_VALUES = 2, // live values (indicators, clock)
    GUI_LAYER_SELECT = 3, // everything a cursor value selects
    GUI_LAYER_EXTRA = 4,
    GUI_LAYER_OVERLAY = 5, // the pincode overlay
};

struct GuiScreenRec;

// The record of one screen's thread.
struct GuiScreenThread {
    pthread_t tid{};                      // valid while live
    bool live = false;                    // created and not yet joined
    pthread_mutex_t mutex{};              // recursive; guards countdown; lives as long as the record
    std::atomic<int> started{0};          // set by the thread when it begins
    std::atomic<int> running{0};          // set while the thread loops
    std::atomic<int> stop{0};             // the thread ends when set
    GuiScreenRec *screen = nullptr;       // its screen
    int countdown = 0;                    // menu inactivity ticks, hold-to-confirm seconds
    int wake = 10;                        // hold-to-confirm: wake-ups per countdown step
    void (*completion)(void *) = nullptr; // hold-to-confirm: called when it reaches 0
    void *completionArg = nullptr;
    // The project-clock time (thrd_getMonotonicNs) the thread sleeps for, 0
    // while it works.
    std::atomic<uint64_t> sleepsUntil{0};
};

// Rectangle of a panel (the background painter leaves them out).
struct GuiRect {
    uint16_t x, y, w, h;
};

// What a page gives the core. Every function is optional.
struct GuiPage {
    // Builds the page's objects once (GUI_buildScreens).
    void (*build)(GuiScreenRec *screen);
    // Refreshes the live values on entry (force); under the screen mutex.
    void (*enter)(GuiScreenRec *screen);
    // One 100 ms tick of the screen thread, before the pass; return false to
    // end the thread (after the pass it ran, if any). Runs outside the
    // screen mutex; take GUI_screenMutex() around object changes.
    bool (*tick)(GuiScreenRec *screen);
    // The object a cursor value selects (null: nothing selected).
    GuiObject *(*cursorObject)(GuiScreenRec *screen, uint8_t cursor);
    // Actions of the dial table that belong to the page (toggle the mode,
    // edit and apply an address, hold line texts ...). Called by
    // GUI_handleDial under the dial mutex with the action of GUI_transition.
    void (*action)(GuiScreenRec *screen, int action, uint8_t arg);
    // Hold-to-confirm: text format of the hold line ("%d" = seconds left)
    // and what runs when the countdown reaches 0 (in the screen thread).
    const char *holdFormat;
    void (*holdDone)(GuiScreenRec *screen);
    // A screen thread with a name logs "start <name>\n" and "stop <name>\n"
    // (info) when it begins and ends.
    const char *threadName;
};

// One screen.
struct GuiScreenRec {
    GuiScreen gfx; // style colours, six layers, display handle
    GuiScreenId id;
    int enter;      // enter value (shown = enter + 1)
    bool needsFlex; // left out without flex ports
    uint8_t initialCursor;
    uint8_t cursor;
    uint8_t prevCursor;
    bool built;
    std::atomic<int> *state; // the GUI context's state
    GuiScreenThread *thread; // null: the screen has no thread
    const GuiPage *page;     // null until a page registered
    GuiObject *pageDot;      // the page dot of this page, or null
    GuiRect panels[8];       // title bar and panels (background painter)
    uint8_t panelCount;
    void *data;          // the page's own record
    GuiObject *holdLine; // hold-to-confirm: the hold line (layer GUI_LAYER_EXTRA)
};

// The GUI context (one instance).
struct GuiCore {
    std::atomic<int> state{0}; // GuiScreenState
    Rotary *rotary = nullptr;
    TFTLCD *lcd = nullptr;
    std::atomic<uint8_t> pending{0}; // the dial event being dispatched
    pthread_mutex_t dialMutex = PTHREAD_MUTEX_INITIALIZER;
    GuiScreenRec screens[GUI_SCREEN_COUNT];
    GuiScreenThread threads[GUI_SCREEN_COUNT];
    // Network address edit (states 42 and 43).
    uint8_t editField = 0; // 1..5: IP, mask, gateway, DNS1, DNS2
    uint8_t editOctet = 0; // 0..3 octets, 4 "OK"
    uint8_t editValue[4] = {};
    std::atomic<bool> networkDhcp{false};   // the network page keeps the shown mode here
    std::atomic<bool> updateOffered{false}; // the update page keeps whether it offers an update here
};

GuiCore &GUI_core();

// The state: GUI_screenState reads it, GUI_setState writes it (no pass).
int GUI_screenState();
void GUI_setState(int state);
// Sets state to to when it equals from (under the screen mutex); true when
// it did. The update watcher moves the main screen (4) to the update screen
// (35) with this and then runs GUI_updateScreens.
bool GUI_switchState(int from, int to);
// The update watcher's switch: main screen shown (4) -> update screen (35)
// and a pass; true when it switched. Takes no lock the caller may hold.
bool GUI_showUpdateFromMain();

// The screen mutex: held for a whole pass.
pthread_mutex_t *GUI_screenMutex();

// Builds every screen of the model's page table once, with the device the
// pages read and act on; hooks GUI_handleDial into the dial thread
// (GUI_context()). Both stay in use until GUI_destroyScreens.
struct GuiPageTable;
class GuiDevice;
void GUI_buildScreens(GuiDevice &device, const GuiPageTable &pages);
// One pass under the screen mutex; then starts the entered screen's thread.
void GUI_updateScreens();
// Stops the screen's thread, sets the state, runs the pass; 0.
int GUI_gotoScreen(GuiScreenRec *screen, int state);
// 0, -1 when the screen has no thread record or it cannot start.
int GUI_startScreenThread(GuiScreenRec *screen);
// Stops and joins the screen's thread (cooperative; logs a late one).
void GUI_stopScreenThread(GuiScreenRec *screen);
// The dispatcher of the dial thread.
void GUI_handleDial();
// Stops every screen thread and forgets the screens (tests; process end).
void GUI_destroyScreens();

// The screen whose shown value the state is (network: also 42, 43); null.
GuiScreenRec *GUI_shownScreen();
GuiScreenRec *GUI_screen(GuiScreenId id);

// ---- the pincode lock's hooks (a model's page table names its lock) ----
struct GuiLockHooks {
    bool (*overlayOpen)();                                      // the overlay takes the dial
    void (*overlayDial)(uint8_t event);                         // its dial handler (dial mutex held)
    void (*openOverlay)(GuiDevice &device, GuiScreenRec *from); // a locked action asks for the PIN
    bool (*unlocked)();                                         // pincode_checkValid() == 0
    void (*onMainEnter)();                                      // entering the main screen locks again
};

// ---- the page table: a model's screens as data the core walks ----
// The arrows of a Connections page: the cursor values of its left and right
// arrow and the enter values a further turn past them leads to. A page
// without arrows has both cursors 0.
struct GuiArrowRow {
    uint8_t leftCursor, rightCursor;
    int leftTarget, rightTarget;
};
struct GuiScreenDef {
    GuiScreenId id;
    int enter;             // enter value (shown = enter + 1)
    bool hasThread;        // the screen runs a screen thread while shown
    bool needsFlex;        // left out (not built, passed or dialled) without flex ports
    uint8_t initialCursor; // the cursor when the screen is entered
    GuiArrowRow arrows;    // Connections pages: their arrows
    const GuiPage *page;   // null: an empty screen
};
struct GuiPageTable {
    // The screens in the order of the pass and the dial dispatch.
    GuiScreenDef screens[GUI_SCREEN_COUNT];
    uint8_t count;
    // The lock in front of the actions that change the device; null: none,
    // the panel counts as unlocked and no overlay exists.
    const GuiLockHooks *lock;

    // The row of the screen whose enter value is enter; null when the
    // model has none.
    const GuiScreenDef *byEnter(int enter) const {
        for (uint8_t i = 0; i < count; ++i)
            if (screens[i].enter == enter)
                return &screens[i];
        return nullptr;
    }

    // A copy with the page of screen id replaced (tests put their own pages in).
    GuiPageTable withPage(GuiScreenId id, const GuiPage *page) const {
        GuiPageTable copy = *this;
        for (uint8_t i = 0; i < copy.count; ++i)
            if (copy.screens[i].id == id)
                copy.screens[i].page = page;
        return copy;
    }
};

// The Vorn F panel: its pages in their order, with the pincode lock.
const GuiPageTable &GUI_pagesF();
// The Vorn U panel: two input pages instead of Input and Flex, its own
// main screen, output legend and GPIO page; the device pages and the
// pincode lock as on the Vorn F.
const GuiPageTable &GUI_pagesU();

// ---- hold-to-confirm (software update, default settings) ----
// A press: selects the hold line, countdown := 5. A release: hold line back
// to the format with 5, deselected and redrawn, countdown := 0. Both under
// the thread record's mutex.
void GUI_holdPress(GuiScreenRec *screen);
void GUI_holdRelease(GuiScreenRec *screen);
// The countdown as the thread sees it (tests).
int GUI_holdCountdown(GuiScreenRec *screen);
// The tick of a hold-to-confirm page (GuiPage::tick): every 100 ms; while
// the countdown is positive a wake counter (10, kept between presses) counts
// down and at 1 steps the countdown, showing the hold format with the new
// value, selected. At 0: the thread record's completion, then the page's
// holdDone; returns false then (the thread ends).
bool GUI_holdTick(GuiScreenRec *screen);

// Waits ms milliseconds of the project clock (thrd_getMonotonicMs) in short
// real sleeps; returns early with false when the screen thread's stop flag
// is set. For page code that waits inside a screen thread.
bool GUI_threadWait(GuiScreenThread *thread, uint32_t ms);

// Passes run so far (counted at the end of each pass; tests and benchmarks
// wait on it instead of sleeping).
uint64_t GUI_passCount();

// Test seam: the longest real sleep between two looks at the project clock
// and the stop flag (ms; 100 by default).
void GUI_setPollMs(uint32_t ms);

// Test seam: every screen thread sleeps for a later time of the project
// clock (or has ended), so nothing is due. A test that steps the clock waits
// for this before each step, so no thread misses a step however long it was
// off the core.
bool GUI_threadsIdle();
