// One trial of a fork beside a log line, in a process of its own (started
// by LogForkTest.cpp under a watchdog). Each child it forks logs a line
// once; the trial reads what the sinks wrote and counts it.
//
//   log_fork_trial terminal     a line waits inside the terminal sink on a
//                               full pipe when another thread forks
//   log_fork_trial syslog       a line waits inside the Syslog sink on a
//                               full socket of the system logger
//   log_fork_trial stream-lock  the forking thread holds standard output's
//                               stream lock; a line waits for it
//   log_fork_trial sink-mutex   the forking thread holds a sink's mutex; a
//                               line waits for it
//   log_fork_trial sink-forks   a sink forks from inside its lines while
//                               another thread forks outside any line
//   log_fork_trial exit         a thread forks without pause and others log
//                               through a sink local to main, which returns
//   log_fork_trial drop         the terminal sink that drops lines, on a
//                               full pipe: no line waits, and the count is
//                               said once the pipe is read
//   log_fork_trial child-repeats
//                               a child forked while its parent holds back
//                               repeats of a line says none of them; the
//                               parent says its count once
//
// Prints what it saw on standard error; exit status 0 when all went well.
#include "log/testing/ForkTrial.hpp"

#include <cstring>
#include <mutex>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>

#include "log/Log.hpp"
#include "log/RepeatBound.hpp"

namespace {

using namespace orvex::log::testing;
using orvex::log::Logger;

// Long enough that it never fits beside the filler of a full pipe.
const std::string kBlockedText(200, 'b');

void logBlockedLine(std::atomic<pid_t> &tid) {
    tid = threadId();
    log_info("blocked line %s", kBlockedText.c_str());
}

// Writes each line to fd, under a mutex of its own.
class LockedSink final : public Logger {
public:
    explicit LockedSink(int fd) : Logger(orvex::log::kDebug, "", false), m_fd(fd) {}
    ~LockedSink() override { uninstall(); }
    void print(const std::string &line, int) override {
        std::lock_guard<std::mutex> lock(mutex);
        [[maybe_unused]] const ssize_t n = ::write(m_fd, line.data(), line.size());
    }
    std::mutex mutex;

private:
    int m_fd;
};

int terminal() {
    const int out = fullStandardOutput();
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    orvex::log::Terminal sink(orvex::log::kDebug, "", false);
    orvex::log::setLogger(&sink);
    return forkBesideALine("terminal",
                           {logBlockedLine, {}, {}, [out](const auto &done) { return drainUntil(out, done); }});
}

int syslogSink() {
    const std::string path = "/tmp/orvex-log-trial-" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "syslog: cannot bind %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    // Full: a new sender's first datagram no longer fits (each sender's own
    // buffer may run out before the logger's queue does).
    std::vector<int> fillers;
    for (bool full = false; !full && fillers.size() < 64;) {
        const int filler = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        fillers.push_back(filler);
        for (int sent = 0;; ++sent) {
            if (::send(filler, "x", 1, MSG_DONTWAIT) < 0) {
                full = sent == 0;
                break;
            }
        }
    }
    orvex::log::Syslog sink(orvex::log::kDebug, "", false, "trial", LOG_PID | LOG_NDELAY, LOG_USER, path);
    orvex::log::setLogger(&sink);
    std::string seen;
    int status = forkBesideALine(
        "syslog", {logBlockedLine, {}, {}, [&](const auto &done) { return seen = drainUntil(server, done); }});
    orvex::log::setLogger(nullptr);
    ::unlink(path.c_str());
    // The system logger's form: priority (user, notice), time, ident[pid], line.
    static const std::regex kForm(
        R"(<13>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d trial\[(\d+)\]: \[N\]: fork trial: child \1 logs\n)");
    if (!std::regex_search(seen, kForm)) {
        std::fprintf(stderr, "syslog: the child's datagram is not in the system logger's form\n");
        status = 1;
    }
    return status;
}

int streamLock() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 1;
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    orvex::log::Terminal sink(orvex::log::kDebug, "", false);
    orvex::log::setLogger(&sink);
    ::flockfile(stdout);
    return forkBesideALine("stream-lock", {logBlockedLine, [] { ::funlockfile(stdout); }, [] { ::funlockfile(stdout); },
                                           [&](const auto &done) { return drainUntil(ends[0], done); }});
}

int sinkMutex() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 1;
    LockedSink sink(ends[1]);
    orvex::log::setLogger(&sink);
    sink.mutex.lock();
    return forkBesideALine("sink-mutex", {logBlockedLine, [&] { sink.mutex.unlock(); }, [&] { sink.mutex.unlock(); },
                                          [&](const auto &done) { return drainUntil(ends[0], done); }});
}

// Writes each line to fd; a line that asks for it forks a child from inside
// the sink.
class ForkingSink final : public Logger {
public:
    explicit ForkingSink(int fd) : Logger(orvex::log::kDebug, "", false), m_fd(fd) {}
    ~ForkingSink() override { uninstall(); }
    void print(const std::string &line, int) override {
        [[maybe_unused]] const ssize_t n = ::write(m_fd, line.data(), line.size());
        if (line.find("fork here") == std::string::npos)
            return;
        const pid_t child = forkChild([] { log_notice("%s", childText(::getpid()).c_str()); });
        std::lock_guard<std::mutex> lock(m_mutex);
        children.push_back(child);
    }
    std::vector<pid_t> children;

private:
    std::mutex m_mutex;
    int m_fd;
};

