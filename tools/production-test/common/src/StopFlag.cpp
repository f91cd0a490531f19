#include "prodcommon/StopFlag.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "utilities/WakePipe.hpp"

namespace {

volatile sig_atomic_t g_stop = 0;
// Readable from the first stop request on: the program's waits poll it, so
// a request that came before a wait began still ends it. Made before the
// handler that writes to it is installed.
std::optional<orvex::WakePipe> g_stopPipe;
bool g_exiting = false;
void (*g_exitSteps)() = nullptr;

void onSignal(int signo) {
    if (signo == SIGINT || signo == SIGTERM) {
        g_stop = 1;
        if (g_stopPipe)
            g_stopPipe->wake();
    }
}

// Why the stop pipe could not be made (pipe2's errno).
int g_stopPipeError = 0;

// Makes the stop pipe on the first call; whether it is there.
bool makeStopPipe() {
    if (!g_stopPipe) {
        errno = 0;
        g_stopPipe.emplace();
        g_stopPipeError = errno;
    }
    return g_stopPipe->valid();
}

bool install(int signo) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: an interrupted call returns at once
    return sigaction(signo, &action, nullptr) == 0;
}

} // namespace

void prod_installSignalHandlers() {
    // Without the pipe a stop that comes just before a wait begins would be
    // lost, and the program could not be stopped from a key read: it ends
    // before it takes anything.
    if (!makeStopPipe()) {
        std::fprintf(stderr, "\ncan't make the stop pipe: %s\n", std::strerror(g_stopPipeError));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
    if (!install(SIGINT))
        std::fputs("\ncan't catch SIGINT\n", stderr);
    if (!install(SIGTERM))
        std::fputs("\ncan't catch SIGTERM\n", stderr);
}

bool prod_stopRequested() {
    return g_stop != 0;
}

void prod_setExitSteps(void (*steps)()) {
    g_exitSteps = steps;
}

void prod_exit(int status) {
    if (!g_exiting) {
        g_exiting = true;
        if (g_exitSteps)
            g_exitSteps();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void prod_exitIfStopRequested() {
    if (g_stop && !g_exiting)
        prod_exit(0);
}

bool prod_exiting() {
    return g_exiting;
}

int prod_stopFd() {
    return g_exiting || !g_stopPipe ? -1 : g_stopPipe->fd();
}

bool prod_waitReadable(int fd, long long timeoutMs) {
    prod_exitIfStopRequested();
    const orvex::wait_e result = orvex::waitReadable(fd, prod_stopFd(), timeoutMs);
    if (result == orvex::wait_e::woken)
        prod_exitIfStopRequested();
    return result == orvex::wait_e::ready;
}

void prod_setStopRequested(bool requested) {
    makeStopPipe();
    g_stop = requested ? 1 : 0;
    if (requested)
        g_stopPipe->wake();
    else
        g_stopPipe->clear();
}
