#pragma once
// The client side of vorn-sim's control socket: one request line, one answer
// line, within a deadline.
#include <chrono>
#include <string>

namespace sim {

// How long a request may take in all (connecting, sending, the answer) by
// default: generous for a sanitized simulator on a loaded machine, and still
// an end for one that is stopped or stuck.
inline constexpr std::chrono::milliseconds kControlTimeout{30000};

struct ControlAnswer {
    // False when the socket could not be reached, the exchange failed or the
    // deadline passed.
    bool reached = false;
    // The answer line ("ok ..." or "error ..."), or why there is none (a
    // missed deadline names the request and the time it was given).
    std::string text;
};

// Sends one request (a line without its newline) to the simulator listening
// on socketPath and reads its answer, all within timeout.
ControlAnswer controlRequest(const std::string &socketPath, const std::string &line,
                             std::chrono::milliseconds timeout = kControlTimeout);

// The answer line, or "error <why>" when there is none: for harnesses that
// treat both alike.
std::string controlLine(const std::string &socketPath, const std::string &line,
                        std::chrono::milliseconds timeout = kControlTimeout);

// "30 s", "250 ms": a deadline as the messages name it.
std::string describeTimeout(std::chrono::milliseconds timeout);

} // namespace sim
