#pragma once
// The simulator's control socket: one text line per request, one text answer.
//
// Each line is split at blanks into a verb and its arguments; the handler that
// registered the verb returns the answer text. Answers start with "ok" or
// "error"; vorn-simctl prints the answer and exits non-zero on "error".
// Handlers run on the control thread, one at a time.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class ControlServer {
public:
    using Handler = std::function<std::string(const std::vector<std::string> &args)>;

    // Registers (or replaces) the handler of a verb. Safe from any thread.
    void registerCommand(std::string verb, Handler handler);

    // The handler of a verb, empty when none is registered (a module that
    // shares a verb with another passes the requests it does not know on).
    Handler handler(const std::string &verb) const;

    // Runs one request line as the socket would (used by tests and by the socket).
    std::string execute(const std::string &line) const;

    // Lists the registered verbs, for "help".
    std::vector<std::string> verbs() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
};

} // namespace sim
