#pragma once
// The DSP's side of the start-up default pass and of the muting at exit, on
// the published window's mailboxes. The slot converters' unmuting before the
// pass and muting after the DSP's are the caller's.
#include <cstdint>

/// The default blocks once both cores are ready, by I/O-board type: type 1
/// the echo canceller (182..185), the generator (181) and every input,
/// output (93..172) and zone (1..32) muted at -90 dB; type 2 only the
/// generator's blocks 29 and 14; any other type nothing. A request that times
/// out returns its mailbox to idle and the pass goes on. Without a window
/// nothing is posted.
void tsharc_defaultPass(uint8_t ioBoardType);

/// Mutes the DSP's outputs: the Dante outputs (109..172: block 12 muted on the
/// input stage, block 13 on the output stage) and the zones, each request
/// waited for at most 4 ms.
void tsharc_muteDsp();
