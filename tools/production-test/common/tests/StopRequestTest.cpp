// A stop request (SIGINT, SIGTERM) ends the program through its exit steps
// with status 0 from any of its waits, whether the signal came before the
// wait began or while it waits; the exit steps' own waits run in full. A
// program that cannot make its stop descriptor ends at once and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Console.hpp"
#include "prodcommon/StopFlag.hpp"
#include "utilities/testing/Emulator.hpp"
#include "utilities/testing/ProcessState.hpp"

namespace {

constexpr uint32_t kExitPauseMs = 100;

void exitSteps() {
    const auto start = std::chrono::steady_clock::now();
    prod_sleepMs(kExitPauseMs);
    const bool full = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kExitPauseMs);
    std::fputs(full ? "\nexit application, its pause in full\n" : "\nexit application, its pause cut short\n", stderr);
}

// The fault itself, named, in place of a wait with no end.
void onAlarm(int) {
    const char text[] = "the wait went on after the stop request\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(3);
}

// Whether thread tid of this process sleeps in poll(2), where the
// program's waits block.
bool blockedInPoll(pid_t tid) {
    if (orvex::testing::procState(tid) != 'S')
        return false;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    in >> number;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
#ifdef SYS_ppoll_time64
    if (number == SYS_ppoll_time64) // 32-bit platforms with 64-bit time
        return true;
#endif
    return number == SYS_ppoll;
}

// Sends signo to the main thread (tid) once it waits in poll(2).
void signalOnceWaiting(pid_t tid, int signo) {
    std::thread([tid, signo] {
        if (!orvex::testing::waitForProc(
                tid, "a wait in poll(2)", [tid] { return blockedInPoll(tid); }, std::chrono::seconds(20))) {
            const char text[] = "the wait never began\n";
            (void)!write(STDERR_FILENO, text, sizeof text - 1);
            _exit(6);
        }
        ::syscall(SYS_tgkill, ::getpid(), tid, signo);
    }).detach();
}

// In the death test's child: standard input a pipe that never brings a key,
// the program's handlers and exit steps, then the wait, with the signal
// raised before it or sent while it waits.
void stopAndWait(int signo, bool duringTheWait, void (*wait)()) {
    int keys[2];
    if (pipe(keys) != 0 || dup2(keys[0], STDIN_FILENO) < 0)
        _exit(4);
    std::signal(SIGALRM, onAlarm);
    alarm(30);
    prod_installSignalHandlers();
    prod_setExitSteps(exitSteps);
    if (duringTheWait)
        signalOnceWaiting(static_cast<pid_t>(::syscall(SYS_gettid)), signo);
    else
        raise(signo);
    wait();
    std::fputs("the wait returned\n", stderr);
    _exit(5);
}

bool stopFdReadable() {
    pollfd pending{prod_stopFd(), POLLIN, 0};
    return ::poll(&pending, 1, 0) > 0;
}

// Whether SIGINT is pending for process pid (a tty's signal to its
// foreground group is pending for the whole process: ShdPnd).
bool sigintPending(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("ShdPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
    return false;
}

// Bytes waiting in the terminal's input queue (slave: a descriptor of it).
int queuedInput(int slave) {
    int queued = -1;
    return ::ioctl(slave, FIONREAD, &queued) == 0 ? queued : -1;
}

// The key read's child: the terminal (slave) as its controlling terminal and
// standard input in the program's key mode, the program's handlers and exit
// steps; it waits for its tracer and then reads a key.
[[noreturn]] void keyReader(int slave) {
    if (setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0)
        _exit(4);
    console_init_as_wait_on_key_pressed();
    prod_installSignalHandlers();
    prod_setExitSteps(exitSteps);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(4);
    raise(SIGSTOP);
    console_readKey();
    std::fputs("the key read returned\n", stderr);
    _exit(5);
}

// Resumes the traced child up to its next stop; the stop's status, -1 when it
// ended or the wait failed.
int nextStop(pid_t child, int signo = 0) {
    int status = 0;
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(static_cast<long>(signo))) != 0 ||
        waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return -1;
    return status;
}

// Forks the child that runs body(terminal) traced by this process, and
// waits for its first stop (its raise(SIGSTOP)); its pid.
pid_t forkTraced(void (*body)(int), int terminal) {
    const pid_t child = fork();
    if (child == 0)
        body(terminal);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0)
        _exit(6);
    return child;
}

