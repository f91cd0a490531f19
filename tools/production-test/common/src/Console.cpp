#include "prodcommon/Console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "prodcommon/StopFlag.hpp"
#include "utilities/CommandRunner.hpp"

namespace {

termios g_origTermios{};
termios g_info{};
bool g_origSaved = false;

void resetAtExit() {
    console_reset_terminal_mode();
}

// Reads one byte from fd without waiting for it: -1 with EAGAIN when none is
// there. A byte that a readiness poll saw can be gone when the read comes:
// a Ctrl-C makes the terminal send SIGINT and flush its input, and under
// load the poll can even report input the flush is just taking away. The
// handler has then taken the stop before the read, and a blocking read
// would wait for a key with the stop already spent. The descriptor's own
// mode is back as it was when this returns (the program is single-threaded,
// so no write of its own meets the non-blocking mode).
ssize_t readByteNoWait(int fd, unsigned char &byte) {
    const int flags = fcntl(fd, F_GETFL);
    const bool toggle = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (toggle && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    const ssize_t got = read(fd, &byte, 1);
    if (toggle) {
        const int saved = errno;
        fcntl(fd, F_SETFL, flags);
        errno = saved;
    }
    return got;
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
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP)) != 0;
}

int console_getch() {
    unsigned char byte = 0;
    const ssize_t got = readByteNoWait(STDIN_FILENO, byte);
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
        if (!prod_waitReadable(STDIN_FILENO, -1))
            return -1;
        unsigned char byte = 0;
        const ssize_t got = readByteNoWait(STDIN_FILENO, byte);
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
