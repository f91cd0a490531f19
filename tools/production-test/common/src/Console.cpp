#include "prodcommon/Console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "prodcommon/StopFlag.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/UniqueFd.hpp"

namespace {

termios g_origTermios{};
termios g_info{};
bool g_origSaved = false;

void resetAtExit() {
    console_reset_terminal_mode();
}

// Where the key reads read from without waiting. The non-blocking mode is
// a file status flag of the open file description, which a terminal on
// descriptor 0 shares with stdout, stderr and the shell that started the
// program: set there, even for one read, it would meet the rotary thread's
// writes (EAGAIN on a slow console) and outlive a Ctrl-\, Ctrl-Z, hang-up
// or kill that came in between, leaving the shell a non-blocking terminal.
// So the keys come through a description of their own, opened with
// O_NONBLOCK once for the file standard input names; descriptors 0 to 2
// keep their flags. A user that may not open the file again (a tool run with
// su or setpriv on a terminal it inherited, owned by root, mode 0620) reads
// descriptor 0 itself, its flags still untouched: see readShared.
class KeyInput {
public:
    // Opens standard input for the key reads, once for each file it names:
    // again only when descriptor 0 has been pointed at another file (or
    // closed) since.
    void follow() {
        struct stat info {};
        if (::fstat(STDIN_FILENO, &info) != 0) {
            reset(errno); // closed: no key will ever come
            m_followed.reset();
            return;
        }
        const std::pair<dev_t, ino_t> file{info.st_dev, info.st_ino};
        if (m_followed == file)
            return;
        m_followed = file;
        reset(EBADF);
        if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
            // Its reads never wait, and a description of its own would start
            // at offset 0, not where standard input stands.
            m_fd = STDIN_FILENO;
            return;
        }
        if (S_ISSOCK(info.st_mode)) {
            // A socket cannot be opened again; its reads wait or not per call.
            m_fd = STDIN_FILENO;
            m_read = read_e::socket;
            return;
        }
        // A terminal, a pipe or a FIFO: opened again through the process's
        // own descriptor, a terminal also by its name where /proc is absent.
        // O_NOCTTY: a program without a controlling terminal does not take
        // this one as its own.
        constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        m_own.reset(::open("/proc/self/fd/0", kFlags));
        char name[256];
        if (!m_own.valid() && ::isatty(STDIN_FILENO) && ::ttyname_r(STDIN_FILENO, name, sizeof name) == 0)
            m_own.reset(::open(name, kFlags));
        if (!m_own.valid()) {
            m_fd = STDIN_FILENO;
            m_read = read_e::shared;
            return;
        }
        m_fd = m_own.get();
    }

    // The descriptor the key reads wait on; negative when there is none.
    int fd() const { return m_fd; }

    // One byte without waiting: -1 with EAGAIN when none is there. A byte
    // that a readiness poll saw can be gone when the read comes: a Ctrl-C
    // makes the terminal send SIGINT and flush its input, and under load the
    // poll can even report input the flush is just taking away. The handler
    // has then taken the stop before the read, and a read that waited would
    // wait for a key with the stop already spent.
    ssize_t readByte(unsigned char &byte) const {
        if (m_fd < 0) {
            errno = m_error;
            return -1;
        }
        switch (m_read) {
        case read_e::socket:
            return ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
        case read_e::shared:
            return readShared(byte);
        case read_e::plain:
            break;
        }
        return ::read(m_fd, &byte, 1);
    }

private:
    // How a byte is taken from m_fd without waiting.
    enum class read_e {
        plain,  // a description of its own (non-blocking), or a file
        socket, // descriptor 0, a socket: the read says it per call
        shared, // descriptor 0 itself, a terminal, pipe or FIFO
    };

    void reset(int error) {
        m_own.reset();
        m_fd = -1;
        m_error = error;
        m_read = read_e::plain;
    }

