#pragma once
// SIGINT and SIGTERM only set a flag. The program's loops (key waits, sleeps,
// the echo engine's wait) look at it and leave through the normal process
// exit, so the exit steps run in the main thread and never in a handler.

// Installs the handler for SIGINT and SIGTERM without SA_RESTART, so a
// blocked read returns. On failure writes "\ncan't catch SIGINT\n" or
// "\ncan't catch SIGTERM\n" to standard error and goes on.
void prod_installSignalHandlers();

bool prod_stopRequested();

// When a stop was requested: exit(0), which runs the registered exit steps.
void prod_exitIfStopRequested();

// For tests: set or clear the flag as the handler would.
void prod_setStopRequested(bool requested);
