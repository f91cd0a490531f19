// The screen state machine: the screen records, the pass, the screen
// threads and the dial dispatch.
#include "gui/gui.hpp"

#include "gui/device.hpp"
#include "gui/style.hpp"
#include "gui/transition.hpp"

#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

// The one instance of the screen machine, with a record and a thread slot per screen id, both
// indexed by GuiScreenId. The state in it is atomic because the dial dispatch, the screen threads
// and outside callers read and change it under different locks.
GuiCore g_core;
// Held for a whole pass and for each hold-text redraw. It is not recursive, so code that already
// holds it must not call GUI_updateScreens, GUI_switchState or the hold functions.
pthread_mutex_t g_screenMutex = PTHREAD_MUTEX_INITIALIZER;
// Guards the records' thread fields (tid, live). Held briefly, never
// across a join or a wait.
std::mutex g_threadsMutex;
// The pointer itself is kept, so the hooks must outlive their use here. With no hooks, or no
// unlocked hook, dialFlags reports the panel as unlocked.
const GuiLockHooks *g_lock = nullptr;
bool (*g_danteReady)() = nullptr;
bool (*g_updateAvailable)() = nullptr;
// Longest real sleep between two looks at the project clock and the stop
// flag (a stepped clock in tests wants short ones).
std::atomic<uint32_t> g_pollMs{100};
std::atomic<uint64_t> g_passes{0};
// Set while the screens exist; read and cleared under the dial mutex.
bool g_alive = false;
// While this is null, flexAbsent answers false and the Flex screen takes part like the others.
GuiDevice *g_device = nullptr;

// The screen record of the screen thread running this code, or null.
thread_local GuiScreenThread *t_self = nullptr;

// One row per screen: enter is the state that requests the screen, and enter + 1 is the state
// while it is shown. hasThread marks the screens that get a 100 ms tick thread.
struct ScreenDef {
    GuiScreenId id;
    int enter;
    bool hasThread;
};

// The screens in the order of the pass and the dial dispatch.
constexpr ScreenDef kScreens[GUI_SCREEN_COUNT] = {
    {GUI_SCREEN_MAIN, GUI_MAIN, true},          {GUI_SCREEN_MENU, GUI_MENU, true},
    {GUI_SCREEN_MESSAGE, GUI_MESSAGE, false},   {GUI_SCREEN_OUTPUT, GUI_OUTPUT, true},
    {GUI_SCREEN_FLEX, GUI_FLEX, true},          {GUI_SCREEN_INPUT, GUI_INPUT, true},
    {GUI_SCREEN_GPIO, GUI_GPIO, true},          {GUI_SCREEN_HWSTATUS, GUI_HWSTATUS, true},
    {GUI_SCREEN_VERSIONS, GUI_VERSIONS, false}, {GUI_SCREEN_UPDATE, GUI_UPDATE, true},
    {GUI_SCREEN_UPDATING, GUI_UPDATING, false}, {GUI_SCREEN_NETWORK, GUI_NETWORK, false},
    {GUI_SCREEN_DANTE, GUI_DANTE, false},       {GUI_SCREEN_LOADED, GUI_LOADED, false},
    {GUI_SCREEN_DEFAULTS, GUI_DEFAULTS, true},
};

// GUI_buildScreens copies these pointers into the records, so a page registered after its screen
// was built has no effect until the screens are destroyed and built again.
const GuiPage *g_pages[GUI_SCREEN_COUNT] = {};

// The network screen also counts as shown in its two edit states, so moving between choosing and
// changing an octet neither enters the screen again nor resets its cursor.
bool isShown(const GuiScreenRec &s, int state) {
    if (state == s.enter + 1)
        return true;
    return s.id == GUI_SCREEN_NETWORK && (state == GUI_NETWORK_EDIT_OCTET || state == GUI_NETWORK_EDIT_VALUE);
}

bool flexAbsent() {
    return g_device != nullptr && g_device->ioBoardType() == 2;
}