// In the death test's child: a Ctrl-C typed while the key read is between
// its wait, which found a key, and the read of it. The terminal sends SIGINT
// and flushes its input (the key is gone), as it does for every Ctrl-C; the
// stop is taken by the handler before the read begins. The tracer holds the
// child at the end of its wait (the poll that saw the key) until both have
// happened, then lets it go with the signal.
void ctrlCBetweenWaitAndRead() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        _exit(6);
    const pid_t child = forkTraced(keyReader, slave);
    int status = 0;
    // Up to the key read's wait: a poll with no time limit.
    bool waiting = false;
    for (;;) {
        status = nextStop(child);
        if (status < 0) {
            std::fputs("the child ended before its key read\n", stderr);
            _exit(6);
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue;
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info), &info) <= 0)
            _exit(6);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            // A wait with no time limit: ppoll(2) with no time-out, or
            // poll(2) with -1.
            bool endless = info.entry.nr == SYS_ppoll && info.entry.args[2] == 0;
#ifdef SYS_ppoll_time64
            endless = endless || (info.entry.nr == SYS_ppoll_time64 && info.entry.args[2] == 0);
#endif
#ifdef SYS_poll
            endless = endless || (info.entry.nr == SYS_poll && static_cast<int>(info.entry.args[2]) == -1);
#endif
            waiting = endless;
            // The child is in its wait (or about to be) once it runs on: the key comes.
            if (waiting && ::write(master, "x", 1) != 1)
                _exit(6);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && waiting) {
            if (info.exit.rval != 1) {
                std::fprintf(stderr, "the key read's wait returned %lld\n", static_cast<long long>(info.exit.rval));
                _exit(6);
            }
            break;
        }
    }
    // The wait found the key. Ctrl-C now: the signal, and the key flushed.
    if (::write(master, "\x03", 1) != 1)
        _exit(6);
    if (!orvex::testing::waitForProc(
            child, "SIGINT pending and the key flushed",
            [&] { return sigintPending(child) && queuedInput(slave) == 0; }, std::chrono::seconds(20)))
        _exit(6);
    status = nextStop(child);
    if (status < 0 || WSTOPSIG(status) != SIGINT)
        _exit(6);
    // Let it go with the signal: its handler runs before the read.
    if (::ptrace(PTRACE_DETACH, child, nullptr, reinterpret_cast<void *>(static_cast<long>(SIGINT))) != 0)
        _exit(6);
    // It ends through its exit steps, or it sleeps in a read that nothing
    // will ever end (no key, and the stop already taken).
    // (/proc/<pid>/syscall names the call and its arguments only while the
    // process sleeps in it: "<number> <fd> ...".)
    std::string syscallLine;
    const auto blockedInRead = [&] {
        std::ifstream in("/proc/" + std::to_string(child) + "/syscall");
        std::getline(in, syscallLine);
        long number = -1;
        unsigned long fd = ~0ul;
        return std::sscanf(syscallLine.c_str(), "%ld %lx", &number, &fd) == 2 && number == SYS_read &&
               fd == STDIN_FILENO;
    };
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
        if (blockedInRead()) {
            std::fprintf(stderr, "the key read blocked in read(2) after the stop was taken (%s)\n",
                         syscallLine.c_str());
            kill(child, SIGKILL);
            _exit(8);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A key read that never returned, named, in place of a test that hangs.
void onKeyReadAlarm(int) {
    const char text[] = "a key read did not return\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(3);
}

// Standard input as a tool run with su or setpriv finds it: open, but not
// to be opened again by this user. As root: the file root's, mode 0620, and
// this process another user from here on. Otherwise its owner takes its own
// permission away. Whether the second open is refused.
bool notToBeOpenedAgain() {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0) {
        if (fchown(STDIN_FILENO, 0, 0) != 0 || fchmod(STDIN_FILENO, 0620) != 0 || setgroups(0, nullptr) != 0 ||
            setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return false;
        // The user change made the process undumpable: the leak check at
        // its exit could neither read /proc/self nor stop its threads.
        prctl(PR_SET_DUMPABLE, 1);
    } else if (fchmod(STDIN_FILENO, 0) != 0) {
        return false;
    }
    const int again = ::open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (again >= 0) {
        close(again);
        std::fputs("standard input could still be opened again\n", stderr);
        return false;
    }
    return errno == EACCES;
}

// In the death test's child: keys typed on a terminal that is standard
// input (and that this process, as the shell does, holds a description of)
// are read; a read with no key does not wait; the flags of both and the
// terminal's mode are as found; a hang-up ends the input; then a stop ends
// the next key read. setUp makes standard input what the reader finds.
void keyReadsOnATerminal(bool (*setUp)()) {
    int master = -1, shell = -1;
    if (openpty(&master, &shell, nullptr, nullptr, nullptr) != 0 || dup2(shell, STDIN_FILENO) < 0 || !setUp())
        _exit(6);
    std::signal(SIGALRM, onKeyReadAlarm);
    alarm(30);
    const int stdinFlags = fcntl(STDIN_FILENO, F_GETFL), shellFlags = fcntl(shell, F_GETFL);
    console_init_as_wait_on_key_pressed();
    termios mode{};
    if (tcgetattr(shell, &mode) != 0)
        _exit(6);
    prod_installSignalHandlers();
    prod_setExitSteps(exitSteps);
    if (::write(master, "ab", 2) != 2)
        _exit(6);
    const int first = console_readKey(), second = console_readKey();
    errno = 0;
    const int none = console_getch();
    const int noneErrno = errno;
    if (first != 'a' || second != 'b' || none != -1 || noneErrno != EAGAIN || console_kbhit()) {
        std::fprintf(stderr, "keys %d %d, then %d (errno %d)\n", first, second, none, noneErrno);
        _exit(9);
    }
    if (fcntl(STDIN_FILENO, F_GETFL) != stdinFlags || fcntl(shell, F_GETFL) != shellFlags) {
        std::fprintf(stderr, "flags %#x %#x, found %#x %#x\n", fcntl(STDIN_FILENO, F_GETFL), fcntl(shell, F_GETFL),
                     stdinFlags, shellFlags);
        _exit(10);
    }
    termios now{};
    if (tcgetattr(shell, &now) != 0 || now.c_lflag != mode.c_lflag || now.c_cc[VMIN] != mode.c_cc[VMIN] ||
        now.c_cc[VTIME] != mode.c_cc[VTIME]) {
        std::fprintf(stderr, "the terminal's mode changed: VMIN %d VTIME %d, found %d %d\n", now.c_cc[VMIN],
                     now.c_cc[VTIME], mode.c_cc[VMIN], mode.c_cc[VTIME]);
        _exit(11);
    }
    // The master's close hangs the terminal up: the end of input.
    close(master);
    if (const int key = console_readKey(); key != -1) {
        std::fprintf(stderr, "a key read after the hang-up gave %d\n", key);
        _exit(12);
    }
    raise(SIGINT);
    console_readKey();
    std::fputs("the key read returned\n", stderr);
    _exit(5);
}

// The traced key reader: two typed keys, then a read with none.
[[noreturn]] void tracedKeyReads(int terminal) {
    if (dup2(terminal, STDIN_FILENO) < 0)
        _exit(4);
    console_init_as_wait_on_key_pressed();
    prod_installSignalHandlers();
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(4);
    raise(SIGSTOP);
    const int first = console_readKey(), second = console_readKey();
    const int none = console_getch();
    _exit(first == 'a' && second == 'b' && none == -1 ? 0 : 9);
}

// In the death test's child: the terminal's description, shared with the
// key reader's descriptor 0 as a shell's is, looked at on every system call
// of the key reader; non-blocking at any of them is the fault, however
// briefly (a kill then would leave it so).
void terminalFlagsAtEverySystemCall() {
    int master = -1, shell = -1;
    if (openpty(&master, &shell, nullptr, nullptr, nullptr) != 0 || ::write(master, "ab", 2) != 2)
        _exit(6);
    const int found = fcntl(shell, F_GETFL);
    const pid_t child = forkTraced(tracedKeyReads, shell);
    int status = 0;
    int calls = 0;
    for (int signo = 0;; ++calls) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(static_cast<long>(signo))) != 0 ||
            waitpid(child, &status, 0) != child)
            _exit(6);
        if (!WIFSTOPPED(status))
            break;
        signo = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        if (const int now = fcntl(shell, F_GETFL); now != found) {
            std::fprintf(stderr, "the terminal's flags were %#x, found %#x, at system call stop %d\n", now, found,
                         calls);
            _exit(8);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the key reader ended with %#x\n", status);
        _exit(9);
    }
    std::fprintf(stderr, "the terminal's flags as found at all %d stops\n", calls);
    _exit(0);
}

