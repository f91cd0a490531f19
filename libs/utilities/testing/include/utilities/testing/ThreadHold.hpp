#pragma once
// Test support: a new thread held back before it runs its first
// instruction, as a loaded machine holds it, while the thread that created
// it waits for it. A program that links orvex::thread_hold has its calls of
// pthread_create and usleep wrapped (the linker's --wrap): they pass
// through unchanged unless a hold is armed.
//
// Time of the hold is the creator's own waiting: every usleep of the
// creating thread while its new thread is held counts in full but returns
// at once, so a wait of seconds in the code under test passes in a moment
// and the thread comes free after exactly the waits asked for.
#include <cstdint>

namespace orvex::testing {

// Holds the thread of the pthread_create call after the next `skip` ones
// until its creator has waited holdMs in usleep, or until release().
void threadHold_arm(uint32_t holdMs, unsigned skip = 0);

// Lets the held thread go now (when it is still held).
void threadHold_release();

// Whether the held thread has ended (its start routine returned or it was
// cancelled), waiting up to limitMs of real time for that.
bool threadHold_waitEnded(uint32_t limitMs);

// Milliseconds the creator waited (usleep) while its thread was held.
uint32_t threadHold_creatorWaitedMs();

} // namespace orvex::testing
