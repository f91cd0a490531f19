// One trial of the log at its edges, in a process of its own (started by
// LogEdgeTest.cpp under a watchdog, so a line that waits for good fails the
// case instead of hanging the run).
//
//   log_edge_trial drop OUTPUT LINES [noproc]
//       the terminal sink that drops, on OUTPUT (pty-unread: a terminal
//       nobody reads; pty-stopped: a terminal whose output is stopped;
//       pipe-slow: a pipe read slowly; socket: a stream socket nobody reads;
//       file-full: a regular file that can take no more, by the file size
//       limit), four threads logging LINES (short: 100 bytes, long: 5,000
//       bytes, mixed: both by turns). Then the output is read to the end:
//       every line read back is whole, in order for its thread, and the
//       lines offered are the lines seen whole plus the counts said. With
//       noproc, /proc is an empty folder (a mount namespace of the trial's).
//   log_edge_trial reentry
//       a signal handler logs while its thread is inside the log library
//       (the bound of repeated lines, the sink's lock), a few thousand times
//   log_edge_trial dst
//       Syslog's stamps across a change to summer time and back, the change
//       a minute after the sink is made, on a stepped wall clock
//   log_edge_trial syslog-away
//       Syslog while its system logger is away and once it is back
//
// Prints what it saw on standard error; exit status 0 when all went well.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "log/Log.hpp"

namespace {

using orvex::log::Terminal;

int failures = 0;

void check(bool ok, const std::string &what) {
    if (ok)
        return;
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
}

// What the output holds now, read without waiting (fd is non-blocking or a
// regular file); the count read.
size_t readAvailable(int fd, std::string &out) {
    char buffer[16384];
    size_t got = 0;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0; got += static_cast<size_t>(n))
        out.append(buffer, static_cast<size_t>(n));
    return got;
}

// Reads fd until a line `marker` came, or nothing more comes for a while.
bool readUntil(int fd, std::string &out, const std::string &marker) {
    for (bool more = true; more;) {
        readAvailable(fd, out);
        if (out.find("\n" + marker + "\n") != std::string::npos || out.rfind(marker + "\n", 0) == 0)
            return true;
        pollfd ready{fd, POLLIN, 0};
        // A file is always ready: more only if it grew.
        more = ::poll(&ready, 1, 200) == 1 && readAvailable(fd, out) > 0;
    }
    return out.find("\n" + marker + "\n") != std::string::npos || out.rfind(marker + "\n", 0) == 0;
}

// The lines read back, told apart: whole lines of the trial, count lines, and
// anything else (a torn line, two glued together).
struct Tally {
    long whole = 0;
    long counted = 0;
    long countLines = 0;
    std::vector<std::string> wrong;
};

// count: the count of a count line, or -1 when line is not one.
long countOf(const std::string &line) {
    const std::string head = "[W]: ";
    if (line.rfind(head, 0) != 0)
        return -1;
    char *end = nullptr;
    const unsigned long long count = std::strtoull(line.c_str() + head.size(), &end, 10);
    if (end == line.c_str() + head.size() || count == 0)
        return -1;
    return line == head + Terminal::droppedText(count) ? static_cast<long>(count) : -1;
}

Tally tally(const std::string &out, const std::function<bool(const std::string &)> &whole) {
    Tally t;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        if (const long count = countOf(line); count > 0) {
            t.counted += count;
            ++t.countLines;
        } else if (whole(line)) {
            ++t.whole;
        } else {
            t.wrong.push_back(line);
        }
    }
    if (at < out.size())
        t.wrong.push_back(out.substr(at) + " (no newline)");
    return t;
}

std::string shortened(const std::string &line) {
    return line.size() <= 120 ? line : line.substr(0, 60) + "..." + line.substr(line.size() - 50);
}

void reportWrong(const char *mode, const Tally &t) {
    for (size_t i = 0; i < t.wrong.size() && i < 5; ++i)
        std::fprintf(stderr, "%s: not a whole line (%zu bytes): %s\n", mode, t.wrong[i].size(),
                     shortened(t.wrong[i]).c_str());
    check(t.wrong.empty(), std::string(mode) + ": " + std::to_string(t.wrong.size()) + " lines not whole");
}

