// vorn-simctl: sends one request to the control socket of vorn-sim and prints
// the answer. Exit status 0 when the answer starts with "ok", 1 otherwise.
//
//   vorn-simctl gpio get 1 4
//   vorn-simctl mcu button 1 30
#include "utilities/DevicePath.hpp"
#include "utilities/UniqueFd.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

    std::string path = orvex::devicePath("/var/run/vorn-sim.sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        std::cerr << "vorn-simctl: socket path too long\n";
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    orvex::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::cerr << "vorn-simctl: cannot reach vorn-sim at " << path << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::cerr << "vorn-simctl: send failed\n";
        return 1;
    }
    std::string answer;
    char c;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n')
        answer += c;
    std::cout << answer << "\n";
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
