// filebrowser-setup: serves the device's public data folder through the web
// file browser shipped beside it as "filebrowser.bin". Its database is
// rebuilt at every start from the exported configuration and users under
// /mnt/settings/filebrowser, the fixed root, branding and rules are applied,
// the browser runs as a child, and on SIGINT or SIGTERM it is stopped and
// configuration and users are exported again. Arguments are ignored.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

#include "BrowserPaths.hpp"
#include "Setup.hpp"
#include "config/Config.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/StandardDescriptors.hpp"

namespace {

std::atomic<bool> s_keepRunning{true};

void onStop(int) {
    s_keepRunning.store(false);
}

} // namespace

int main() {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    // Accounts and password data pass through files of this process and its
    // children: nobody else may read them.
    ::umask(077);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    fbsetup::BrowserPaths paths;
    try {
        paths = fbsetup::BrowserPaths::make(config_executableFolder());
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    fbsetup::Setup setup(orvex::commandRunner(), std::move(paths));
    return setup.run(s_keepRunning);
}
