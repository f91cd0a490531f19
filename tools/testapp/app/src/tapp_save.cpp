#include "testapp/tapp_save.hpp"

#include "testapp/tset_file.hpp"
#include "utilities/ThreadUtils.hpp"

#include <mutex>

namespace {

std::mutex g_deadlineMutex;
uint32_t g_deadline = 0; // monotonic ms, low 32 bits; 0: nothing to save

// Strictly past the deadline, by difference.
bool pastDeadline(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) > 0;
}

// Takes a due deadline (clears it): whether one was due.
bool takeDue(uint32_t now) {
    std::lock_guard lock(g_deadlineMutex);
    if (g_deadline == 0 || !pastDeadline(now, g_deadline))
        return false;
    g_deadline = 0;
    return true;
}

} // namespace

uint32_t tset_scheduleSave() {
    const uint32_t now = static_cast<uint32_t>(thrd_getMonotonicMs());
    uint32_t deadline = now + TAPP_SAVE_DELAY_MS;
    if (deadline == 0)
        deadline = 1;
    std::lock_guard lock(g_deadlineMutex);
    g_deadline = deadline;
    return 0;
}

void tset_scheduleSaveHook() {
    (void)tset_scheduleSave();
}

uint32_t tapp_saveDeadline() {
    std::lock_guard lock(g_deadlineMutex);
    return g_deadline;
}

void tapp_clearSaveDeadline() {
    std::lock_guard lock(g_deadlineMutex);
    g_deadline = 0;
}

bool tapp_saveIfDue(uint32_t nowMs) {
    if (!takeDue(nowMs))
        return false;
    // Saved with the deadline's mutex released: the save takes the image mutex.
    if (tset_save() != 0)
        (void)tset_scheduleSave();
    return true;
}
