// No client can fill the device's log. The whole device (vorn-sim, the hub,
// vorn-f-app, the communication service and the event handler) takes 20,000
// unparsable text lines over 200 TCP connections and 20,000 bad datagrams
// from 100 source ports (bad_input.hpp). Every process logs the same complaints as before,
// but each repeated text at most ten times a second (fewer once it repeats
// faster: a burst, then a count a second); a
// correct GET is answered during and after; no log carries an escape
// sequence, since none of them is a terminal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bad_input.hpp"
#include "comm_system.hpp"
#include "log/RepeatBound.hpp"

using namespace commtest;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t lineCount(const std::string &text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// A log line as the limiter counts it: its count suffix ("… repeated N
// times") and its time stamp aside, numbers as '#'.
std::string textShape(std::string line) {
    const size_t repeated = line.find(" \u2026 repeated ");
    if (repeated != std::string::npos)
        line.erase(repeated);
    return orvex::log::RepeatBound::shape(line.c_str());
}

// A correct GET is answered: the services may still be working off the
// flood, so the answer is waited for, generously. A connection the service
// refuses or closes unanswered (it may not yet have seen the flood's
// connections go, and it takes ten at a time), or a request the hub gave up
// delivering to a busy application (its one-second limit), is tried again.
bool answersGet() {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        const int fd = tcpConnect();
        if (fd >= 0) {
            sendAll(fd, deviceGetLine());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const std::string r = readTextLine(fd, std::min<std::chrono::milliseconds>(left, 10s));
            close(fd);
            if (r.find("GET_RSP") != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(LogBound, AFloodOfBadInputLeavesEveryLogWithinItsBound) {
    CommSystem sys({.device = true, .services = {"orvex-eventhandler"}});
    ASSERT_TRUE(sys.start()) << sys.serviceLog() << sys.appLog();
    const std::map<std::string, std::string> logs = {{"hub", sys.root() + "/ipc.log"},
                                                     {"application", sys.root() + "/app.log"},
                                                     {"communication", sys.root() + "/comm.log"},
                                                     {"event handler", sys.root() + "/orvex-eventhandler.log"}};
    std::map<std::string, size_t> before;
    for (const auto &[name, path] : logs)
        before[name] = lineCount(readFile(path));

    const auto start = Clock::now();
    bool answeredDuring = true;
    // 200 connections of 100 lines each (and 25 binary blocks).
    for (int c = 0; c < 200; ++c) {
        floodConnection(100);
        if (c % 50 == 49)
            answeredDuring = answeredDuring && answersGet();
    }
    // 20,000 datagrams from 100 source ports.
    for (int port = 0; port < 100; ++port) {
        floodDatagrams(200, port);
        std::this_thread::sleep_for(2ms); // the socket buffers, not the services, set the pace
        if (port % 25 == 24)
            answeredDuring = answeredDuring && answersGet();
    }
    EXPECT_TRUE(answeredDuring);
    // After: the services have worked off what was queued and still answer.
    EXPECT_TRUE(answersGet());

    // The bound, per text as the limiter tells texts apart (digits and hex
    // numbers aside): in each second at most its burst of ten lines and the
    // count of the second before. A fast flood gives each text its burst and
    // then a line a second; a slow one (a loaded machine) can stay below ten
    // a second and have every line written, but never more. Without the
    // bound each process writes tens of thousands of the same lines.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t perText = 11 * size_t(seconds + 2);
    for (const auto &[name, path] : logs) {
        const std::string text = readFile(path);
        const size_t added = lineCount(text) - before[name];
        std::map<std::string, size_t> byText;
        std::istringstream lines(text);
        size_t index = 0;
        for (std::string line; std::getline(lines, line); ++index)
            if (index >= before[name])
                ++byText[textShape(line)];
        for (const auto &[shape, count] : byText)
            EXPECT_LE(count, perText) << name << " wrote " << count << " lines of \"" << shape << "\" in " << seconds
                                      << " s\n"
                                      << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
        EXPECT_EQ(text.find('\33'), std::string::npos) << name << " carries an escape sequence";
        std::cout << name << ": " << added << " lines of " << byText.size() << " texts during " << seconds
                  << " s of bad input\n";
    }
}

} // namespace
