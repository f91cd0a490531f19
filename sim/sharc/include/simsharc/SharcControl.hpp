#pragma once
// Control verbs of the simulated SHARC cores:
//   sharc-block <type> <channel> <stage>      -> "ok <76 words>" (signed decimal) or "error no block"
//   sharc-preset <type> <channel> <stage> <word1> ...  places a block (words from word 1 on; the rest 0)
//   sharc-fault <none|silent|error|late|badcheck> [count] [delay-ms]
//                                             count: requests it acts on (default: until "none"; silent lasts until
//                                             "none")
//   sharc-word <offset> [value]               reads or writes one 32-bit word of the window
//   sharc-level <in|out> <channel 0-92> <level>  sets a signal level word (0.01 dB; -12000 at start)
//   sharc-event <core> <severity> <text...>   raises an event in a core's event-log fields
//   sharc-hold <core> on|off                  keeps a running core in state 3 through the shutdown handshake
//   sharc-freeze <core> on|off                stops (or resumes) a core's interrupt counter
//   sharc-drop <core> <frames>                adds to a core's dropped-frame counter
//   sharc-float <offset> [value]              reads or writes one word of the window as a float
//   sharc-layout                              -> "ok device" or "ok test": the firmware the cores run
//   sharc-stats                               -> "ok sets N gets N refused N faulted N"
#include "simsharc/SharcCores.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace sim {
class ControlServer;
}

namespace simsharc {

void registerSharcCommands(sim::ControlServer &control, SharcCores &cores);

// A decimal or 0x-prefixed hexadecimal integer; nothing on any other text.
std::optional<long long> parseNumber(std::string_view text);
std::optional<Fault> parseFault(std::string_view text);

} // namespace simsharc
