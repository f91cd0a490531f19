#pragma once
// What the parts of the screen core share: the one GUI context, the screen
// mutex, the page table and device the screens were built with, and the
// tests every part asks of a screen.
#include "gui/gui.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

class GuiDevice;

namespace guicore {

extern GuiCore g_core;
extern pthread_mutex_t g_screenMutex;
// Guards the records' thread fields (tid, live). Held briefly, never across
// a join or a wait.
extern std::mutex g_threadsMutex;
// Longest real sleep between two looks at the project clock and the stop
// flag (a stepped clock in tests wants short ones).
extern std::atomic<uint32_t> g_pollMs;
extern std::atomic<uint64_t> g_passes;
// Set while the screens exist; read and cleared under the dial mutex.
extern bool g_alive;
// What GUI_buildScreens was given (null / empty until then).
extern GuiDevice *g_device;
extern GuiPageTable g_table;

// The screen record of the screen thread running this code, or null.
extern thread_local GuiScreenThread *t_self;

// The lock of the page table, or null.
inline const GuiLockHooks *lockHooks() {
    return g_table.lock;
}

// Whether the state shows the screen (network: also the two edit states).
bool isShown(const GuiScreenRec &s, int state);
// The I/O board has no flex ports.
bool flexAbsent();
// The screen is left out of the pass and the dial dispatch.
bool skipped(const GuiScreenRec &s);
// The screen records in the order of the page table.
template <typename Fn> void forEachScreen(Fn fn) {
    for (uint8_t i = 0; i < g_table.count; ++i)
        fn(g_core.screens[g_table.screens[i].id]);
}

// Stops and joins every live screen thread except keep and the caller. A
// screen thread never waits for another one: it only reaps threads that
// have already ended.
void settleThreads(const GuiScreenThread *keep);
// Waits until the project clock reaches deadlineNs (thrd_getMonotonicNs);
// false when asked to stop.
bool waitUntil(GuiScreenThread *t, uint64_t deadlineNs);

} // namespace guicore
