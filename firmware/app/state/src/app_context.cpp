/*
 * Defines the one process-wide context, the reset of its flags and handles, and the stop request
 * that other threads see through its atomics.
 */
#include "app/app_context.hpp"

app_context_t App_Hdlr;

void app_resetContext() {
    App_Hdlr.stop = false;
    App_Hdlr.shutdownRequest = false;
    App_Hdlr.exitByButton = false;
    App_Hdlr.app_running = false;
    App_Hdlr.ioBoardType = eApp_ioBoard_none;
    App_Hdlr.errorFlags = 0;
    App_Hdlr.pMcu = nullptr;
    App_Hdlr.pAudio = nullptr;
    App_Hdlr.pIoBoard = nullptr;
}

void app_requestStop(bool shutdown) {
    if (shutdown)
        App_Hdlr.shutdownRequest = true;
    // Stored after shutdownRequest, so a main loop that sees this stop also finds the power-off
    // request.
    App_Hdlr.stop = true;
}
