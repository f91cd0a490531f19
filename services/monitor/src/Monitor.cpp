/*
 * Runs the life of the monitor, from taking the pid file lock to the stop routine. startUp() reads
 * the apps file, fills the supervisor's list and starts the update check; mainLoop() then makes
 * about one pass a second, in which it supervises the programs and looks for an update. A manual
 * request goes before an update found by the check. Either one ends the loop through
 * installAndEnd(), since the programs are terminated for the installation. The exits of startUp()
 * and mainLoop() other than success of start-up go through stop(), which undoes only what was set
 * up.
 */
#include "Monitor.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Monitor.hpp"
#include "utilities/Utils.hpp"
#include "json/JsonReader.hpp"

namespace monitor {

namespace {

constexpr const char *kAutoDownloads = "/mnt/data/updates/auto";
constexpr const char *kManualDownloads = "/mnt/data/updates/manual";

void sleepMs(uint32_t ms) {
    usleep(useconds_t(ms) * 1000);
}

} // namespace

// stopFlag is kept by reference here and in m_downloads, so it must outlive the monitor.
// m_processes is declared before m_supervisor, which uses it, and is therefore built earlier and
// destroyed later.
Monitor::Monitor(MonitorSettings settings, std::atomic<bool> &stopFlag)
    : m_settings(std::move(settings)), m_stopFlag(stopFlag), m_supervisor(m_processes, sleepMs), m_downloads(stopFlag) {
}

// Covers a monitor that is destroyed without its main loop having ended; after an earlier stop()
// this call returns at once.
Monitor::~Monitor() {
    stop();
}

// The lock, not the existence of the file, tells whether another monitor runs, so a file left by a
// crash does not block a start. It lasts as long as m_pidFd stays open, and O_CLOEXEC keeps that
// descriptor out of the programs executed later.
bool Monitor::lockPidFile() {
    m_pidFd = ::open(m_settings.pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_pidFd < 0) {
        utils_errnoToFlag();
        return false;
    }
    if (::flock(m_pidFd, LOCK_EX | LOCK_NB) != 0) {
        // Another monitor runs: its pid file stays as it is.
        utils_errnoToFlag();
        ::close(m_pidFd);
        m_pidFd = -1;
        return false;
    }
    // The file is emptied only now, under the lock; O_TRUNC in open() would have wiped the pid of
    // a running monitor. A failed write is noted but not fatal, since the lock is already held.
    const std::string pid = std::to_string(getpid());
    if (::ftruncate(m_pidFd, 0) != 0 || ::write(m_pidFd, pid.data(), pid.size()) != ssize_t(pid.size()))
        utils_errnoToFlag();
    ::fsync(m_pidFd);
    return true;
}

int Monitor::startUp(const char *program) {
    log_debug("Starting %s (%s)\n  version: %s \n  build  : %s - %s\n  pid    : %d", "orvex-monitor", program, kVersion,
              __DATE__, __TIME__, int(getpid()));
    Path(m_settings.pidFile, Path::type_e::file).createDirectories();
    if (!lockPidFile()) {
        stop();
        return 1;
    }
    // libcurl's global set-up comes before the easy handle is created in m_downloads.start(). The
    // flag makes stop() call the matching clean-up, also when that start fails.
    curl_global_init(CURL_GLOBAL_ALL);
    m_curlInitialised = true;
    // Without an update key only certificate-checked HTTPS is trusted.
    m_downloads.setProtocols(m_settings.keyPath.empty() ? "https" : "http,https");
    if (!m_downloads.start()) {
        stop();
        return 1;
    }

    std::string text;
    if (Path(m_settings.appsFile, Path::type_e::file).read(text) != eErr_flag_ok) {
        log_error("apps file unreadable: %s", m_settings.appsFile.c_str());
        stop();
        return 1;
    }
    if (!configure(text)) {
        stop();
        return 1;
    }

    // Builds one command for all programs, such as killall a b for two apps a and b. It needs the
    // list filled by configure(), and runs before the main loop starts the programs, so that no
    // old instance stays beside a new one. The status is only logged, as killall also reports
    // failure when nothing matched.
    std::vector<std::string> killall{"killall"};
    for (const App &app : m_supervisor.apps())
        killall.push_back(app.fileName());
    const orvex::CommandResult killed = orvex::commandRunner().run(killall);
    log_debug("terminating old apps... (%d)", killed.status);

    m_check =
        std::make_unique<UpdateCheck>(m_downloads, monitor_getDir(true),
                                      Path(orvex::devicePath(kAutoDownloads), Path::type_e::dir), m_settings.keyPath);
    m_check->start();
    return 0;
}

// Release, environment and apps; false when the configuration is faulty.
bool Monitor::configure(const std::string &text) {
    JsonReader reader(text);
    // Searches from index 0, and an index still 0 afterwards is taken as "release" not found; the
    // version is then parsed from an empty string.
    reader.m_currentIdx = 0;
    reader.find("release");
    const Version release = version_parse(reader.m_currentIdx != 0 ? reader.getString() : std::string());
    log_info("apps version: %s", release.text);
    if (monitor_getDir(true).writeKey("release", release.text) != eErr_flag_ok)
        return false;

    // Collects faults instead of returning at the first one, so the remaining entries are still
    // worked through and logged. It is checked once after the environment and, for the apps, at
    // the end.
    bool faulty = false;
    std::vector<std::pair<std::string, std::string>> environment;
    for (const int32_t element : reader.arrayElements("orvexenv")) {
        reader.m_currentIdx = element;
        int longest = 0;
        for (auto &[name, value] : reader.getMembers()) {
            if (name.empty()) {
                faulty = true;
                continue;
            }
            // Width of the longest name, used to align the log lines: with names of 4 and 9
            // characters both are padded to 9.
            longest = std::max(longest, int(name.size()));
            environment.emplace_back(std::move(name), std::move(value));
        }
        log_info("setting %d environment variables", int(environment.size()));
        for (const auto &[name, value] : environment) {
            log_debug("    %-*s => %s", longest, name.c_str(), value.c_str());
            // The last argument 1 lets a value from the apps file replace one the monitor
            // inherited.
            if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
                utils_errnoToFlag();
                faulty = true;
            }
        }
    }
    if (faulty) {
        log_error("faulty environment in %s", m_settings.appsFile.c_str());
        return false;
    }

