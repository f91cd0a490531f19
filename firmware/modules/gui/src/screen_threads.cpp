// The screen threads: one per screen that has a thread record, a 100 ms
// tick of its page followed by a pass while the screen is shown. Never
// cancelled: a stop sets the stop flag and joins.
#include "core_state.hpp"

#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <unistd.h>

using namespace guicore;

namespace {

// Joins a thread that has ended or is ending; logs once when it is late.
void joinThread(GuiScreenThread &t) {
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
    pthread_join(t.tid, nullptr);
}

void *screenThreadBody(void *arg) {
    auto *t = static_cast<GuiScreenThread *>(arg);
    t_self = t;
    GuiScreenRec *s = t->screen;
    const char *name = s->page != nullptr ? s->page->threadName : nullptr;
    if (name != nullptr)
        log_info("start %s\n", name);
    t->running.store(1);
    t->started.store(1);
    constexpr uint64_t kPeriodMs = 100;
    constexpr uint64_t kPeriodNs = kPeriodMs * 1000000u;
    uint64_t next = thrd_deadlineAfterMs(kPeriodMs);
    while (t->stop.load() == 0 && isShown(*s, s->state->load())) {
        if (!waitUntil(t, next))
            break;
        // A fixed period; after a long stall (or a clock jump) start afresh.
        next += kPeriodNs;
        if (thrd_reached(thrd_getMonotonicNs(), next + kPeriodNs))
            next = thrd_getMonotonicNs() + kPeriodNs;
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
    if (name != nullptr)
        log_info("stop %s\n", name);
    t->running.store(0);
    return nullptr;
}

} // namespace

namespace guicore {

void settleThreads(const GuiScreenThread *keep) {
    for (auto &t : g_core.threads) {
        if (&t == keep || &t == t_self)
            continue;
        {
            std::lock_guard<std::mutex> lock(g_threadsMutex);
            if (!t.live)
                continue;
            if (t_self != nullptr) {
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

bool waitUntil(GuiScreenThread *t, uint64_t deadlineNs) {
    for (uint64_t left = thrd_msUntil(deadlineNs); left != 0; left = thrd_msUntil(deadlineNs)) {
        if (t != nullptr && t->stop.load() != 0)
            break;
        if (t != nullptr)
            t->sleepsUntil.store(deadlineNs);
        usleep(uint32_t(std::min<uint64_t>(left, g_pollMs.load())) * 1000u);
    }
    // Cleared before the caller's work: a clock reading past the deadline
    // never finds the thread idle.
    if (t != nullptr)
        t->sleepsUntil.store(0);
    return t == nullptr || t->stop.load() == 0;
}

} // namespace guicore

void GUI_setPollMs(uint32_t ms) {
    g_pollMs.store(ms == 0 ? 1 : ms);
}

bool GUI_threadsIdle() {
    const uint64_t now = thrd_getMonotonicNs();
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    for (const auto &t : g_core.threads) {
        if (!t.live || t.running.load() == 0)
            continue;
        const uint64_t until = t.sleepsUntil.load();
        if (until == 0 || thrd_reached(now, until))
            return false;
    }
    return true;
}

bool GUI_threadWait(GuiScreenThread *thread, uint32_t ms) {
    return waitUntil(thread, thrd_deadlineAfterMs(ms));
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
        t.stop.store(1);
        return -1;
    }
    return 0;
}

void GUI_stopScreenThread(GuiScreenRec *screen) {
    if (screen == nullptr || screen->thread == nullptr)
        return;
    GuiScreenThread &t = *screen->thread;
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