// In the death test's child: standard input set up by setUp, then the keys
// read until the end of input, printed with the flags of descriptor 0.
void keysFrom(bool (*setUp)()) {
    if (!setUp())
        _exit(6);
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    std::string keys;
    for (int key; (key = console_readKey()) >= 0;)
        keys += static_cast<char>(key);
    std::fprintf(stderr, "keys [%s], flags %s\n", keys.c_str(),
                 fcntl(STDIN_FILENO, F_GETFL) == flags ? "as found" : "changed");
    _exit(0);
}

} // namespace

// The key reads take typed keys from a terminal without waiting when there
// is none, leave its file status flags and its mode as they found them, and
// still end on a stop; also as a user that may read the terminal it was
// given but not open it again.
TEST(StopRequest, KeyReadsOnATerminalLeaveItsFlagsAndEndOnAStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *name;
        bool (*setUp)();
    } readers[] = {
        {"its owner", [] { return true; }},
        {"another user, refused a second open", notToBeOpenedAgain},
    };
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_EXIT(keyReadsOnATerminal(reader.setUp), testing::ExitedWithCode(0),
                    "exit application, its pause in full");
    }
}

// Standard input other than a terminal: a file is read from where it
// stands (the shell may have read part of it), a pipe to its end, and a
// closed one gives the end of input at once.
TEST(StopRequest, KeyReadsFromAFileAPipeOrNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *name;
        bool (*setUp)();
        const char *expected;
    } inputs[] = {
        {"file past its first byte",
         [] {
             FILE *file = std::tmpfile();
             return file && std::fputs("xab", file) >= 0 && std::fflush(file) == 0 &&
                    dup2(fileno(file), STDIN_FILENO) == STDIN_FILENO && lseek(STDIN_FILENO, 1, SEEK_SET) == 1;
         },
         "keys \\[ab\\], flags as found"},
        {"pipe",
         [] {
             int ends[2];
             return pipe(ends) == 0 && ::write(ends[1], "ab", 2) == 2 && close(ends[1]) == 0 &&
                    dup2(ends[0], STDIN_FILENO) == STDIN_FILENO;
         },
         "keys \\[ab\\], flags as found"},
        {"pipe another user may not open again",
         [] {
             int ends[2];
             return pipe(ends) == 0 && ::write(ends[1], "ab", 2) == 2 && close(ends[1]) == 0 &&
                    dup2(ends[0], STDIN_FILENO) == STDIN_FILENO && notToBeOpenedAgain();
         },
         "keys \\[ab\\], flags as found"},
        {"closed", [] { return close(STDIN_FILENO) == 0; }, "keys \\[\\], flags as found"},
    };
    for (const auto &input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_EXIT(keysFrom(input.setUp), testing::ExitedWithCode(0), input.expected);
    }
}

