// vorn-simctl: sends one request to the control socket of vorn-sim and prints
// the answer. Exit status 0 when the answer starts with "ok", 1 otherwise (no
// answer within the time-out included: why is said on standard error), 2 on a
// bad command line.
//
//   vorn-simctl gpio get 1 4
//   vorn-simctl mcu button 1 30
//   vorn-simctl --timeout 5 lcd png /tmp/frame.png
#include "sim/ControlClient.hpp"
#include "utilities/DevicePath.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr const char *kUsage = "usage: vorn-simctl [--timeout SECONDS] <request words...>   (vorn-simctl help lists "
                               "the requests; the time-out defaults to 30 s)\n";

// Seconds (a fraction allowed) as milliseconds; 0 when not a positive time.
long timeoutMs(const char *text) {
    char *end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return 0;
    return std::max(1L, std::lround(seconds * 1000));
}

} // namespace

int main(int argc, char **argv) {
    std::chrono::milliseconds timeout = sim::kControlTimeout;
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--timeout") == 0) {
        const long ms = first + 1 < argc ? timeoutMs(argv[first + 1]) : 0;
        if (ms == 0) {
            std::cerr << "vorn-simctl: --timeout takes a positive number of seconds\n" << kUsage;
            return 2;
        }
        timeout = std::chrono::milliseconds(ms);
        first += 2;
    }
    if (first >= argc) {
        std::cerr << kUsage;
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i) {
        if (std::strchr(argv[i], '\n')) {
            std::cerr << "vorn-simctl: a request is one line\n";
            return 2;
        }
        line += (i > first ? " " : "") + std::string(argv[i]);
    }

    const sim::ControlAnswer answer = sim::controlRequest(orvex::devicePath("/var/run/vorn-sim.sock"), line, timeout);
    if (!answer.reached) {
        std::cerr << "vorn-simctl: " << answer.text << "\n";
        return 1;
    }
    std::cout << answer.text << "\n";
    return answer.text.rfind("ok", 0) == 0 ? 0 : 1;
}
