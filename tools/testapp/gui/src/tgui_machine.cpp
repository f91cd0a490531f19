// The page machinery: the shared state, the page threads and the one way a
// page changes.
#include "src/tgui_pages.hpp"

#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

TguiState g_state;
// Upper limit in milliseconds for a single sleep inside tgui_threadWait.
std::atomic<uint32_t> g_pollMs{100};
// Only the pointer is kept, so the caller's table must outlive its use here.
const TguiPageEntry *g_entries = nullptr;
std::size_t g_entryCount = 0;

// Must be called without t->mutex held, since the leaving thread needs that mutex to come out of
// its wait. Clearing exists keeps a later stop from joining the same thread twice.
void joinThread(TguiThread *t) {
    pthread_join(t->tid, nullptr);
    t->exists = false;
    t->tid = pthread_t{};
}

} // namespace

TguiState &tgui_state() {
    return g_state;
}

void tgui_setPollMs(uint32_t ms) {
    // A slice of 0 ms would turn the wait loop into a busy loop.
    g_pollMs.store(ms == 0 ? 1 : ms);
}

const TguiPageEntry *tgui_pageEntries(std::size_t *count) {
    if (count != nullptr)
        *count = g_entryCount;
    return g_entries;
}

void tgui_setPageEntries(const TguiPageEntry *entries, std::size_t count) {
    g_entries = entries;
    g_entryCount = count;
}

const TguiPageEntry *tgui_pageShowing(int state) {
    for (std::size_t i = 0; i < g_entryCount; ++i) {
        const TguiPageEntry &e = g_entries[i];
        // The two octet states belong to the Network page, which stays on display while an address
        // is edited.
        const bool editing = e.shown == TGUI_NETWORK && (state == TGUI_OCTET_SELECT || state == TGUI_OCTET_EDIT);
        if ((e.shown == state || editing) && (e.active == nullptr || e.active()))
            return &e;
    }
    return nullptr;
}

int tgui_startPageThread(TguiPage *page, void *(*body)(void *)) {
    if (page == nullptr || page->thread == nullptr)
        return -1;
    TguiThread *t = page->thread;
    if (t->running.load() != 0)
        return 0;
    // A thread that left by itself (its page changed from its own work) is
    // reaped before the page gets a new one.
    if (t->exists)
        joinThread(t);
    t->page = page;
    t->stop.store(0);
    if (pthread_create(&t->tid, nullptr, body, t) != 0)
        return -1;
    t->exists = true;
    // Gives the new thread about 100 ms to report itself running. A -1 from here does not mean
    // there is no thread: exists stays true, so a late starter can still be stopped and joined.
    for (int i = 0; i < 100; ++i) {
        if (t->running.load() != 0)
            return 0;
        usleep(1000);
    }
    return t->running.load() != 0 ? 0 : -1;
}

void tgui_stopPageThread(TguiPage *page) {
    if (page == nullptr || page->thread == nullptr || !page->thread->exists)
        return;
    TguiThread *t = page->thread;
    // Setting stop under the mutex means the thread cannot check it, miss the broadcast and then
    // sleep. The join comes after the unlock because the thread must take the mutex again to
    // leave.
    pthread_mutex_lock(&t->mutex);
    t->stop.store(1);
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    joinThread(t);
}

// The old page's thread is gone before the state changes and the steps run. A page's own thread
// uses tgui_changeFromThread instead, as it cannot join itself. A null page skips the stop.
void tgui_gotoState(TguiPage *page, int state) {
    tgui_stopPageThread(page);
    g_state.state.store(state);
    tgui_runPageSteps();
}

void tgui_runPageSteps() {
    for (std::size_t i = 0; i < g_entryCount; ++i)
        if (g_entries[i].active == nullptr || g_entries[i].active())
            g_entries[i].step();
}

// Call with t->mutex held; it is released during each sleep. True means the full time passed with
// no stop. The deadline is checked again after every slice, so an early wake-up does not shorten
// the wait.
bool tgui_threadWait(TguiThread *t, uint32_t ms) {
    const uint64_t deadline = thrd_deadlineAfterMs(ms);
    for (uint64_t left = thrd_msUntil(deadline); left != 0; left = thrd_msUntil(deadline)) {
        if (t->stop.load() != 0)
            return false;
        const uint64_t slice = std::min<uint64_t>(left, g_pollMs.load());
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += long(slice % 1000) * 1000000L;
        // The carry has to be taken before the remainder: 950 ms plus a 100 ms slice gives 1050
        // ms, so one second is added and 50 ms stay.
        until.tv_sec += time_t(slice / 1000) + until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        pthread_cond_timedwait(&t->cond, &t->mutex, &until);
    }
    return t->stop.load() == 0;
}

void tgui_changeFromThread(TguiThread *t, int shown, int state) {
    Rotary *rotary = front_rotary();
    for (;;) {
        if (t->stop.load() != 0)
            return; // the dial is changing the page and waits for this thread
        // A blocking lock could deadlock, because the holder may be joining this very thread;
        // trying again each millisecond lets the stop flag be seen.
        const int r = pthread_mutex_trylock(&rotary->mutex);
        // The lock is held even though its last owner died, but it must be marked consistent or it
        // becomes unusable once unlocked.
        if (r == EOWNERDEAD)
            pthread_mutex_consistent(&rotary->mutex);
        if (r == 0 || r == EOWNERDEAD)
            break;
        usleep(1000);
    }
    // The state may have moved on while this thread waited for the lock; its own change is then
    // dropped.
    if (g_state.state.load() == shown) {
        g_state.state.store(state);
        tgui_runPageSteps();
    }
    pthread_mutex_unlock(&rotary->mutex);
}

void *tgui_pageFrame(TguiThread *t, int shown, bool waitFirst, int (*work)(TguiThread *)) {
    // The stop was cleared before the thread was created: a stop asked
    // before the thread first ran (a loaded machine starts it late) is kept,
    // or the join that asked it would wait for ever.
    int next = 0;
    pthread_mutex_lock(&t->mutex);
    while (g_state.state.load() == shown && t->stop.load() == 0) {
        t->running.store(1);
        if (waitFirst && !tgui_threadWait(t, 100))
            break;
        if (g_state.state.load() != shown || t->stop.load() != 0)
            break;
        next = work(t);
        if (next != 0)
            break;
        t->passes.fetch_add(1);
        if (!waitFirst && !tgui_threadWait(t, 100))
            break;
    }
    // Released before the page change, because tgui_stopPageThread needs this mutex to set stop
    // while its caller may hold the rotary mutex.
    pthread_mutex_unlock(&t->mutex);
    if (next != 0) {
        tgui_changeFromThread(t, shown, next);
        // Counted after the change, so whoever watches passes finds the new state already set.
        t->passes.fetch_add(1);
    }
    t->running.store(0);
    return nullptr;
}

void tgui_stopPages() {
    for (std::size_t i = 0; i < g_entryCount; ++i)
        tgui_stopPageThread(g_entries[i].page);
}

void tgui_showUpdatePage() {
    Rotary *rotary = front_rotary();
    thrd_lockRobustMutex(&rotary->mutex);
    // No entry matches when the state is one that no page shows; tgui_gotoState then has no thread
    // to stop.
    const TguiPageEntry *shown = tgui_pageShowing(g_state.state.load());
    tgui_gotoState(shown != nullptr ? shown->page : nullptr, TGUI_UPDATE_ENTER);
    pthread_mutex_unlock(&rotary->mutex);
}
