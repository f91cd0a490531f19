#include "sim/ControlClient.hpp"

#include "utilities/UniqueFd.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

ControlAnswer controlRequest(const std::string &socketPath, const std::string &line) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path)
        return {false, "socket path too long: " + socketPath};
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    orvex::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {false, std::string("no socket: ") + std::strerror(errno)};
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return {false, "cannot reach vorn-sim at " + socketPath + ": " + std::strerror(errno)};
    const std::string request = line + "\n";
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {false, "send failed"};
    // One line; a long one (a log of blocks) is read in pieces. An answer
    // that ends before its line does is no answer.
    ControlAnswer answer{true, {}};
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {false, "the answer of vorn-sim ended after " + std::to_string(answer.text.size()) +
                               " bytes, before its end of line"};
        const void *end = std::memchr(buffer, '\n', size_t(n));
        answer.text.append(buffer, end ? size_t(static_cast<const char *>(end) - buffer) : size_t(n));
        if (end)
            return answer;
    }
}

std::string controlLine(const std::string &socketPath, const std::string &line) {
    ControlAnswer answer = controlRequest(socketPath, line);
    return answer.reached ? answer.text : "error " + answer.text;
}

} // namespace sim
