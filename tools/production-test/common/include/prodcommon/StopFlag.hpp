#pragma once
// SIGINT and SIGTERM only set a flag and make the stop descriptor readable.
// The program's waits (key reads, sleeps, the echo engine's wait) poll that
// descriptor beside their own, so a stop ends them whether it came during the
// wait or before it began, and leave through the normal process exit: the
// exit steps run in the main thread and never in a handler.

// Makes the stop descriptor, then installs the handler for SIGINT and
// SIGTERM without SA_RESTART, so an interrupted call returns. When the
// descriptor cannot be made (no descriptors left), writes "\ncan't make the
// stop pipe: <reason>\n" to standard error and ends the program with
// EXIT_FAILURE at once: no handler is installed that a wait could not
// see. When a handler cannot be installed, writes "\ncan't catch SIGINT\n" or
// "\ncan't catch SIGTERM\n" and goes on (that signal keeps its default
// action and still ends the program).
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

// Readable once a stop was requested, for a wait to poll beside its own
// descriptors; -1 before prod_installSignalHandlers (or
// prod_setStopRequested) made it, and once the exit steps have begun, which
// no stop cuts short.
int prod_stopFd();

// Waits up to timeoutMs (negative: with no end) until fd (none when
// negative) is readable, hung up or failed. A stop request, come before the
// wait or during it, ends the program through prod_exit(0) instead, except
// during the exit steps. False when the time ran out or the wait failed.
bool prod_waitReadable(int fd, long long timeoutMs);

// For tests: set or clear the flag as the handler would.
void prod_setStopRequested(bool requested);