// Logs end markers until one is read back whole: the rest of a line and the
// count go first, so everything the sink still had is out by then. Each
// marker is a line offered.
int finish(Terminal &sink, int fd, std::string &out, const std::function<void()> &beforeEach = {}) {
    for (int k = 0; k < 200; ++k) {
        if (beforeEach)
            beforeEach();
        readAvailable(fd, out);
        sink.catchUp();
        const std::string marker = "end " + std::to_string(k);
        sink.log(orvex::log::kInfo, marker.c_str());
        if (readUntil(fd, out, "[I]: " + marker))
            return k + 1;
    }
    check(false, "no end marker came back");
    return 200;
}

// Makes /proc an empty folder for this process: the trial then runs as on a
// system without /proc. Before any thread.
bool hideProc() {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0) {
        std::fprintf(stderr, "cannot hide /proc: %s\n", std::strerror(errno));
        return false;
    }
    const int fd = ::open("/proc/self/fd/1", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        std::fprintf(stderr, "/proc still answers\n");
        return false;
    }
    return true;
}

// A pty whose other end becomes standard output, raw (no newline becomes
// "\r\n"); the master, non-blocking, for the trial to read.
int terminalOutput() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
        return -1;
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0)
        return -1;
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    return master;
}

constexpr int kThreads = 4;

size_t lineSize(const std::string &lines, int n) {
    if (lines == "short")
        return 100;
    if (lines == "long")
        return 5000;
    return n % 2 == 0 ? 100 : 5000;
}

// The text of line n of thread t: its line ("[I]: " text "\n") is lineSize long.
std::string textOf(const std::string &lines, int t, int n) {
    std::string text = "t" + std::to_string(t) + " n" + std::to_string(n) + " ";
    text.resize(lineSize(lines, n) - 6, static_cast<char>('a' + (t * 7 + n) % 26));
    return text;
}

int drop(const std::string &output, const std::string &lines, bool noproc) {
    if (noproc && !hideProc())
        return 1;
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    int readEnd = -1;
    std::function<void()> freeOutput; // lets the output take lines again
    char filePath[] = "/tmp/orvex-log-drop-XXXXXX";
    rlimit limit{};
    if (output == "pty-unread" || output == "pty-stopped") {
        readEnd = terminalOutput();
        if (output == "pty-stopped") {
            ::tcflow(STDOUT_FILENO, TCOOFF);
            freeOutput = [] { ::tcflow(STDOUT_FILENO, TCOON); };
        }
    } else if (output == "pipe-slow") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
            readEnd = ends[0];
            ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
        }
    } else if (output == "socket") {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
            readEnd = ends[0];
            ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
        }
    } else if (output == "file-full") {
        const int file = ::mkstemp(filePath);
        readEnd = ::open(filePath, O_RDONLY | O_CLOEXEC);
        ::unlink(filePath);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
        ::getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        small.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        freeOutput = [&limit] { ::setrlimit(RLIMIT_FSIZE, &limit); };
    }
    if (readEnd < 0) {
        std::fprintf(stderr, "drop: no output %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    const int perThread = lines == "short" ? 2500 : lines == "long" ? 300 : 1000;
    std::string out;
    {
        Terminal sink(orvex::log::kDebug, "", false, Terminal::Full::drop);
        std::atomic<bool> writing{true};
        std::thread reader;
        if (output == "pipe-slow") {
            reader = std::thread([&] {
                char chunk[256];
                while (writing.load()) {
                    const ssize_t n = ::read(readEnd, chunk, sizeof chunk);
                    if (n > 0)
                        out.append(chunk, static_cast<size_t>(n));
                    sched_yield();
                }
            });
        }
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                for (int n = 0; n < perThread; ++n)
                    sink.log(orvex::log::kInfo, textOf(lines, t, n).c_str());
            });
        }
        for (auto &writer : writers)
            writer.join();
        writing = false;
        if (reader.joinable())
            reader.join();
        if (freeOutput)
            freeOutput();
        const int markers = finish(sink, readEnd, out);
        // The offered lines and what came of them.
        std::map<int, int> lastOf;
        bool inOrder = true;
        const Tally t = tally(out, [&](const std::string &line) {
            if (line.rfind("[I]: end ", 0) == 0)
                return true;
            int thread = -1, n = -1;
            if (std::sscanf(line.c_str(), "[I]: t%d n%d ", &thread, &n) != 2 || thread < 0 || thread >= kThreads ||
                n < 0 || n >= perThread || line != "[I]: " + textOf(lines, thread, n))
                return false;
            auto [it, first] = lastOf.emplace(thread, n);
            if (!first) {
                inOrder = inOrder && n > it->second;
                it->second = n;
            }
            return true;
        });
        const long offered = static_cast<long>(kThreads) * perThread + markers;
        std::fprintf(stderr, "drop %s %s%s: %ld offered, %ld whole, %ld counted in %ld count lines\n", output.c_str(),
                     lines.c_str(), noproc ? " without /proc" : "", offered, t.whole, t.counted, t.countLines);
        reportWrong("drop", t);
        check(inOrder, "drop: a thread's lines out of order");
        check(t.whole + t.counted == offered, "drop: whole and counted lines are not the lines offered");
        // Nobody reads these while the threads log: lines must have been dropped.
        check(output == "pipe-slow" || t.counted > 0, "drop: nothing was dropped, the output never filled");
    }
    return failures == 0 ? 0 : 1;
}