    // A byte from descriptor 0, whose description the shell shares; its
    // flags are left as they are. A terminal in non-canonical mode (the key
    // modes) has a read timer: set to return at once (VMIN 0, VTIME 0) for
    // this one read and put back after it, its read takes a byte that is
    // there and never waits for one. Without a timer (a pipe, a FIFO, a
    // terminal in canonical mode, one that hung up) the read comes only once
    // a poll finds input; only another reader of the pipe, or a Ctrl-C's
    // flush of the terminal between the two calls, can take it away then.
    static ssize_t readShared(unsigned char &byte) {
        termios mode{};
        if (::tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ICANON) == 0)
            return readTimed(mode, byte);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 0);
        if (ready == 0)
            errno = EAGAIN;
        if (ready <= 0)
            return -1;
        return ::read(STDIN_FILENO, &byte, 1);
    }

    // The read of a non-canonical terminal in the mode found (mode). A kill
    // between the two changes of the timer leaves it returning at once, as
    // the key modes themselves outlive a kill: a shell sets its own mode
    // again. A read that returns at once gives 0 for no byte. That is no end of input: a
    // terminal that hung up refuses tcgetattr, so the next read finds its
    // end without the timer.
    static ssize_t readTimed(const termios &mode, unsigned char &byte) {
        termios now = mode;
        now.c_cc[VMIN] = 0;
        now.c_cc[VTIME] = 0;
        const bool set = mode.c_cc[VMIN] != 0 || mode.c_cc[VTIME] != 0;
        if (set && ::tcsetattr(STDIN_FILENO, TCSANOW, &now) != 0)
            return -1;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        const int error = errno;
        if (set)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        errno = error;
        if (got != 0)
            return got;
        errno = EAGAIN;
        return -1;
    }

    // The file (device, inode) descriptor 0 named when it was last opened.
    std::optional<std::pair<dev_t, ino_t>> m_followed;
    orvex::UniqueFd m_own;
    int m_fd = -1;
    int m_error = EBADF;
    read_e m_read = read_e::plain;
};

const KeyInput &keyInput() {
    static KeyInput input;
    input.follow();
    return input;
}

} // namespace

void console_clear() {
    std::fputs("\033[1;1H\033[2J", stdout);
    // A stop ends the run of "clear"; the screen is still drawn to its end
    // and the program ends in its next wait.
    orvex::CommandOptions options;
    options.stopFd = prod_stopFd();
    const orvex::CommandResult result = orvex::commandRunner().run({"clear"}, options);
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    std::fflush(stdout);
}

void console_init_as_wait_on_key_pressed() {
    if (tcgetattr(STDIN_FILENO, &g_info) == 0) {
        g_info.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        g_info.c_cc[VTIME] = 0;
        g_info.c_cc[VMIN] = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_info);
    }
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

void console_set_conio_terminal_mode_keypressed() {
    if (tcgetattr(STDIN_FILENO, &g_origTermios) != 0)
        return;
    if (!g_origSaved)
        std::atexit(resetAtExit);
    g_origSaved = true;
    termios raw = g_origTermios;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void console_reset_terminal_mode() {
    if (g_origSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_origTermios);
}

bool console_kbhit() {
    pollfd fd{keyInput().fd(), POLLIN, 0};
    if (fd.fd < 0)
        return false;
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP)) != 0;
}

int console_getch() {
    unsigned char byte = 0;
    const ssize_t got = keyInput().readByte(byte);
    if (got == 1)
        return byte;
    return got == 0 ? 0 : -1;
}

int console_readKey() {
    std::fflush(stdout);
    for (;;) {
        // The read starts only once a key is there: a stop that came before
        // this point ends the wait as well as one that comes during it. A
        // key that is gone again by the read (a Ctrl-C flushed it) sends the
        // loop back to the wait, which sees the stop.
        const KeyInput &input = keyInput();
        if (input.fd() < 0 || !prod_waitReadable(input.fd(), -1))
            return -1;
        unsigned char byte = 0;
        const ssize_t got = input.readByte(byte);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}

bool console_waitForQ() {
    for (;;) {
        const int key = console_readKey();
        if (key < 0)
            return false;
        if (key == 'q' || key == 'Q')
            return true;
    }
}

int console_readLine(char *buffer, unsigned maxLength) {
    unsigned length = 0;
    bool tooLong = false;
    buffer[0] = '\0';
    for (;;) {
        const int key = console_readKey();
        if (key < 0)
            return -1;
        if (key == '\n' || key == '\r')
            break;
        if (length < maxLength)
            buffer[length++] = static_cast<char>(key);
        else
            tooLong = true;
    }
    buffer[length] = '\0';
    return tooLong ? 0 : 1;
}
