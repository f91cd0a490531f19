/*
 * Keeps the two core records behind a mutex and turns each start, state read or stop into 0 or -1.
 * The mutex covers creation and lookup only; the work on a record runs outside it. Records must be
 * created before a start, and the window published before the wait, which otherwise returns false
 * at once.
 */
#include "testapp/tsharc_cores.hpp"

#include "testapp/tsharc_window.hpp"
#include "utilities/ThreadUtils.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex g_coresMutex;
std::array<std::unique_ptr<sharc::SharcCore>, sharc::kCoreCount> g_cores;

uint32_t nowMs() {
    return static_cast<uint32_t>(thrd_getMonotonicMs());
}

} // namespace

void tsharc_createCores(const char *programDir) {
    std::lock_guard lock(g_coresMutex);
    for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
        // The assignment destroys the former record, so a pointer from tsharc_core must not be
        // kept across this call.
        g_cores[i] = std::make_unique<sharc::SharcCore>(sharc_createCore(i, sharc::kCoreCount, programDir));
    }
}

sharc::SharcCore *tsharc_core(unsigned index) {
    std::lock_guard lock(g_coresMutex);
    return index < g_cores.size() ? g_cores[index].get() : nullptr;
}

int tsharc_startCore(unsigned index) {
    sharc::SharcCore *core = tsharc_core(index);
    if (core == nullptr)
        return -1;
    // A started core keeps none of the blocks it was given before.
    if (tsharc::TestMailboxes *boxes = tsharc_mailboxes())
        boxes->forgetHeld();
    return sharc_startCore(core) == 0 ? 0 : -1;
}

int tsharc_readState(sharc::SharcCore *core) {
    return core != nullptr && sharc_readState(core) == 0 ? 0 : -1;
}

int tsharc_stopCore(sharc::SharcCore *core) {
    return core != nullptr && sharc_stopCore(core) == 0 ? 0 : -1;
}

bool tsharc_waitCoresReady(uint32_t timeoutMs, uint32_t pollMs) {
    if (tsharc_window() == nullptr)
        return false;
    // For example, a start of 0xFFFFFFF0 and a later reading of 0x10 give 32 ms elapsed.
    const uint32_t start = nowMs();
    for (;;) {
        // Tested before the clock, so a timeoutMs of 0 still checks once.
        if (tsharc_coresReady())
            return true;
        // By difference, so the wrap of the 32-bit count cannot end or stretch the wait.
        if (nowMs() - start >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}