bool skipped(const GuiScreenRec &s) {
    return s.id == GUI_SCREEN_FLEX && flexAbsent();
}

// The mutex is recursive, so a thread that already holds a record can lock it again, for example
// in GUI_holdCountdown.
void initRecordMutex(GuiScreenThread &t) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&t.mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// Puts every object back to its unselected form and marks it for a full redraw, because another
// screen has painted over the panel since. Only the low 16 bits of textState are cleared:
// 0x00030004 becomes 0x00030000.
void resetObjects(GuiScreenRec &s) {
    for (auto &list : s.gfx.lists) {
        for (GuiObject *obj = list.head; obj != nullptr; obj = obj->next) {
            obj->flags = 0;
            obj->boxState = 0;
            obj->textState &= ~0xFFFFu;
            obj->flags |= GUI_FLAG_REDRAW_ALL;
        }
        list.selected = nullptr;
        list.previous = nullptr;
    }
}

GuiObject *cursorObject(GuiScreenRec &s, uint8_t cursor) {
    if (s.page == nullptr || s.page->cursorObject == nullptr)
        return nullptr;
    return s.page->cursorObject(&s, cursor);
}

void drawLayers(GuiScreenRec &s) {
    for (auto &list : s.gfx.lists)
        GRAPHICS_drawList(&list);
}

// One screen's part of the pass. Returns true when the screen was entered
// and wants its thread.
bool passScreen(GuiScreenRec &s, int state) {
    bool startThread = false;
    // Entering is a one-time step: the state is moved on to enter + 1 below, so the next pass
    // finds the screen shown and draws it without resetting it.
    if (state == s.enter) {
        resetObjects(s);
        if (s.pageDot != nullptr) {
            s.pageDot->boxState = GUI_STATE_SELECTED;
            s.pageDot->flags |= GUI_FLAG_REDRAW_ALL;
        }
        s.cursor = s.initialCursor;
        if (s.id == GUI_SCREEN_MAIN && g_lock != nullptr && g_lock->onMainEnter != nullptr)
            g_lock->onMainEnter();
        if (s.page != nullptr && s.page->enter != nullptr)
            s.page->enter(&s);
        GRAPHICS_setSelected(&s.gfx.lists[GUI_LAYER_SELECT], cursorObject(s, s.cursor));
        // The background goes first and the layers after it, since it paints everything outside
        // the title bar and panels and would wipe out objects lying there.
        GUI_paintBackground(&s);
        drawLayers(s);
        s.state->store(s.enter + 1);
        // A screen without a thread reports false, so GUI_updateScreens neither settles the other
        // threads nor starts one for it.
        startThread = s.thread != nullptr;
        s.prevCursor = s.cursor;
        return startThread;
    }
    if (isShown(s, state)) {
        if (s.cursor != s.prevCursor)
            GRAPHICS_setSelected(&s.gfx.lists[GUI_LAYER_SELECT], cursorObject(s, s.cursor));
        drawLayers(s);
    }
    s.prevCursor = s.cursor;
    return false;
}

// Joins a thread that has ended or is ending; logs once when it is late.
void joinThread(GuiScreenThread &t) {
    // The limit only decides when to log; the wait itself goes on until the thread clears running.
    // The poll count covers a project clock that stands still: 2000 sleeps of 1 ms are about two
    // seconds.
    const uint64_t start = thrd_getMonotonicMs();
    bool logged = false;
    for (uint32_t polls = 0; t.running.load() != 0; ++polls) {
        // About 2 s of real time (the project clock may stand still).
        if (!logged && (polls >= 1999 || thrd_getMonotonicMs() - start >= 2000)) {
            log_error(" Timeout waiting for thread to stop");
            logged = true;
        }
        usleep(1000);
    }
    // A thread whose tick returned false clears running before its last pass, so this join may
    // still wait for that pass. The caller must therefore not hold the screen mutex.
    pthread_join(t.tid, nullptr);
}

