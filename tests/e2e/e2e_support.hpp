#pragma once
// What every end-to-end test needs beside its fixture: a file read whole, a
// wait on a condition, a count of occurrences. The front panel's helpers are
// in panel_support.hpp.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether pred holds within limit, asked every step (and once more at the end).
inline bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step = 20ms) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(step);
    }
    return pred();
}

// Whether condition comes true within limitMs, asked every 10 ms. The limit
// is an overall deadline for something that is expected to happen: a
// sanitized process on a loaded machine can take many seconds, and the wait
// ends as soon as the condition holds.
inline bool eventually(const std::function<bool()> &condition, int limitMs = 60000) {
    return waitUntil(condition, std::chrono::milliseconds(limitMs), 10ms);
}

// What descriptor fd of process pid is open on ("/dev/null", "socket:[…]",
// a file's path); empty when it is closed.
inline std::string descriptorTarget(pid_t pid, int fd) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
}

// How often needle occurs in text.
inline size_t countOf(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// cmdtool send as a binary client of the device's hub (fixed arguments of
// the test, each quoted); its whole output. It gets two minutes (beyond the
// --wait of a minute the tests give it): one that has not ended by then is
// killed, and the output says so.
inline std::string cmdtoolSend(const std::vector<std::string> &args) {
    constexpr int kLimitSeconds = 120;
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    std::string command = "timeout -k 5 " + std::to_string(kLimitSeconds) + " " +
                          std::string(bin != nullptr ? bin : ".") + "/cmdtool send";
    for (const std::string &a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = ::pclose(pipe);
        if (WIFEXITED(status) && (WEXITSTATUS(status) == 124 || WEXITSTATUS(status) == 137))
            out += "\n(cmdtool send did not end within " + std::to_string(kLimitSeconds) + " s and was killed)\n";
    }
    return out;
}

// Watches the settings folder: a test ends the application at the n-th file
// event of a save (the temporary file created, written, renamed; then the
// backup), so the kill lands inside it.
class SaveWatch {
public:
    explicit SaveWatch(const std::filesystem::path &folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~SaveWatch() { close(m_fd); }
    // Waits for the n-th event; false when the time ran out first.
    bool waitEvents(int n, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        int seen = 0;
        alignas(inotify_event) char buf[4096];
        while (seen < n) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0)
                return false;
            ssize_t got = read(m_fd, buf, sizeof(buf));
            for (ssize_t at = 0; got > 0 && at < got && seen < n;) {
                auto *ev = reinterpret_cast<inotify_event *>(buf + at);
                ++seen;
                at += ssize_t(sizeof(inotify_event) + ev->len);
            }
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace e2e
