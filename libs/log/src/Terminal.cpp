// The terminal sink: standard output, waiting on it or dropping and
// counting what it cannot take at once.
//
// Dropping, a line is written whole or not at all. The output takes what it
// can of a line now; a line it took only in part keeps its rest, and the
// rest goes first once the output takes more, before any other line: a line
// that comes while a rest is left, or that the output takes nothing of, is
// dropped and counted. The count is said in a line of its own under the
// same rule, before the next line. A regular file takes less than a line
// only when it is full: the part it took is taken back, so a file that
// stays full ends with its last whole line.
#include "log/Logger.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvex::log {

namespace {

// Opens the terminal on standard output (out) anew, non-blocking: through
// /proc; without /proc by its name, which the C library then finds in /dev;
// or as the controlling terminal, if that is the one. -1 when none of them
// is that terminal.
int reopenTerminal(const struct stat &out) {
    char name[256];
    const char *paths[] = {"/proc/self/fd/1", ::ttyname_r(STDOUT_FILENO, name, sizeof name) == 0 ? name : nullptr,
                           "/dev/tty"};
    for (const char *path : paths) {
        if (path == nullptr)
            continue;
        const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == out.st_rdev)
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

// Colours are for a reader at a terminal: a log written to a file or a pipe
// (the monitor's log, a test's capture) carries no escape sequences.
Terminal::Terminal(int threshold, std::string prefix, bool colour, Full full)
    : Logger(threshold, std::move(prefix), colour && isatty(STDOUT_FILENO) == 1),
      m_terminal(isatty(STDOUT_FILENO) == 1) {
    if (full == Full::wait)
        return;
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        // Nothing to write to: every line is dropped. Descriptor 1 is never
        // written, since a file the program opens later may get it.
        m_output = Output::none;
    } else if (S_ISSOCK(out.st_mode)) {
        m_output = Output::socket;
    } else if (m_terminal) {
        m_fd = reopenTerminal(out);
        m_output = m_fd >= 0 ? Output::own : Output::none;
    } else if (S_ISFIFO(out.st_mode)) {
        // A description of its own: opening the pipe again through /proc
        // makes a new one, whose flags are this sink's.
        m_fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        m_output = m_fd >= 0 ? Output::own : Output::pipe;
    } else if (S_ISREG(out.st_mode)) {
        m_output = Output::file;
    } else {
        m_output = Output::direct; // /dev/null and the like: never full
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
    return Logger::droppedText(count, "standard output took nothing more for a while");
}

void Terminal::print(const std::string &line, int) {
    const bool plain = m_terminal || line.find('\33') == std::string::npos;
    if (const unsigned long long elsewhere = droppedElsewhere())
        m_dropped.fetch_add(elsewhere, std::memory_order_relaxed);
    if (m_output == Output::stdio) {
        // Lines dropped inside a signal handler are said before the next.
        if (m_dropped.load(std::memory_order_relaxed) != 0) {
            if (const unsigned long long count = m_dropped.exchange(0, std::memory_order_relaxed))
                std::printf("%s", composeLine(kWarning, droppedText(count).c_str()).c_str());
        }
        std::printf("%s", plain ? line.c_str() : withoutEscapes(line).c_str());
        return;
    }
    std::string stripped;
    const std::string &text = plain ? line : (stripped = withoutEscapes(line));
    std::lock_guard<SinkLock> lock(m_lock);
    // Behind a count not yet said, a line waits its turn: it is counted too.
    if (!sayDropped() || !start(text))
        m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void Terminal::catchUp() {
    if (m_output == Output::stdio)
        return;
    if (const unsigned long long elsewhere = droppedElsewhere())
        m_dropped.fetch_add(elsewhere, std::memory_order_relaxed);
    std::lock_guard<SinkLock> lock(m_lock);
    sayDropped();
}

void Terminal::countDropped() noexcept {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void Terminal::afterForkInChild() {
    switch (m_lock.afterForkInChild()) {
    case SinkLock::AtFork::free:
        // The rest of a line begun is the parent's to finish: the two would
        // write it twice.
        m_rest.clear();
        break;
    case SinkLock::AtFork::lostThread:
        // Another thread's line may have been changing it: left as it lies
        // (its memory too), never touched.
        new (&m_rest) std::string();
        break;
    case SinkLock::AtFork::forkingThread:
        break; // this thread's own line goes on
    }
}

bool Terminal::sayDropped() {
    const unsigned long long count = m_dropped.load(std::memory_order_relaxed);
    if (count == 0)
        return finishRest();
    if (!start(composeLine(kWarning, droppedText(count).c_str())))
        return false;
    // Lines counted meanwhile by a signal handler stay counted.
    m_dropped.fetch_sub(count, std::memory_order_relaxed);
    return true;
}

bool Terminal::finishRest() {
    if (m_rest.empty())
        return true;
    m_rest.erase(0, writeSome(m_rest.data(), m_rest.size()));
    return m_rest.empty();
}

bool Terminal::start(const std::string &text) {
    if (!finishRest())
        return false;
    const size_t written = writeSome(text.data(), text.size());
    if (written == text.size())
        return true;
    if (written == 0 || (m_output == Output::file && takeBack(written)))
        return false;
    m_rest.assign(text, written);
    return true;
}

bool Terminal::takeBack(size_t written) {
    // Only when the file ends where this write left it: nothing of another
    // writer's came after the part.
    const off_t end = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    struct stat file {};
    if (end < 0 || ::fstat(STDOUT_FILENO, &file) != 0 || file.st_size != end)
        return false;
    const off_t begin = end - static_cast<off_t>(written);
    if (::ftruncate(STDOUT_FILENO, begin) != 0)
        return false;
    ::lseek(STDOUT_FILENO, begin, SEEK_SET);
    return true;
}

size_t Terminal::writeSome(const char *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t written = -1;
        switch (m_output) {
        case Output::own:
            written = ::write(m_fd, data + done, size - done);
            break;
        case Output::socket:
            written = ::send(STDOUT_FILENO, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case Output::pipe:
            written = writeToPipe(data + done, size - done);
            break;
        case Output::file:
        case Output::direct:
        case Output::stdio:
            written = ::write(STDOUT_FILENO, data + done, size - done);
            break;
        case Output::none:
            return done;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return done; // full (EAGAIN), or it fails: nothing more now
        done += static_cast<size_t>(written);
    }
    return done;
}

ssize_t Terminal::writeToPipe(const char *data, size_t size) {
    // A write that does not wait, on standard output's own description.
    if (m_pipeNoWait) {
        iovec chunk{const_cast<char *>(data), size};
        const ssize_t written = ::pwritev2(STDOUT_FILENO, &chunk, 1, -1, RWF_NOWAIT);
        if (written >= 0 || (errno != EOPNOTSUPP && errno != EINVAL))
            return written;
        m_pipeNoWait = false; // an older kernel
    }
    // A pipe with room for one buffer takes a write of up to PIPE_BUF bytes
    // at once; the room is looked at first, so only another writer that
    // fills it in between can make this wait.
    pollfd room{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) {
        errno = EAGAIN;
        return -1;
    }
    return ::write(STDOUT_FILENO, data, size < PIPE_BUF ? size : PIPE_BUF);
}

} // namespace orvex::log