// Stops and joins every live screen thread except keep and the caller.
// A screen thread never waits for another one: it only reaps threads that
// have already ended.
void settleThreads(const GuiScreenThread *keep) {
    for (auto &t : g_core.threads) {
        if (&t == keep || &t == t_self)
            continue;
        {
            // Clearing live under this lock makes one caller the owner of the join; a second
            // caller finds live false and skips the thread, so no thread is joined twice.
            std::lock_guard<std::mutex> lock(g_threadsMutex);
            if (!t.live)
                continue;
            if (t_self != nullptr) {
                // Both tests are needed: running falls to 0 while the thread may still be
                // finishing a pass, and the try-join succeeds only when it has really returned.
                // Otherwise live stays set for a later caller.
                if (t.running.load() != 0 || pthread_tryjoin_np(t.tid, nullptr) != 0)
                    continue;
                t.live = false;
                continue;
            }
            t.live = false;
        }
        t.stop.store(1);
        joinThread(t);
    }
}

// Waits until the project clock reaches deadline; false when asked to stop.
bool waitUntil(GuiScreenThread *t, uint64_t deadline) {
    for (uint64_t now = thrd_getMonotonicMs(); !thrd_reached(now, deadline); now = thrd_getMonotonicMs()) {
        if (t != nullptr && t->stop.load() != 0)
            return false;
        // Sleeps in slices so that a stop request is noticed soon: with 250 ms left and a poll of
        // 100 ms the sleeps are 100, 100 and 50 ms.
        const uint64_t left = deadline - now;
        usleep(uint32_t(std::min<uint64_t>(left, g_pollMs.load())) * 1000u);
    }
    return t == nullptr || t->stop.load() == 0;
}

// Runs the page's tick every 100 ms, each followed by a pass, until it is asked to stop, its
// screen is no longer shown or the tick returns false. A page without a tick just gets the pass.
void *screenThreadBody(void *arg) {
    auto *t = static_cast<GuiScreenThread *>(arg);
    t_self = t;
    GuiScreenRec *s = t->screen;
    // running is set before started, so a starter that sees started knows running was already 1
    // and does not take the new thread for an ended one.
    t->running.store(1);
    t->started.store(1);
    constexpr uint64_t kPeriodMs = 100;
    uint64_t next = thrd_getMonotonicMs() + kPeriodMs;
    while (t->stop.load() == 0 && isShown(*s, s->state->load())) {
        if (!waitUntil(t, next))
            break;
        // A fixed period; after a long stall (or a clock jump) start afresh.
        next += kPeriodMs;
        // With a tick due at 1000, waking at 1050 leaves the next one at 1100 and keeps the grid;
        // waking at 1200 or later moves it to 100 ms from now, so missed ticks are not made up in
        // a burst.
        if (thrd_reached(thrd_getMonotonicMs(), next + kPeriodMs))
            next = thrd_getMonotonicMs() + kPeriodMs;
        // The state may have changed during the wait, and a tick must not run for a screen that
        // has been left.
        if (t->stop.load() != 0 || !isShown(*s, s->state->load()))
            break;
        const bool more = s->page != nullptr && s->page->tick != nullptr ? s->page->tick(s) : true;
        if (!more) {
            t->running.store(0);
            GUI_updateScreens();
            break;
        }
        GUI_updateScreens();
    }
    t->running.store(0);
    return nullptr;
}

} // namespace

GuiCore &GUI_core() {
    return g_core;
}

int GUI_screenState() {
    return g_core.state.load();
}

// Only requests the screen; nothing is drawn until the next pass.
void GUI_setState(int state) {
    g_core.state.store(state);
}

// Changes the state only if it is still from, and under the screen mutex, so the change cannot
// fall into the middle of a pass. Returns false and leaves the state alone otherwise.
bool GUI_switchState(int from, int to) {
    pthread_mutex_lock(&g_screenMutex);
    int expected = from;
    const bool done = g_core.state.compare_exchange_strong(expected, to);
    pthread_mutex_unlock(&g_screenMutex);
    return done;
}

