#include "testapp/tapp_mcu.hpp"

#include "testapp/tapp_context.hpp"

#include <atomic>

namespace {

std::atomic<bool> g_shutdown{false};

class TappMcuHooks final : public VORNMCU_AppHooks {
public:
    bool appRunning() const override { return tapp_context().running.load() == 1; }
    // Called on the thread that serves the interrupt: only the request is
    // set here; the exit runs on the main thread.
    void shutdownByButton() override { g_shutdown = true; }
};

TappMcuHooks g_hooks;

} // namespace

VORNMCU_AppHooks &tapp_mcuHooks() {
    return g_hooks;
}

void VORNMONMCU_Progress(VORNMCU_Handler_t *mcu) {
    VORNMONMCU_Progress(mcu, g_hooks);
}

bool tapp_shutdownRequested() {
    return g_shutdown.load();
}

void tapp_clearShutdownRequest() {
    g_shutdown = false;
}
