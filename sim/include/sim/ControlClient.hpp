#pragma once
// The client side of vorn-sim's control socket: one request line, one answer
// line.
#include <string>

namespace sim {

struct ControlAnswer {
    // False when the socket could not be reached or the exchange failed.
    bool reached = false;
    // The answer line ("ok ..." or "error ..."), or why there is none.
    std::string text;
};

// Sends one request (a line without its newline) to the simulator listening
// on socketPath.
ControlAnswer controlRequest(const std::string &socketPath, const std::string &line);

// The answer line, or "error <why>" when there is none: for harnesses that
// treat both alike.
std::string controlLine(const std::string &socketPath, const std::string &line);

} // namespace sim
