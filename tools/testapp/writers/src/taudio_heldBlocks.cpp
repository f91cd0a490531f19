// When the writers may start a block change from the block as last exchanged
// with the DSP (the restore's burst of stored values), and when that ends.
#include "taudio_save.hpp"

#include <atomic>

namespace taudio {

namespace {

// True while a run of changes with the settings not ready is going on.
std::atomic<bool> g_reusing{false};

} // namespace

bool reuseHeldBlocks(tsharc::TestMailboxes &boxes) {
    if (tprop_settings.ready.load() != 0) {
        g_reusing.store(false);
        return false;
    }
    if (!g_reusing.exchange(true))
        boxes.forgetHeld();
    return true;
}

} // namespace taudio
