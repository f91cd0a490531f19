// The screen records and the pass: building the model's screens from its
// page table, the state, and the pass that turns a requested state into a
// shown screen.
#include "core_state.hpp"

#include "gui/device.hpp"
#include "gui/style.hpp"
#include "gui/transition.hpp"

#include "utilities/ThreadUtils.hpp"

namespace guicore {

GuiCore g_core;
pthread_mutex_t g_screenMutex = PTHREAD_MUTEX_INITIALIZER;
std::mutex g_threadsMutex;
std::atomic<uint32_t> g_pollMs{100};
std::atomic<uint64_t> g_passes{0};
// Written under g_core.dialMutex: set once the records are built, cleared before they are torn
// down.
bool g_alive = false;
GuiDevice *g_device = nullptr;
GuiPageTable g_table{};
// Each thread has its own copy; where it stays null, GUI_updateScreens ends no thread of its own.
thread_local GuiScreenThread *t_self = nullptr;

// A screen owns two state numbers: enter asks for it, enter + 1 says it is shown. The network
// screen also counts as shown while one of its fields is being edited, so the pass keeps drawing
// it then.
bool isShown(const GuiScreenRec &s, int state) {
    if (state == s.enter + 1)
        return true;
    return s.id == GUI_SCREEN_NETWORK && (state == GUI_NETWORK_EDIT_OCTET || state == GUI_NETWORK_EDIT_VALUE);
}

// Without a device, before building or after destroying, this is false, so no screen is skipped.
bool flexAbsent() {
    return g_device != nullptr && g_device->ioBoardType() == 2;
}

bool skipped(const GuiScreenRec &s) {
    return s.needsFlex && flexAbsent();
}

} // namespace guicore

using namespace guicore;

namespace {

// Recursive, so a thread that already holds its record mutex can lock it again without deadlock.
void initRecordMutex(GuiScreenThread &t) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&t.mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// Puts the objects back to an unselected state that is fully redrawn. Only the low 16 bits of
// textState are cleared; bits above them survive.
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
    // The order matters here: the reset comes before the page's enter hook, so that what the hook
    // sets on its objects is not wiped again.
    if (state == s.enter) {
        resetObjects(s);
        if (s.pageDot != nullptr) {
            s.pageDot->boxState = GUI_STATE_SELECTED;
            s.pageDot->flags |= GUI_FLAG_REDRAW_ALL;
        }
        s.cursor = s.initialCursor;
        const GuiLockHooks *lock = lockHooks();
        if (s.id == GUI_SCREEN_MAIN && lock != nullptr && lock->onMainEnter != nullptr)
            lock->onMainEnter();
        if (s.page != nullptr && s.page->enter != nullptr)
            s.page->enter(&s);
        // The cursor is read again after the enter hook, so a cursor changed by the hook selects
        // the right object.
        GRAPHICS_setSelected(&s.gfx.lists[GUI_LAYER_SELECT], cursorObject(s, s.cursor));
        GUI_paintBackground(&s);
        drawLayers(s);
        // Turns the request into the shown state. The next pass then takes the branch below and no
        // longer resets or repaints the background.
        s.state->store(s.enter + 1);
        s.prevCursor = s.cursor;
        return s.thread != nullptr;
    }
    if (isShown(s, state)) {
        if (s.cursor != s.prevCursor)
            GRAPHICS_setSelected(&s.gfx.lists[GUI_LAYER_SELECT], cursorObject(s, s.cursor));
        drawLayers(s);
    }
    // Also done for screens that are not shown, so an old cursor move is not taken for a new one
    // later.
    s.prevCursor = s.cursor;
    return false;
}

} // namespace

GuiCore &GUI_core() {
    return g_core;
}

int GUI_screenState() {
    return g_core.state.load();
}

// Only stores the number; nothing is drawn until GUI_updateScreens runs.
void GUI_setState(int state) {
    g_core.state.store(state);
}

// Changes the state only if it still equals from. Holding the screen mutex keeps the change from
// landing in the middle of a pass.
bool GUI_switchState(int from, int to) {
    pthread_mutex_lock(&g_screenMutex);
    int expected = from;
    const bool done = g_core.state.compare_exchange_strong(expected, to);
    pthread_mutex_unlock(&g_screenMutex);
    return done;
}

