#pragma once
// The spine of a hardware test application: the program entry with the
// board-type hand-off, the start-up sequence, the 100 ms main loop with the
// deferred save, and the orderly exit.
//
// Signals only set a flag; the main loop sees it, stops and joins the
// threads, saves and ends the process. The board MCU's shutdown state is
// handled the same way: the main loop runs the exit once, then "shutdown -h
// +0" through the command runner, and waits for the power to go.
#include "testapp/tapp_parts.hpp"

#include <cstdint>

/// The program entry; ends the process (exit status 1 on a fatal start-up
/// fault, 0 after a stop by signal); on another board it sleeps for ever.
[[noreturn]] void tapp_main(int argc, char **argv, const tapp_parts_t &parts);

/// The start-up sequence. A fatal fault prints its message and ends the
/// process with status 1; otherwise the result of starting the last thread.
int tapp_init(const char *argv0, const tapp_parts_t &parts);

/// The orderly stop: saves, mutes the DSP, stops and joins the threads,
/// unmaps the window, stops the IPC link and saves what came in meanwhile.
/// Runs once; later calls do nothing.
void tapp_exit();
/// Whether the exit ran.
bool tapp_exitRan();

/// One pass of the main loop: the exit by signal or by the board MCU, else
/// the deferred save when due. False once the process is to end.
bool tapp_mainLoopPass();

/// Handler of SIGINT and SIGTERM: sets the stop flag (other signals ignored).
void tapp_onSignal(int signal);
/// Whether a stop was asked for.
bool tapp_stopRequested();
/// Forgets the stop and shutdown requests and that the exit ran (tests).
void tapp_resetRequests();
