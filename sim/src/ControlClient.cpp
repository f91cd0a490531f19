#include "sim/ControlClient.hpp"

#include "utilities/UniqueFd.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// What is left of the deadline, rounded up to whole milliseconds (0: none).
// Rounded down, a wait of what is left would end before the deadline, and a
// request would give up short of the time it was given.
std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// A blocking connect and send on a Unix socket wait at most the send time-out
// (a listener whose queue is full, a peer that reads nothing).
bool limitSends(int fd, std::chrono::milliseconds left) {
    timeval tv{};
    tv.tv_sec = time_t(left.count() / 1000);
    tv.tv_usec = suseconds_t(left.count() % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool isTimeout(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == ETIMEDOUT;
}

} // namespace

std::string describeTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0)
        return std::to_string(timeout.count() / 1000) + " s";
    return std::to_string(timeout.count()) + " ms";
}

ControlAnswer controlRequest(const std::string &socketPath, const std::string &line,
                             std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    const std::string within = " within " + describeTimeout(timeout);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path)
        return {false, "socket path too long: " + socketPath};
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    orvex::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {false, std::string("no socket: ") + std::strerror(errno)};

    int rc;
    do {
        const auto left = leftUntil(deadline);
        if (left.count() == 0 || !limitSends(fd.get(), left)) {
            errno = ETIMEDOUT;
            rc = -1;
            break;
        }
        rc = ::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && isTimeout(errno))
        return {false, "vorn-sim at " + socketPath + " took no connection for '" + line + "'" + within};
    if (rc != 0)
        return {false, "cannot reach vorn-sim at " + socketPath + ": " + std::strerror(errno)};

    const std::string request = line + "\n";
    for (size_t sent = 0; sent < request.size();) {
        const auto left = leftUntil(deadline);
        if (left.count() == 0 || !limitSends(fd.get(), left))
            return {false, "vorn-sim took not the whole request '" + line + "'" + within};
        const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && isTimeout(errno))
            return {false, "vorn-sim took not the whole request '" + line + "'" + within};
        if (n <= 0)
            return {false, "sending '" + line + "' to vorn-sim failed: " + std::strerror(n < 0 ? errno : EPIPE)};
        sent += size_t(n);
    }

    // One line; a long one (a log of blocks) is read in pieces. An answer
    // that ends before its line does is no answer.
    ControlAnswer answer{true, {}};
    char buffer[8192];
    for (;;) {
        const auto left = leftUntil(deadline);
        pollfd in{fd.get(), POLLIN, 0};
        const int ready = left.count() == 0 ? 0 : ::poll(&in, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return {false, "no answer from vorn-sim to '" + line + "'" + within +
                               (answer.text.empty() ? ""
                                                    : " (" + std::to_string(answer.text.size()) +
                                                          " bytes came, without an end of line)")};
        const ssize_t n = ready < 0 ? -1 : ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {false, "the answer of vorn-sim to '" + line + "' ended after " +
                               std::to_string(answer.text.size()) + " bytes, before its end of line"};
        const void *end = std::memchr(buffer, '\n', size_t(n));
        answer.text.append(buffer, end ? size_t(static_cast<const char *>(end) - buffer) : size_t(n));
        if (end)
            return answer;
    }
}

std::string controlLine(const std::string &socketPath, const std::string &line, std::chrono::milliseconds timeout) {
    ControlAnswer answer = controlRequest(socketPath, line, timeout);
    return answer.reached ? answer.text : "error " + answer.text;
}

} // namespace sim