// Succeeds only while the main screen is shown, so an offered update does not pull the user out of
// another page.
bool GUI_showUpdateFromMain() {
    if (!GUI_switchState(GUI_MAIN + 1, GUI_UPDATE))
        return false;
    GUI_updateScreens();
    return true;
}

pthread_mutex_t *GUI_screenMutex() {
    return &g_screenMutex;
}

void GUI_setDevice(GuiDevice *device) {
    g_device = device;
}

GuiDevice *GUI_device() {
    return g_device;
}

void GUI_setLockHooks(const GuiLockHooks *hooks) {
    g_lock = hooks;
}

void GUI_setDanteReady(bool (*ready)()) {
    g_danteReady = ready;
}

void GUI_setUpdateAvailable(bool (*available)()) {
    g_updateAvailable = available;
}

uint64_t GUI_passCount() {
    return g_passes.load();
}

void GUI_setPollMs(uint32_t ms) {
    // Zero is raised to 1 ms, as a sleep of 0 would turn waitUntil into a busy loop.
    g_pollMs.store(ms == 0 ? 1 : ms);
}

void GUI_registerPage(GuiScreenId id, const GuiPage *page) {
    if (id < GUI_SCREEN_COUNT)
        g_pages[id] = page;
}

GuiScreenRec *GUI_screen(GuiScreenId id) {
    return id < GUI_SCREEN_COUNT ? &g_core.screens[id] : nullptr;
}

// Null also between a request and its pass, because the state is then enter and not yet enter + 1.
GuiScreenRec *GUI_shownScreen() {
    const int state = g_core.state.load();
    for (auto &s : g_core.screens)
        if (s.built && isShown(s, state))
            return &s;
    return nullptr;
}

// Waits on the project clock; false means the thread was asked to stop and should return. With a
// null thread the wait cannot be cut short.
bool GUI_threadWait(GuiScreenThread *thread, uint32_t ms) {
    return waitUntil(thread, thrd_getMonotonicMs() + ms);
}

// The device and the pages must be set before this call, since the board type and the page
// pointers are read here. A Flex screen left out by the board type still gets a built record, but
// its page is not built and the passes skip it.
void GUI_buildScreens() {
    g_core.rotary = front_rotary();
    g_core.lcd = front_lcd();
    for (const auto &def : kScreens) {
        GuiScreenRec &s = g_core.screens[def.id];
        if (s.built)
            continue;
        GuiScreenThread &t = g_core.threads[def.id];
        s.id = def.id;
        s.enter = def.enter;
        s.initialCursor = GUI_initialCursor(def.enter + 1);
        s.cursor = s.prevCursor = s.initialCursor;
        s.state = &g_core.state;
        s.gfx.lcd = g_core.lcd;
        s.page = g_pages[def.id];
        s.thread = def.hasThread ? &t : nullptr;
        if (s.thread != nullptr) {
            initRecordMutex(t);
            t.screen = &s;
        }
        GUI_applyStyle(&s);
        if (s.page != nullptr && s.page->build != nullptr && !(def.id == GUI_SCREEN_FLEX && flexAbsent()))
            s.page->build(&s);
        s.built = true;
    }
    pthread_mutex_lock(&g_core.dialMutex);
    g_alive = true;
    pthread_mutex_unlock(&g_core.dialMutex);
    GuiContext &ctx = GUI_context();
    ctx.user = &g_core;
    // The dial handler is published last, when the records are complete and g_alive is set, so an
    // early dial event cannot reach a half-built screen.
    ctx.handleDial.store([](GuiContext *) { GUI_handleDial(); });
}