    for (const int32_t element : reader.arrayElements("orvexapps")) {
        const std::string fileName = reader.memberString(element, "filename");
        const std::string directory = reader.memberString(element, "directory");
        const std::string arguments = reader.memberString(element, "arguments");
        const std::string version = reader.memberString(element, "version");
        // The directory must be absolute, because it is mapped below the device's root folder by
        // devicePath(). One invalid entry makes configure() return false in the end, so start-up
        // fails even if the other apps are valid.
        if (fileName.empty() || directory.empty() || directory.front() != '/') {
            log_error("invalid app entry: \"%s\" in \"%s\"", fileName.c_str(), directory.c_str());
            faulty = true;
            continue;
        }
        App app;
        app.path = Path::fromDir({orvex::devicePath(directory), fileName}, Path::type_e::file);
        app.arguments = update_splitWords(arguments);
        app.version = version_parse(version);

        struct stat st {};
        if (::stat(app.path.c_str(), &st) != 0) {
            // Supervised like the others: its start fails and is retried
            // by the restart rule, and every other program still runs.
            utils_errnoToFlag();
            log_error("App %s not found: %s", fileName.c_str(), app.path.c_str());
        } else if ((st.st_mode & S_IXUSR) == 0) {
            log_warning("App %s is not executable, changing permissions...", fileName.c_str());
            // Limited to this block, so a remounted root file system returns to read-only before
            // the next app is handled, and also when chmod() fails and the function returns.
            RootfsWritable writable(app.path.parent(), orvex::commandRunner(), sleepMs);
            if (::chmod(app.path.c_str(), 0700) != 0) {
                utils_errnoToFlag();
                return false;
            }
        }
        m_supervisor.apps().push_back(std::move(app));
    }
    log_info("configured %u apps", unsigned(m_supervisor.apps().size()));
    return !faulty;
}

