// vorn-f-app and vorn-u-app: the device application, built once per model
// (ORVEX_APP_MODEL names the model's description, app_modelF or app_modelU).
#include "app/app_run.hpp"
#include "audio/aumain.hpp"

#include <config/Config.hpp>
#include <log/Log.hpp>
#include <log/Logger.hpp>
#include <log/RepeatBound.hpp>
#include <utilities/StandardDescriptors.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

namespace {

// The folder of the program's own executable: the configuration and the
// DSP images lie there.
std::string programFolder() {
    static const std::string folder = [] {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    }();
    return folder;
}

} // namespace

int main(int, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    const std::string folder = programFolder();
    auto config = std::make_unique<Config>();
    try {
        config_read(*config, folder);
    } catch (const std::exception &e) {
        // Without the file every value keeps its default.
        std::fprintf(stderr, "%s: %s/%s, going on with the defaults\n", e.what(), folder.c_str(), kConfigFileName);
    }

    static char stdoutBuffer[8192];
    std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    orvex::log::installLogger(std::make_unique<orvex::log::Terminal>(config->debugLogLevel, "-vorn- ", false));
    // Opened, not installed: log lines go to the terminal.
    orvex::log::Syslog syslog(config->debugLogLevel, "-vorn- ", false, "vorn");
    log_info("init logger");

    AUMAIN_setProgramDir(folder);
    app_setConfig(*config);
    const int result = app_run(argv, ORVEX_APP_MODEL);
    // The counts of lines held back in the last second (the exit handler's
    // time-outs among them) are written before the log goes.
    orvex::log::flushRepeats();
    orvex::log::setLogger(nullptr);
    return result;
}
