// vorn-simctl: sends one request to the control socket of vorn-sim and prints
// the answer. Exit status 0 when the answer starts with "ok", 1 otherwise.
//
//   vorn-simctl gpio get 1 4
//   vorn-simctl mcu button 1 30
#include "sim/ControlClient.hpp"
#include "utilities/DevicePath.hpp"

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: vorn-simctl <request words...>   (vorn-simctl help lists the requests)\n";
        return 2;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (std::strchr(argv[i], '\n')) {
            std::cerr << "vorn-simctl: a request is one line\n";
            return 2;
        }
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    line += "\n";

    line.pop_back();
    const sim::ControlAnswer answer = sim::controlRequest(orvex::devicePath("/var/run/vorn-sim.sock"), line);
    if (!answer.reached) {
        std::cerr << "vorn-simctl: " << answer.text << "\n";
        return 1;
    }
    std::cout << answer.text << "\n";
    return answer.text.rfind("ok", 0) == 0 ? 0 : 1;
}
