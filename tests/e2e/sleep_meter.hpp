#pragma once
// The record the sleep meter (sleep_meter.cpp, preloaded into a program by a
// benchmark) keeps in the file named by ORVEX_SLEEP_METER: every sleep the
// program's main thread asks for, with the monotonic time it began. Sleeps of
// kPrescribedNs or more are the start-up's own waits, pacing and polling
// periods; shorter ones are polls for a quick answer (the SHARC mailbox),
// which the benchmark counts but does not take as prescribed.
#include <cstdint>

namespace sleepmeter {

constexpr uint64_t kPrescribedNs = 1000000;
constexpr uint64_t kCapacity = 32768;

struct Record {
    uint64_t startNs;     // CLOCK_MONOTONIC
    uint64_t requestedNs; // what the thread asked to sleep
};

// Written by the main thread only: a record, then the count (release).
struct File {
    uint64_t count;
    Record records[kCapacity];
};

} // namespace sleepmeter
