#include "prodcommon/StopFlag.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t g_stop = 0;
bool g_exiting = false;
void (*g_exitSteps)() = nullptr;

void onSignal(int signo) {
    if (signo == SIGINT || signo == SIGTERM)
        g_stop = 1;
}

bool install(int signo) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked key read returns EINTR
    return sigaction(signo, &action, nullptr) == 0;
}

} // namespace

void prod_installSignalHandlers() {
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

void prod_setStopRequested(bool requested) {
    g_stop = requested ? 1 : 0;
}