std::atomic<int> g_handled{0};

void logFromHandler(int) {
    const int saved = errno;
    log_warning("handler line %d", g_handled.load());
    g_handled.fetch_add(1);
    errno = saved;
}

int reentry() {
    constexpr int kSignals = 5000;
    constexpr int kLeastSignals = 100;
    constexpr auto kSignalling = std::chrono::seconds(15);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 1;
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::string out;
    Terminal sink(orvex::log::kDebug, "", false, Terminal::Full::drop);
    orvex::log::setLogger(&sink);
    struct sigaction action {};
    action.sa_handler = logFromHandler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);

    std::atomic<bool> signalling{true};
    std::thread reader([&] {
        while (signalling.load())
            readUntil(ends[0], out, "never");
    });
    // One signal at a time, each once the last was handled. On a loaded
    // machine with few cores each one costs a turn of the scheduler, so the
    // signals stop at a deadline too: a handler that hangs still hangs the
    // trial (its thread never ends its line), and the watchdog says so.
    const pthread_t target = pthread_self();
    const auto deadline = std::chrono::steady_clock::now() + kSignalling;
    std::thread signaller([&] {
        for (int i = 0; i < kSignals && std::chrono::steady_clock::now() < deadline; ++i) {
            ::pthread_kill(target, SIGUSR1);
            while (g_handled.load() <= i && std::chrono::steady_clock::now() < deadline)
                sched_yield();
        }
        signalling = false;
    });
    // Texts that differ in more than numbers, so that each reaches the sink.
    long lines = 0;
    char word[8] = {};
    for (unsigned n = 0; signalling.load(); ++n, ++lines) {
        for (unsigned i = 0, v = n; i < 6; ++i, v /= 26)
            word[i] = static_cast<char>('a' + v % 26);
        log_info("main line %s", word);
    }
    signaller.join();
    reader.join();
    ::signal(SIGUSR1, SIG_IGN);
    const int markers = finish(sink, ends[0], out);
    orvex::log::setLogger(nullptr);
    const Tally t = tally(out, [](const std::string &line) {
        return line.rfind("[I]: main line ", 0) == 0 || line.rfind("[W]: handler line ", 0) == 0 ||
               line.rfind("[I]: end ", 0) == 0;
    });
    const int handled = g_handled.load();
    const long offered = lines + handled + markers;
    std::fprintf(stderr, "reentry: %d signals handled beside %ld lines; %ld whole, %ld counted\n", g_handled.load(),
                 lines, t.whole, t.counted);
    reportWrong("reentry", t);
    check(t.whole + t.counted == offered, "reentry: whole and counted lines are not the lines offered");
    check(handled >= kLeastSignals, "reentry: too few signals were handled to tell");
    return failures == 0 ? 0 : 1;
}

