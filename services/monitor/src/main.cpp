// orvex-monitor: the first program of the device. It starts the services of
// the apps file, starts them again when they end, checks the update server
// once a minute and installs an announced update when the user confirms it.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Monitor.hpp"
#include "config/Config.hpp"
#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/StandardDescriptors.hpp"

namespace {

std::atomic<bool> s_stop{false};
std::atomic<bool> s_childEnded{false};

void onStop(int) {
    s_stop.store(true);
}

void onChild(int) {
    s_childEnded.store(true);
}

void installHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStop;
    for (int sig : {SIGINT, SIGTERM, SIGQUIT})
        sigaction(sig, &action, nullptr);
    action.sa_handler = onChild;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
}

constexpr const char *kUpdateKey = "/etc/orvex-monitor/update-key.pem";

} // namespace

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    // Only the main thread receives the stop and child signals: they are
    // blocked before any other thread exists.
    sigset_t signals;
    monitor::monitor_signalSet(signals);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A peer that resets a TLS connection must not end the process (the
    // children get the default action back).
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 8192);
    lib_setAssertStyle(lib_assertStyle_e::monitor);

    Config config;
    config_fromText(config, "");
    bool configRead = true;
    try {
        config_read(config, config_executableFolder());
    } catch (const std::invalid_argument &) {
        configRead = false;
    }
    // The monitor keeps supervising whatever reads its output: a line that
    // standard output cannot take at once is dropped and counted, and the
    // count said once it takes lines again.
    orvex::log::installLogger(std::make_unique<orvex::log::Terminal>(config.debugLogLevel, "-monitor- ", true,
                                                                     orvex::log::Terminal::Full::drop));
    if (!configRead)
        log_warning("%s not found beside the program, defaults used", kConfigFileName);

    monitor::MonitorSettings settings;
    settings.appsFile = argc > 1 ? orvex::devicePath(argv[1]) : config.appsFile.str();
    settings.pidFile = config.monitorPidFile.str();
    settings.baseUrl = config.updateUrls ? config.updateUrls->first : kConfigDefaultUpdateUrl;
    const std::string key = orvex::devicePath(kUpdateKey);
    if (std::filesystem::exists(key))
        settings.keyPath = key;

    int status;
    {
        monitor::Monitor monitor(settings, s_stop);
        status = monitor.startUp(argv[0]);
        if (status == 0) {
            installHandlers();
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
            status = monitor.mainLoop();
        }
    }
    orvex::log::installLogger(nullptr);
    return status;
}