// The flags are not changed even for the length of one read: a Ctrl-\,
// Ctrl-Z or kill in that window would leave the shell a non-blocking
// terminal, and another thread's write to it could fail meanwhile.
TEST(StopRequest, KeyReadsNeverMakeTheTerminalNonBlocking) {
    ORVEX_SKIP_UNDER_EMULATOR(
        "ptrace(2) is not implemented (ENOSYS), so the key reader's system calls cannot be stepped");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(terminalFlagsAtEverySystemCall(), testing::ExitedWithCode(0), "as found at all");
}

// A Ctrl-C flushes the terminal's input: a key the key read's wait had seen
// is gone when the read comes. The read must not block then, or the stop,
// taken by the handler just before it, is lost for good.
TEST(StopRequest, CtrlCBetweenTheKeyReadsWaitAndItsReadEndsTheProgram) {
    // The key reader is held between its wait and its read by ptrace(2).
    ORVEX_SKIP_UNDER_EMULATOR(
        "ptrace(2) is not implemented (ENOSYS), so the key reader cannot be held between its wait and its read");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ctrlCBetweenWaitAndRead(), testing::ExitedWithCode(0), "exit application, its pause in full");
}

// Each child runs in a process of its own (the threadsafe style executes
// the program again): a forked child would share this process's stop pipe,
// and its handler's wake would end every later wait of this process.
TEST(StopRequest, EndsTheProgramFromAWaitItCameBeforeOrDuring) {
    // A signal during the wait is sent once /proc shows the thread in
    // poll(2); under qemu-user that file shows the emulator's own system
    // call, in this machine's numbering.
    ORVEX_SKIP_UNDER_EMULATOR("/proc/self/task/<tid>/syscall shows the host's system call, not the program's");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    prod_setStopRequested(false); // this process's own stop pipe, empty
    ASSERT_GE(prod_stopFd(), 0);
    const struct {
        const char *name;
        void (*wait)();
    } waits[] = {
        {"key read", [] { console_readKey(); }},
        {"sleep", [] { prod_sleepMs(60000); }},
    };
    for (const auto &wait : waits) {
        for (const bool during : {false, true}) {
            for (int signo : {SIGINT, SIGTERM}) {
                SCOPED_TRACE(std::string(wait.name) + (during ? ", signal during the wait " : ", signal before it ") +
                             std::to_string(signo));
                EXPECT_EXIT(stopAndWait(signo, during, wait.wait), testing::ExitedWithCode(0),
                            "exit application, its pause in full");
            }
        }
    }
    EXPECT_FALSE(prod_stopRequested());
    EXPECT_FALSE(stopFdReadable()) << "a child's stop request reached this process's waits";
}

// At the descriptor limit the program says so and ends before it installs
// a handler whose stop its waits could miss.
TEST(StopRequest, NoStopPipeEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto atTheLimit = [] {
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(4);
        while (dup(STDERR_FILENO) >= 0) {
        }
        prod_installSignalHandlers();
        std::fputs("the program went on without a stop pipe\n", stderr);
        _exit(5);
    };
    EXPECT_EXIT(atTheLimit(), testing::ExitedWithCode(EXIT_FAILURE), "can't make the stop pipe: Too many open files");
}
