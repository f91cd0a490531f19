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
