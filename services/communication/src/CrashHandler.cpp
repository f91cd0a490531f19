/*
 * Turns a segmentation fault into one line of output and an exit with status 1.
 */
#include "CrashHandler.hpp"

#include <csignal>
#include <unistd.h>

#include "utilities/SignalSafe.hpp"

namespace comm {

namespace {

[[noreturn]] void onSegfault(int) {
    orvex::writeLineWithPid(STDOUT_FILENO, kCrashText);
    ::_exit(1);
}

} // namespace

void installCrashHandler() {
    struct sigaction segv {};
    segv.sa_handler = onSegfault;
    sigemptyset(&segv.sa_mask);
    // Restores the default action before the handler runs.
    segv.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &segv, nullptr);
}

} // namespace comm