void GUI_updateScreens() {
    GuiScreenRec *toStart = nullptr;
    pthread_mutex_lock(&g_screenMutex);
    for (auto &s : g_core.screens) {
        if (!s.built || skipped(s))
            continue;
        // The state is read again for each record because entering a screen changes it. If several
        // were entered in one pass, the last one gets the thread.
        if (passScreen(s, g_core.state.load()))
            toStart = &s;
    }
    g_passes.fetch_add(1);
    pthread_mutex_unlock(&g_screenMutex);
    if (toStart == nullptr)
        return;
    // Entering the main menu starts its ten seconds (the record mutex comes
    // before the screen mutex, so outside the pass).
    if (toStart->id == GUI_SCREEN_MENU) {
        pthread_mutex_lock(&toStart->thread->mutex);
        toStart->thread->countdown = 100;
        pthread_mutex_unlock(&toStart->thread->mutex);
    }
    // A screen thread that entered another screen is ending.
    if (t_self != nullptr && t_self != toStart->thread)
        t_self->running.store(0);
    // Done after the screen mutex is released, because a thread being joined may need that mutex
    // for its final pass.
    settleThreads(toStart->thread);
    // Settling can take a while, and the state may have moved on by then; a thread for a screen
    // already left is not started.
    if (isShown(*toStart, g_core.state.load()))
        GUI_startScreenThread(toStart);
}

int GUI_startScreenThread(GuiScreenRec *screen) {
    if (screen == nullptr || screen->thread == nullptr)
        return -1;
    GuiScreenThread &t = *screen->thread;
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        if (t.live && t.running.load() != 0) {
            log_info("Thread is running");
            return 0;
        }
    }
    // An ended thread that nobody joined yet: it holds no GUI lock any more
    // and returns soon; joined outside the threads mutex.
    GUI_stopScreenThread(screen);
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        if (t.live)
            return 0; // started by another caller meanwhile
        t.stop.store(0);
        t.started.store(0);
        t.running.store(0);
        pthread_t tid{};
        if (pthread_create(&tid, nullptr, screenThreadBody, &t) != 0) {
            log_error(" Can not create thread screen");
            return -1;
        }
        pthread_setname_np(tid, "Screen thrd");
        t.tid = tid;
        t.live = true;
    }
    // Wait about 1 s (real time) for the thread to begin.
    for (int i = 0; i < 99 && t.started.load() == 0; ++i)
        usleep(10000);
    if (t.started.load() == 0) {
        // Never cancelled: asked to stop, it ends as soon as it runs.
        log_error(" Timeout waiting for thread to start");
        // live stays true, so a later stop or settle still joins this late thread.
        t.stop.store(1);
        return -1;
    }
    return 0;
}