int sinkForks() {
    constexpr int kForks = 50;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 1;
    ForkingSink sink(ends[1]);
    orvex::log::setLogger(&sink);
    std::vector<pid_t> outside;
    std::thread forker([&] {
        for (int i = 0; i < kForks; ++i)
            outside.push_back(forkChild([] { log_notice("%s", childText(::getpid()).c_str()); }));
    });
    std::thread logger([] {
        // Texts that differ in more than numbers, so none is held back as a repeat.
        for (int i = 0; i < kForks; ++i)
            log_info("fork here %c%c", 'a' + i % 26, 'a' + i / 26);
    });
    forker.join();
    logger.join();
    orvex::log::setLogger(nullptr);
    std::vector<pid_t> children = sink.children;
    children.insert(children.end(), outside.begin(), outside.end());
    int failed = 0;
    for (const pid_t child : children)
        failed += child > 0 && reaped(child) ? 0 : 1;
    ::close(ends[1]);
    const std::string out = drainUntil(ends[0], [] { return true; });
    int wrong = 0;
    for (const pid_t child : children)
        wrong += child > 0 && countOf(out, childText(child)) == 1 ? 0 : 1;
    std::fprintf(stderr, "sink-forks: %zu children, %d failed, %d without their one line\n", children.size(), failed,
                 wrong);
    return failed == 0 && wrong == 0 && children.size() == 2 * kForks ? 0 : 1;
}

// Returns from main while the threads go on: the sink, a local of main, is
// destroyed then, and exit() runs beside the forks.
int exitRace() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    orvex::log::Terminal sink(orvex::log::kDebug, "", false);
    orvex::log::setLogger(&sink);
    // Static: the thread goes on after this function has returned.
    static std::atomic<int> forks{0};
    std::thread([] {
        for (;;) {
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(0);
            if (child > 0)
                ::waitpid(child, nullptr, 0);
            forks.fetch_add(1);
        }
    }).detach();
    for (int i = 0; i < 2; ++i) {
        std::thread([] {
            // Texts that differ in more than numbers, so that each reaches the sink.
            char word[8] = {};
            for (unsigned n = 0;; ++n) {
                for (unsigned i = 0, v = n; i < 6; ++i, v /= 26)
                    word[i] = static_cast<char>('a' + v % 26);
                log_info("line %s", word);
            }
        }).detach();
    }
    while (forks.load() < 10)
        std::this_thread::yield();
    return 0;
}

// Everything the pipe holds now (its read end is non-blocking).
std::string readAll(int fd) {
    std::string out;
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

int dropWhenFull() {
    const int out = fullStandardOutput();
    ::fcntl(out, F_SETFL, O_NONBLOCK);
    orvex::log::Terminal sink(orvex::log::kDebug, "-t- ", false, orvex::log::Terminal::Full::drop);
    orvex::log::setLogger(&sink);
    for (int i = 0; i < 5; ++i)
        log_info("dropped %c", 'a' + i);
    int failures = 0;
    auto check = [&failures](bool ok, const std::string &what) {
        if (!ok) {
            std::fprintf(stderr, "drop: %s\n", what.c_str());
            ++failures;
        }
    };
    // Standard output's own description, shared with whoever started the
    // program, is left blocking.
    check((::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) == 0, "standard output was made non-blocking");
    const std::string filler = readAll(out);
    check(filler.find("dropped") == std::string::npos, "a line got into the full pipe: " + filler);
    orvex::log::catchUp();
    log_info("written");
    orvex::log::catchUp();
    const std::string said = readAll(out);
    check(said == "-t- [W]: " + orvex::log::Terminal::droppedText(5) + "\n-t- [I]: written\n",
          "after the pipe was read: \"" + said + "\"");
    orvex::log::setLogger(nullptr);
    return failures == 0 ? 0 : 1;
}

std::atomic<uint64_t> g_nowMs{100000};

uint64_t steppedClock() {
    return g_nowMs.load();
}

int childRepeats() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    orvex::log::setClockSource(steppedClock);
    LockedSink sink(ends[1]);
    orvex::log::setLogger(&sink);
    // Ten written, five held back.
    for (int i = 0; i < 15; ++i)
        log_warning("held line %d", i);
    const pid_t child = forkChild([] {
        g_nowMs += 2 * orvex::log::RepeatBound::kWindowMs; // the parent's second is over
        log_notice("child line");
        orvex::log::flushRepeats();
    });
    const bool ended = child > 0 && reaped(child);
    const std::string fromChild = readAll(ends[0]);
    orvex::log::flushRepeats();
    const std::string fromParent = readAll(ends[0]);
    orvex::log::setLogger(nullptr);
    const std::string summary = "held line 14 \u2026 repeated 5 times";
    std::fprintf(stderr, "child-repeats: child %s; its summaries %d, the parent's %d\n", ended ? "ended" : "failed",
                 countOf(fromChild, summary), countOf(fromParent, summary));
    return ended && countOf(fromChild, "child line") == 1 && countOf(fromChild, "repeated") == 0 &&
                   countOf(fromParent, summary) == 1
               ? 0
               : 1;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "terminal")
        return terminal();
    if (mode == "syslog")
        return syslogSink();
    if (mode == "stream-lock")
        return streamLock();
    if (mode == "sink-mutex")
        return sinkMutex();
    if (mode == "sink-forks")
        return sinkForks();
    if (mode == "exit")
        return exitRace();
    if (mode == "drop")
        return dropWhenFull();
    if (mode == "child-repeats")
        return childRepeats();
    std::fprintf(stderr,
                 "usage: log_fork_trial terminal|syslog|stream-lock|sink-mutex|sink-forks|exit|drop|child-repeats\n");
    return 2;
}
