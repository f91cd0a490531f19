// The terminal sink: standard output, waiting on it or dropping and
// counting what it cannot take at once.
#include "log/Logger.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::log {

// Colours are for a reader at a terminal: a log written to a file or a pipe
// (the monitor's log, a test's capture) carries no escape sequences.
Terminal::Terminal(int threshold, std::string prefix, bool colour, Full full)
    : Logger(threshold, std::move(prefix), colour && isatty(STDOUT_FILENO) == 1),
      m_terminal(isatty(STDOUT_FILENO) == 1) {
    if (full == Full::wait)
        return;
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        m_output = Output::direct; // nothing to write to: every line is dropped
    } else if (S_ISSOCK(out.st_mode)) {
        m_output = Output::socket;
    } else if (S_ISFIFO(out.st_mode) || m_terminal) {
        // A description of its own: opening the pipe or terminal again
        // through /proc makes a new one, whose flags are this sink's.
        m_fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        m_output = m_fd >= 0 ? Output::own : Output::pollFirst;
    } else {
        m_output = Output::direct; // a file or /dev/null: never full
    }
}

Terminal::~Terminal() {
    uninstall();
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string Terminal::withoutEscapes(const std::string &line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\33') {
            out += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '[') {
            // A control sequence: parameters and intermediates, then one final byte.
            for (i += 2; i < line.size() && line[i] >= 0x20 && line[i] <= 0x3F; ++i) {
            }
            if (i < line.size() && (line[i] < 0x40 || line[i] > 0x7E))
                --i; // no final byte: keep what follows
        }
    }
    return out;
}

std::string Terminal::droppedText(unsigned long long count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines") +
           " of this log dropped: standard output took nothing more for a while";
}

void Terminal::print(const std::string &line, int) {
    const bool plain = m_terminal || line.find('\33') == std::string::npos;
    if (m_output == Output::stdio) {
        std::printf("%s", plain ? line.c_str() : withoutEscapes(line).c_str());
        return;
    }
    std::string stripped;
    const std::string &text = plain ? line : (stripped = withoutEscapes(line));
    // Behind a count not yet said, a line waits its turn: it is counted too.
    if (!sayDropped() || !writeNow(text))
        m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void Terminal::catchUp() {
    if (m_output != Output::stdio)
        sayDropped();
}

bool Terminal::sayDropped() {
    const unsigned long long count = m_dropped.exchange(0, std::memory_order_relaxed);
    if (count == 0)
        return true;
    if (writeNow(composeLine(kWarning, droppedText(count).c_str())))
        return true;
    m_dropped.fetch_add(count, std::memory_order_relaxed);
    return false;
}

bool Terminal::writeNow(const std::string &text) {
    for (;;) {
        ssize_t written = -1;
        switch (m_output) {
        case Output::own:
            written = ::write(m_fd, text.data(), text.size());
            break;
        case Output::socket:
            written = ::send(STDOUT_FILENO, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case Output::pollFirst: {
            // A pipe with room for a line's buffer takes a line of the log
            // whole (they are shorter than PIPE_BUF).
            pollfd room{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0)
                return false;
            written = ::write(STDOUT_FILENO, text.data(), text.size());
            break;
        }
        case Output::direct:
        case Output::stdio:
            written = ::write(STDOUT_FILENO, text.data(), text.size());
            break;
        }
        if (written < 0 && errno == EINTR)
            continue;
        return written == static_cast<ssize_t>(text.size());
    }
}

} // namespace orvex::log
