#pragma once
// The test application's SHARC window and its mailboxes, process-wide.
//
// The window is published once mapped; until then, and for good after a
// failed mapping, tsharc_window() gives none, so the threads that read the
// window's words ("Agc", "Audio", "Paging", "Prio") skip their pass and
// every mailbox request fails as unanswered (5) without touching memory.
#include "sharc/Clock.hpp"
#include "sharc/Window.hpp"
#include "testapp/tsharc_mailbox.hpp"

#include <cstdint>

// Maps the 8192-byte window at its physical address through /dev/mem, clears
// the words the ARM clears at mapping and writes the structure size 7548 at
// offset 0. 0, or 1024 when /dev/mem cannot be opened or mapped. The
// mailbox waits run on the window's clock: the wall clock on the device, and
// on the simulated board a clock paced by the simulated cores' passes
// (sharc::windowClock).
int tsharc_mapWindow();
// The same with the mailbox waits on clock (kept by the caller).
int tsharc_mapWindow(sharc::Clock &clock);
// Publishes window (memory the caller keeps) with clock for the mailbox
// waits. Called before any thread uses the window; tests use it directly.
void tsharc_attach(sharc::Window window, sharc::Clock &clock);
// Forgets the window (and unmaps it when tsharc_mapWindow mapped it). Only
// when no thread uses it any more.
void tsharc_detach();

// The board header of the start-up: word 8 = 4, word 12 = Dante fitted, word
// 4 = the component mask (31 with a Dante module, 29 without), word 16 = the
// main-board hardware version. Nothing without a window.
void tsharc_writeBoardHeader(bool danteFitted, std::uint32_t mainBoardVersion);
// The I/O board's type and hardware version (words 24 and 28; both 0 when
// the board did not answer).
void tsharc_writeIoBoard(std::uint32_t type, std::uint32_t version);
// The ARM-ready word (20).
void tsharc_setArmReady(bool ready);
// Both cores report ready (state words 48 and 5120 hold 3); false without a window.
bool tsharc_coresReady();

// The published window, or none.
const sharc::Window *tsharc_window();
// The mailboxes of the published window, or none.
tsharc::TestMailboxes *tsharc_mailboxes();

// Time-outs in ms. Results: 0 done, 1 DSP error, 2 bad stage, 3 busy, 5 time-out.
int tsharc_write(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block, unsigned timeoutMs);
int tsharc_writeStage(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, const std::uint8_t *block,
                      unsigned timeoutMs);
int tsharc_writeB(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block, unsigned timeoutMs);
int tsharc_read(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, std::uint8_t *block,
                unsigned timeoutMs);
int tsharc_writeStage3(std::uint32_t channel, std::uint32_t type, const std::uint8_t *block);
