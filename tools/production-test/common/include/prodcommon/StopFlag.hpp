#pragma once
// SIGINT and SIGTERM only set a flag. The program's loops (key waits, sleeps,
// the echo engine's wait) look at it and leave through the normal process
// exit, so the exit steps run in the main thread and never in a handler.

// Installs the handler for SIGINT and SIGTERM without SA_RESTART, so a
// blocked read returns. On failure writes "\ncan't catch SIGINT\n" or
// "\ncan't catch SIGTERM\n" to standard error and goes on.
void prod_installSignalHandlers();

bool prod_stopRequested();

// The program's exit steps, run once by prod_exit (not from atexit: the
// objects they use must still be alive).
void prod_setExitSteps(void (*steps)());

// Runs the exit steps (once) and ends the process with status.
[[noreturn]] void prod_exit(int status);

// When a stop was requested: prod_exit(0). Once the exit steps have begun
// it does nothing, so they run to their end.
void prod_exitIfStopRequested();

// Whether the exit steps have begun.
bool prod_exiting();

// For tests: set or clear the flag as the handler would.
void prod_setStopRequested(bool requested);
