#pragma once
// What the start-up leaves for the main loop and the exit: the thread
// records, the IPC link, the parts. One instance per process.
#include "testapp/tapp_parts.hpp"
#include "testapp/tcmd_message.hpp"
#include "testapp/tipc.hpp"
#include "testapp/tprop_host.hpp"

#include <memory>

struct tapp_state_t {
    const tapp_parts_t *parts = nullptr;
    tthread_t agc, audio, paging, prio, ioEvents, monitor, network, update, publisher;
    tipc_link_t link; // holds the 64 KiB out-ring: the state is static, never on a stack
    tcmd_context_t ipc;
    std::unique_ptr<tprop::ModelHost> host;
    bool ipcStarted = false;
};

tapp_state_t &tapp_state();

// Forgets that the exit ran (tests).
void tapp_resetExit();

// Prints one line of the application and flushes it.
void tapp_say(const char *line);
