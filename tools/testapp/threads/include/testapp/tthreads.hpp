#pragma once
// The worker threads of the hardware test application that keep the DSP, the
// I/O board and the property model in step: "Agc", "Audio", "Usrdai",
// "Paging" and "Prio" (their bodies are declared in testapp/tapp_context.hpp),
// the digital-input poll, and the single passes the bodies repeat, so that a
// test can run one pass on a clock it steps.
//
// Every pass that reads the SHARC window skips itself while there is none
// (before the mapping, and for good after a failed mapping). Times are the
// 32-bit millisecond count of thrd_getMonotonicMs, compared by difference.
//
// Lock order: a pass takes the image mutex (tprop_settings.mutex) itself, and
// never while it waits for the DSP; callers must not hold it.
#include "testapp/tapp_context.hpp"

#include <array>
#include <cstdint>

namespace tprop {
class PagingEngine;
}

/// Reads the I/O board's digital-input word (command 48) and sets the GPI
/// value of every GPIO 0..23 whose bit changed since the last word kept (all
/// of them with bit 0 of force): group 6 (group 8 on a type-2 board), member
/// 0x96, {state, 1000 when on else 0}, level 50, announced. 0; 1024 when the
/// word could not be read (then nothing is set and the last word is kept);
/// or the first failed update, returned at once (the word is then not kept,
/// so the next poll tries the rest again).
uint32_t gpio_pollInputs(int force);

/// Forgets the kept input word (start of the program, tests).
void gpio_resetInputs();

// ---- "Agc" ----

/// What "Agc" keeps between passes: the gain last applied per volume chip
/// and channel (dB, as the DSP reported it), and when it last acted.
struct taudio_agcState_t {
    std::array<std::array<float, 4>, 4> lastGain{};
    uint32_t lastActMs = 0;
    bool acted = false;
};

/// One wake-up of "Agc": acts when 10 ms have passed since it last acted.
/// For each analog input 0..15 whose AGC record is active and whose ADC is
/// fitted, a DSP gain 0.5 dB or more away from the last one applied sets the
/// input's volume chip to gain - 10 dB. A gain that is not a finite number is
/// ignored. The number of volume-chip writes made.
unsigned taudio_agcPass(taudio_agcState_t &state);

/// How long "Agc" sleeps after a pass: until its next action is due, at
/// least 0.5 ms (10 ms without a window). Waking every 0.5 ms only to find
/// the 10 ms not yet passed would cost more than the rest of the idle program.
uint32_t taudio_agcSleepUs(const taudio_agcState_t &state);

// ---- "Audio" ----

/// One pass of "Audio": takes (and drops) the cores' log messages, then for
/// every line, Flex, Dante and OS input with an anti-feedback filter switched
/// on reads the DSP's filters and takes over each one that differs from the
/// stored ANTI_FEEDBACK_PROPERTIES. The number of filters taken over.
unsigned taudio_audioPass();

/// The last log message taken from a core (0 or 1), for the panel and tests.
struct taudio_coreLog_t {
    uint64_t timestamp;
    uint32_t severity;
    char text[128];
    uint32_t count; // messages taken so far
};
taudio_coreLog_t taudio_lastCoreLog(unsigned core);

// ---- "Usrdai" ----

/// What "Usrdai" keeps: its pass count, the board's start-up reason and the
/// last interrupt status read.
struct tio_eventState_t {
    uint32_t pass = 0;
    uint8_t startupReason = 0;
    uint16_t interruptStatus = 0;
};

/// One pass of "Usrdai": every 101st pass the start-up reason; while the
/// I/O-board interrupt line (chip 1, line 15) reads low, the interrupt status
/// and the reads that acknowledge each of its bits.
void tio_eventPass(tio_eventState_t &state);

/// The start-up reason and interrupt status the running "Usrdai" read last.
tio_eventState_t tio_eventState();

// ---- "Paging" ----

/// Gives the paging engine its DSP side: the source input through
/// taudio_setSourceEnable and the zone's route through audio_setPaging. The
/// release of an expired paging by "Paging" goes on when the source's enable
/// could not be written back (the route is what must be cleared).
void tpage_installDsp(tprop::PagingEngine &engine);

/// One pass of "Paging" on the engine: the countdowns due on the process
/// clock, under the image mutex. Nothing without a window.
void tpage_pass(tprop::PagingEngine &engine);

// ---- "Prio" ----

/// What "Prio" keeps: the zones' priority words last seen and the contact
/// states last seen.
struct tprio_state_t {
    std::array<std::array<uint32_t, 4>, 32> priority{};
    std::array<uint8_t, 24> contact{}; // the build's contact inputs (24 model F, 12 model U)
};

/// One pass of "Prio": a changed priority word of a zone switches the ENABLE
/// (member 151) of the output its PRIORITY record names; a contact whose
/// state changed sets the trigger word of every PRIORITY record naming it.
void tprio_pass(tprio_state_t &state);
