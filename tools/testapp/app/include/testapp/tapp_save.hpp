#pragma once
// The deferred save of the settings: every applied change pushes the save
// deadline to now + 3000 ms; the main loop writes saved.bin once the
// deadline has passed.
//
// Lock order: the image mutex (a writer holds it while it applies a change)
// first, then the deadline's own mutex. The main loop takes the deadline
// under its mutex, clears it, releases the mutex and only then saves (the
// save takes the image mutex), so the two never wait on each other.
#include <cstdint>

/// How long after the last change the settings are saved.
inline constexpr uint32_t TAPP_SAVE_DELAY_MS = 3000;

/// Marks the settings changed: the deadline becomes now + 3000 ms of the
/// monotonic clock (low 32 bits; a sum of 0 is stored as 1). Always 0.
uint32_t tset_scheduleSave();
/// The scheduling as the model's writers take it.
void tset_scheduleSaveHook();

/// The deadline (0: nothing to save).
uint32_t tapp_saveDeadline();
/// Clears the deadline.
void tapp_clearSaveDeadline();

/// When a deadline is set and now is strictly past it (by difference, so the
/// wrap of the 32-bit count does not hold a save back for 49.7 days): clears
/// it and saves. A failed save is scheduled again, so the change is not
/// lost. True when a save was due (whatever its result).
bool tapp_saveIfDue(uint32_t nowMs);
