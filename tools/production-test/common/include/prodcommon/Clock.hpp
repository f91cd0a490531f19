#pragma once
// The one clock and sleeper of the production programs. Every wait (stop
// rounds, USB waits, relay and loop waits, front-panel steps) goes through
// prod_sleepMs, and every time reading through prod_nowMs (the monotonic
// millisecond clock of libs/utilities), so tests step both together.
#include <cstdint>

uint64_t prod_nowMs();

// Waits ms milliseconds through the installed sleeper; afterwards a pending
// stop request (SIGINT/SIGTERM) ends the program through its exit steps.
void prod_sleepMs(uint32_t ms);

// Replaces the sleeper (nullptr: the real one). A test sleeper advances the
// stepped clock that it installed with thrd_setMonotonicSource.
using prod_sleeper_t = void (*)(uint32_t ms);
void prod_setSleeper(prod_sleeper_t sleeper);

// End-to-end runs set ORVEX_PROD_STEPPED_WAITS=1: every wait then only
// advances the program's clock (after a 1 ms pause that lets the
// simulator and the stand-ins act), so a 15-round stop takes no 30 s.
// Called once by each program's main.
void prod_useSteppedWaitsFromEnvironment();