void GUI_stopScreenThread(GuiScreenRec *screen) {
    if (screen == nullptr || screen->thread == nullptr)
        return;
    GuiScreenThread &t = *screen->thread;
    // A thread cannot join itself. It only raises its own stop flag and stays live, and another
    // thread joins it later.
    if (&t == t_self) {
        t.stop.store(1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        if (!t.live)
            return;
        t.live = false;
    }
    t.stop.store(1);
    joinThread(t);
}

// Stops the old screen's thread before the state changes, so its tick cannot run against the new
// state. The dial dispatch calls this with the dial mutex held, so a screen thread must not wait
// for that mutex, or the join would never end.
int GUI_gotoScreen(GuiScreenRec *screen, int state) {
    GUI_stopScreenThread(screen);
    g_core.state.store(state);
    GUI_updateScreens();
    return 0;
}

namespace {

GuiDialFlags dialFlags() {
    GuiDialFlags f;
    f.unlocked = g_lock == nullptr || g_lock->unlocked == nullptr || g_lock->unlocked();
    f.danteReady = g_danteReady != nullptr && g_danteReady();
    f.flexAbsent = flexAbsent();
    f.updateAvailable = g_updateAvailable != nullptr && g_updateAvailable();
    f.dhcp = g_core.networkDhcp.load();
    f.editField = g_core.editField;
    f.octet = g_core.editOctet;
    return f;
}

void carryOut(GuiScreenRec &s, const GuiTransition &t) {
    switch (t.action) {
    case GUI_ACT_GOTO:
        GUI_gotoScreen(&s, t.state);
        return;
    case GUI_ACT_NONE:
        return;
    case GUI_ACT_CURSOR:
    case GUI_ACT_REDRAW:
        GUI_updateScreens();
        return;
    case GUI_ACT_MENU_TOUCH:
        if (s.thread != nullptr) {
            // Lets go of the record mutex before the pass, which may join the thread that uses it.
            pthread_mutex_lock(&s.thread->mutex);
            s.thread->countdown = 100;
            pthread_mutex_unlock(&s.thread->mutex);
        }
        GUI_updateScreens();
        return;
    case GUI_ACT_HOLD_PRESS:
        GUI_holdPress(&s);
        return;
    case GUI_ACT_HOLD_RELEASE:
        GUI_holdRelease(&s);
        return;
    case GUI_ACT_OVERLAY:
        if (g_lock != nullptr && g_lock->openOverlay != nullptr)
            g_lock->openOverlay(&s);
        return;
    default:
        // The page's own actions (network edit, apply, mode).
        if (t.action == GUI_ACT_EDIT_START) {
            g_core.editField = t.arg;
            g_core.editOctet = 0;
        } else if (t.action == GUI_ACT_OCTET) {
            g_core.editOctet = t.arg;
        } else if (t.action == GUI_ACT_OCTET_INC || t.action == GUI_ACT_OCTET_DEC) {
            // Index 4 is the "OK" position and has no octet, so it is held to 3 to stay inside the
            // address. The step wraps: 255 + 1 gives 0 and 0 - 1 gives 255.
            const uint8_t i = g_core.editOctet < 4 ? g_core.editOctet : 3;
            g_core.editValue[i] = GUI_octetStep(g_core.editValue[i], t.action == GUI_ACT_OCTET_INC ? 1 : -1);
        }
        // The page's action runs after the edit fields were updated, so it sees the new field,
        // octet index and value.
        if (s.page != nullptr && s.page->action != nullptr)
            s.page->action(&s, t.action, t.arg);
        GUI_updateScreens();
        return;
    }
}

} // namespace

// Takes one dial event to the open overlay or else to the shown screen, under the dial mutex from
// the decision to the end of the action. An event that finds neither is dropped.
void GUI_handleDial() {
    GuiCore &c = g_core;
    c.pending.store(c.rotary != nullptr ? uint8_t(c.rotary->event) : uint8_t(0));
    pthread_mutex_lock(&c.dialMutex);
    if (!g_alive) {
        // The screens are going away (a dispatch that raced the end).
    } else if (g_lock != nullptr && g_lock->overlayOpen != nullptr && g_lock->overlayOpen()) {
        if (g_lock->overlayDial != nullptr)
            g_lock->overlayDial(c.pending.exchange(0));
    } else {
        const int state = c.state.load();
        for (auto &s : c.screens) {
            if (!s.built || skipped(s) || !isShown(s, state))
                continue;
            const uint8_t event = c.pending.exchange(0);
            GuiDialFlags flags = dialFlags();
            const GuiTransition t = GUI_transition(state, s.cursor, event, flags);
            // For GOTO the old cursor stays, since entering a screen sets its initial cursor.
            // Otherwise the state is written only if the transition changed it, so a change made
            // meanwhile by another thread is not overwritten with the old value.
            if (t.action != GUI_ACT_GOTO) {
                s.cursor = t.cursor;
                if (t.state != state)
                    c.state.store(t.state);
            }
            carryOut(s, t);
            break;
        }
    }
    pthread_mutex_unlock(&c.dialMutex);
    c.pending.store(0);
}

// The order matters: first no new dispatch, then the threads stopped without the screen mutex they
// may need to finish, and only then the lists and mutexes released. It must not run on a screen
// thread, which could not join itself.
void GUI_destroyScreens() {
    GUI_context().handleDial.store(nullptr);
    pthread_mutex_lock(&g_core.dialMutex); // waits for a dispatch under way
    g_alive = false;
    pthread_mutex_unlock(&g_core.dialMutex);
    for (auto &s : g_core.screens)
        GUI_stopScreenThread(&s);
    settleThreads(nullptr);
    pthread_mutex_lock(&g_screenMutex);
    for (auto &s : g_core.screens) {
        if (!s.built)
            continue;
        for (auto &list : s.gfx.lists)
            GRAPHICS_clearList(&list);
        if (s.thread != nullptr)
            pthread_mutex_destroy(&s.thread->mutex);
        s.thread = nullptr;
        s.built = false;
        s.panelCount = 0;
        s.pageDot = nullptr;
        s.data = nullptr;
        s.holdLine = nullptr;
    }
    for (auto &t : g_core.threads) {
        t.countdown = 0;
        t.wake = 10;
    }
    g_core.state.store(0);
    pthread_mutex_unlock(&g_screenMutex);
}

// ---- hold-to-confirm ----

namespace {

void setHoldText(GuiScreenRec *s, int seconds, bool select) {
    const GuiPage *p = s->page;
    GuiObject *line = s->holdLine;
    if (p == nullptr || line == nullptr || p->holdFormat == nullptr)
        return;
    // The line keeps a pointer to its text, so each screen has a lasting buffer here; a text
    // longer than 63 characters is cut.
    static char texts[GUI_SCREEN_COUNT][64];
    char *text = texts[s->id];
    std::snprintf(text, sizeof texts[0], p->holdFormat, seconds);
    pthread_mutex_lock(&g_screenMutex);
    line->text = text;
    GRAPHICS_setSelected(&s->gfx.lists[GUI_LAYER_EXTRA], select ? line : nullptr);
    GRAPHICS_invalidate(line);
    GRAPHICS_drawList(&s->gfx.lists[GUI_LAYER_EXTRA]);
    pthread_mutex_unlock(&g_screenMutex);
}

} // namespace

// Starts the hold at 5 and shows it at once. The record mutex is held around the redraw, which
// takes the screen mutex inside it, so the thread cannot count down between the two steps.
void GUI_holdPress(GuiScreenRec *s) {
    if (s == nullptr || s->thread == nullptr)
        return;
    pthread_mutex_lock(&s->thread->mutex);
    s->thread->countdown = 5;
    setHoldText(s, 5, true);
    pthread_mutex_unlock(&s->thread->mutex);
}

void GUI_holdRelease(GuiScreenRec *s) {
    if (s == nullptr || s->thread == nullptr)
        return;
    pthread_mutex_lock(&s->thread->mutex);
    // A countdown of 0 makes GUI_holdTick do nothing, so letting go early cancels the action; the
    // text then shows 5 again, unselected.
    s->thread->countdown = 0;
    setHoldText(s, 5, false);
    pthread_mutex_unlock(&s->thread->mutex);
}

int GUI_holdCountdown(GuiScreenRec *s) {
    if (s == nullptr || s->thread == nullptr)
        return 0;
    pthread_mutex_lock(&s->thread->mutex);
    const int value = s->thread->countdown;
    pthread_mutex_unlock(&s->thread->mutex);
    return value;
}

// One 100 ms tick of a hold-to-confirm screen: returns false once the hold
// has completed (the page's holdDone has run).
bool GUI_holdTick(GuiScreenRec *s) {
    GuiScreenThread *t = s->thread;
    bool done = false;
    pthread_mutex_lock(&t->mutex);
    if (t->countdown > 0) {
        // Starting from 10, wake reaches 1 on the ninth tick, so each step of the countdown takes
        // nine ticks, and a hold from 5 completes after 45 ticks, about 4.5 s.
        if (--t->wake <= 1) {
            t->wake = 10;
            --t->countdown;
            if (t->countdown > 0)
                setHoldText(s, t->countdown, true);
            else
                done = true;
        }
    }
    pthread_mutex_unlock(&t->mutex);
    if (!done)
        return true;
    // Both callbacks run after the record mutex is released, so they may lock it or change the
    // screen. The false returned afterwards ends the screen thread after one last pass, which
    // shows a state set by holdDone.
    if (t->completion != nullptr)
        t->completion(t->completionArg);
    if (s->page != nullptr && s->page->holdDone != nullptr)
        s->page->holdDone(s);
    return false;
}