bool GUI_showUpdateFromMain() {
    if (!GUI_switchState(GUI_MAIN + 1, GUI_UPDATE))
        return false;
    GUI_updateScreens();
    return true;
}

pthread_mutex_t *GUI_screenMutex() {
    return &g_screenMutex;
}

GuiDevice *GUI_device() {
    return g_device;
}

uint64_t GUI_passCount() {
    return g_passes.load();
}

GuiScreenRec *GUI_screen(GuiScreenId id) {
    return id < GUI_SCREEN_COUNT ? &g_core.screens[id] : nullptr;
}

// A screen that is only requested has the state enter, not enter + 1, so it is not found until a
// pass has entered it.
GuiScreenRec *GUI_shownScreen() {
    const int state = g_core.state.load();
    for (auto &s : g_core.screens)
        if (s.built && isShown(s, state))
            return &s;
    return nullptr;
}

void GUI_buildScreens(GuiDevice &device, const GuiPageTable &pages) {
    g_device = &device;
    g_table = pages;
    g_core.rotary = front_rotary();
    g_core.lcd = front_lcd();
    for (uint8_t i = 0; i < g_table.count; ++i) {
        const GuiScreenDef &def = g_table.screens[i];
        if (def.id >= GUI_SCREEN_COUNT)
            continue;
        GuiScreenRec &s = g_core.screens[def.id];
        // With two rows of the same id the first one wins. This also keeps a record mutex from
        // being initialised twice.
        if (s.built)
            continue;
        GuiScreenThread &t = g_core.threads[def.id];
        s.id = def.id;
        s.enter = def.enter;
        s.needsFlex = def.needsFlex;
        s.initialCursor = def.initialCursor;
        s.cursor = s.prevCursor = s.initialCursor;
        s.state = &g_core.state;
        s.gfx.lcd = g_core.lcd;
        s.page = def.page;
        s.thread = def.hasThread ? &t : nullptr;
        if (s.thread != nullptr) {
            initRecordMutex(t);
            t.screen = &s;
        }
        // The style comes before the page's builder, so the builder can override single colours.
        GUI_applyStyle(&s);
        if (s.page != nullptr && s.page->build != nullptr && !skipped(s))
            s.page->build(&s);
        // Set for skipped screens too, whose page was not built, so that GUI_destroyScreens still
        // releases their mutex.
        s.built = true;
    }
    pthread_mutex_lock(&g_core.dialMutex);
    g_alive = true;
    pthread_mutex_unlock(&g_core.dialMutex);
    GuiContext &ctx = GUI_context();
    ctx.user = &g_core;
    // Installed last, so a dial event arriving through the context finds finished records.
    ctx.handleDial.store([](GuiContext *) { GUI_handleDial(); });
}

// Runs one pass under the screen mutex, then does the thread work after releasing it. If several
// screens wanted a thread, the last one visited would get it.
void GUI_updateScreens() {
    GuiScreenRec *toStart = nullptr;
    pthread_mutex_lock(&g_screenMutex);
    forEachScreen([&](GuiScreenRec &s) {
        if (!s.built || skipped(s))
            return;
        // The state is loaded anew for each screen, because entering one changes it during the
        // loop.
        if (passScreen(s, g_core.state.load()))
            toStart = &s;
    });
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
    settleThreads(toStart->thread);
    // Another thread may have changed the state since the screen mutex was released; then this
    // screen's thread is not started.
    if (isShown(*toStart, g_core.state.load()))
        GUI_startScreenThread(toStart);
}

// Takes the screen being left: its thread is stopped before the new state is stored and the pass
// run.
int GUI_gotoScreen(GuiScreenRec *screen, int state) {
    GUI_stopScreenThread(screen);
    g_core.state.store(state);
    GUI_updateScreens();
    return 0;
}

void GUI_destroyScreens() {
    GUI_context().handleDial.store(nullptr);
    pthread_mutex_lock(&g_core.dialMutex); // waits for a dispatch under way
    g_alive = false;
    pthread_mutex_unlock(&g_core.dialMutex);
    // Threads are stopped before the screen mutex is taken, because a screen thread may itself be
    // in a pass that needs it.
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
        // Lets GUI_buildScreens set the record up again. The panel count must go back to zero with
        // it, or the new panels would be added behind the old ones.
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
    g_table = GuiPageTable{};
    g_device = nullptr;
    pthread_mutex_unlock(&g_screenMutex);
}
