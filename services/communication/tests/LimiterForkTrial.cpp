// One trial of a fork beside a line that waits inside the service's logger
// (the repeat limiter in front of the terminal sink, standard output a full
// pipe), in a process of its own: the fork returns and its child logs once
// through the limiter. Started by ConnectionLogTest.cpp under a watchdog.
#include "log/testing/ForkTrial.hpp"

#include <memory>

#include "ConnectionLog.hpp"
#include "log/Log.hpp"

int main() {
    using namespace orvex::log::testing;
    const int out = fullStandardOutput();
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    comm::RepeatLimitedLogger limited(std::make_shared<orvex::log::Terminal>(orvex::log::kDebug, "-comm- ", false));
    orvex::log::setLogger(&limited);
    comm::ConnectionLog connection;
    const std::string text(200, 'b');
    return forkBesideALine("limiter", {[&](std::atomic<pid_t> &tid) {
                                           tid = threadId();
                                           // A connection's complaint, through its limit.
                                           const comm::ConnectionLog::Scope scope(connection);
                                           log_error("invalid message %s", text.c_str());
                                       },
                                       {},
                                       {},
                                       [out](const auto &done) { return drainUntil(out, done); }});
}