// The wait is cut into 10 steps of 100 ms, so a stop request is noticed after about 100 ms instead
// of a full second. Work done in a pass adds to its length.
int Monitor::mainLoop() {
    for (;;) {
        // One pass a second; a stop request ends the wait early.
        for (int i = 0; i < 10 && !m_stopFlag.load(); ++i)
            sleepMs(100);
        if (m_stopFlag.load()) {
            stop();
            return 0;
        }
        // Lines dropped while standard output was full are counted: said
        // here once it takes lines again, also when no other line comes.
        orvex::log::catchUp();
        // Ended programs are collected before the start step, so that it works with the state of
        // this pass.
        m_supervisor.reap();
        m_supervisor.startStopped();
        switch (updateStep()) {
        case step_e::supervise:
            break;
        case step_e::stop:
            stop();
            return 0;
        // installAndEnd() has already called stop(), so nothing is left to do here.
        case step_e::done:
            return 0;
        }
    }
}

// Reads the manual key first; a request there is handled even when the check has an update ready.
// The automatic update waits as long as the key "auto/update" exists, and is looked at again in
// the next pass.
Monitor::step_e Monitor::updateStep() {
    const Dir &exchange = monitor_getDir(true);
    std::string request;
    exchange.readKey("manual/update", request);
    if (!request.empty())
        return manualUpdate(request);
    if (!m_check || !m_check->ready() || exchange.keyPath("auto/update").exists())
        return step_e::supervise;
    if (m_stopFlag.load())
        return step_e::stop;
    // The update is copied out before the check is stopped, and the installation then works on
    // this copy alone, as stop() destroys m_check.
    Update update = m_check->copy();
    m_check->stop();
    installAndEnd(update);
    return step_e::done;
}

Monitor::step_e Monitor::manualUpdate(const std::string &request) {
    const Dir &exchange = monitor_getDir(true);
    Path key = exchange.keyPath("manual/update");
    // The request is tested before it becomes part of an address. A refused one is removed, or
    // every later pass would read and refuse it again.
    if (!monitor_validManualRequest(request)) {
        log_error("manual update request refused: \"%s\"", request.c_str());
        key.remove();
        return step_e::supervise;
    }
    std::string address = m_settings.baseUrl;
    // Exactly one slash is added if the base lacks it: base "a/b" and request "c" give "a/b/c".
    // With an empty base the request is used alone.
    if (!address.empty() && address.back() != '/')
        address += '/';
    address += request;

    Update update(Path(orvex::devicePath(kManualDownloads), Path::type_e::dir), &m_downloads, m_settings.keyPath);
    // Runs on the main loop's thread, so no program is reaped or restarted until it returns.
    const uint32_t result = update.poll(address);
    // Checked before the result, because a stop request cancels the downloads and the failure that
    // follows is not the request's fault. The key is not removed on this path.
    if (m_stopFlag.load())
        return step_e::stop;
    if (result != eErr_flag_ok) {
        // The programs keep running; the request is used up.
        log_error("manual update failed (%u): %s", result, address.c_str());
        key.remove();
        return step_e::supervise;
    }
    installAndEnd(update);
    return step_e::done;
}

// The order matters: the check is stopped first, then the programs, and only then are files
// replaced. On the automatic path the check was stopped already and stop() does it once more, so
// UpdateCheck::stop() has to bear repeated calls.
void Monitor::installAndEnd(Update &update) {
    if (m_check)
        m_check->stop();
    m_supervisor.terminateApps();
    Installer installer(orvex::commandRunner(), sleepMs);
    installer.install(update);
    stop();
}

void Monitor::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    // The check goes first because it was given a reference to m_downloads, which is shut down
    // further below.
    if (m_check) {
        m_check->stop();
        m_check.reset();
    }
    m_supervisor.terminateApps();
    m_downloads.cancelAll();
    if (m_downloads.running() || m_curlInitialised) {
        // Frees the easy handle and ends its thread before curl_global_cleanup(), after which
        // libcurl must not be used.
        m_downloads.stop();
        if (m_curlInitialised)
            curl_global_cleanup();
        m_curlInitialised = false;
    }
    // Only the holder of the lock removes the pid file. After a failed lockPidFile() m_pidFd is
    // -1, and the file of the running monitor stays.
    if (m_pidFd >= 0) {
        ::flock(m_pidFd, LOCK_UN);
        ::close(m_pidFd);
        m_pidFd = -1;
        ::unlink(m_settings.pidFile.c_str());
    } else {
        lib_assertFailed("pFile != nullptr", "../../src/main", 239);
    }
    log_info("Orvex-Monitor stopped");
}

} // namespace monitor