// A system logger of the trial's own: a datagram socket at a path in /tmp.
struct SystemLogger {
    std::string path = "/tmp/orvex-log-edge-" + std::to_string(::getpid());
    int fd = -1;
    bool bind() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    void away() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    // The datagrams that came, each without its priority, stamp and ident.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            out.emplace_back(buffer, static_cast<size_t>(n));
        return out;
    }
    ~SystemLogger() { away(); }
};

std::atomic<time_t> g_wallS{0};

timespec steppedWallClock() {
    return timespec{g_wallS.load(), 0};
}

int dst() {
    // Central European time: summer time from the last Sunday of March at
    // 01:00 UTC to the last Sunday of October at 01:00 UTC.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    orvex::log::setWallClockSource(steppedWallClock);
    SystemLogger logger;
    if (!logger.bind())
        return 1;
    // The times, worked out with date(1): 2026-03-29 00:59:00 UTC is
    // 1774745940, 00:59:30 UTC 1774745970 (01:59:30 CET), 01:00:30 UTC
    // 1774746030 (03:00:30 CEST); 2026-10-25 00:59:30 UTC is 1792889970
    // (02:59:30 CEST), 01:00:30 UTC 1792890030 (02:00:30 CET).
    struct Step {
        time_t at;
        const char *stamp;
    };
    g_wallS = 1774745940;
    orvex::log::Syslog sink(orvex::log::kDebug, "", false, "trial", LOG_NDELAY, LOG_USER, logger.path);
    for (const Step &step : {Step{1774745970, "Mar 29 01:59:30"}, Step{1774746030, "Mar 29 03:00:30"},
                             Step{1792889970, "Oct 25 02:59:30"}, Step{1792890030, "Oct 25 02:00:30"}}) {
        g_wallS = step.at;
        sink.log(orvex::log::kNotice, "stamped");
        const auto got = logger.received();
        const std::string expected = std::string("<13>") + step.stamp + " trial: [N]: stamped\n";
        check(got.size() == 1 && got[0] == expected,
              "dst: expected \"" + expected + "\", got \"" + (got.empty() ? "" : got[0]) + "\"");
    }
    orvex::log::setWallClockSource(nullptr);
    return failures == 0 ? 0 : 1;
}

int syslogAway() {
    SystemLogger logger;
    if (!logger.bind())
        return 1;
    orvex::log::Syslog sink(orvex::log::kDebug, "-t- ", false, "trial", LOG_NDELAY, LOG_USER, logger.path);
    // The texts of the datagrams, after "trial: ".
    auto texts = [&logger] {
        std::vector<std::string> out;
        for (const std::string &datagram : logger.received()) {
            const size_t at = datagram.find(" trial: ");
            out.push_back(at == std::string::npos ? datagram : datagram.substr(at + 8));
        }
        return out;
    };
    auto expect = [](const std::vector<std::string> &got, const std::vector<std::string> &expected, const char *when) {
        std::string seen;
        for (const auto &text : got)
            seen += "\"" + text + "\" ";
        check(got == expected, std::string("syslog-away: ") + when + ": got " + seen);
    };
    sink.log(orvex::log::kInfo, "before");
    expect(texts(), {"-t- [I]: before\n"}, "before");

    // Away for five lines; back, the next line comes after the count.
    logger.away();
    for (int i = 0; i < 5; ++i)
        sink.log(orvex::log::kInfo, "away");
    if (!logger.bind())
        return 1;
    sink.log(orvex::log::kInfo, "after");
    expect(texts(), {"-t- [W]: " + orvex::log::Syslog::droppedText(5) + "\n", "-t- [I]: after\n"}, "back");

    // Away for one line; back, the count comes with the next catch-up.
    logger.away();
    sink.log(orvex::log::kInfo, "away");
    if (!logger.bind())
        return 1;
    sink.catchUp();
    expect(texts(), {"-t- [W]: " + orvex::log::Syslog::droppedText(1) + "\n"}, "caught up");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "drop" && argc >= 4)
        return drop(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "noproc");
    if (mode == "reentry")
        return reentry();
    if (mode == "dst")
        return dst();
    if (mode == "syslog-away")
        return syslogAway();
    std::fprintf(stderr, "usage: log_edge_trial drop OUTPUT LINES [noproc] | reentry | dst | syslog-away\n");
    return 2;
}
