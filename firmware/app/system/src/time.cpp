// Time and NTP: chrony's configuration, the time zone link, the TIME value
// and the thread "Time".
//
// The server text reaches chrony's configuration only after the TIMESERVER
// limit of the property model (an IPv4 address or a host name) let it
// through; the configuration is replaced through a temporary file and a
// rename, and no shell runs: the daemon is stopped with kill(2) on the pids
// pidof names and started by argument vector, the zone link is made with
// symlink(2) and rename(2).
#include "app/time.hpp"

#include "app/app_context.hpp"
#include "app/settings_state.hpp"
#include "app/system_ops.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <log/Log.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/Path.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>
#include <utilities/UniqueFd.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps chrony pointed at the configured time server and publishes how well that works. One path
// rewrites chrony's configuration and restarts the daemon; another tells the thread about a new
// server through a flag that it takes once per pass. The thread sends the server a small request
// of its own to decide reachability, asks the kernel whether the clock is synchronised, and hands
// both results to time_setStatus, which stores and sends them. The stored value, the flag and the
// probe settings have their own mutexes or atomics.
constexpr const char *kChronyConf = "/etc/chrony.conf";
constexpr const char *kChronyTemp = "/var/volatile/chronyTmp.conf";
constexpr const char *kZoneinfo = "/usr/share/zoneinfo/";
constexpr uint32_t kReachableIntervalMs = 86400000;
constexpr uint32_t kRetryIntervalMs = 60000;
constexpr uint32_t kCheckIntervalMs = 60000;
// Counts failed probes in a row. At one probe a minute 7200 failures are 5 days (7200 / 60 / 24),
// a little more in practice because each failed round also waits; from then on the clock is
// reported as not synchronised.
constexpr uint32_t kFailureLimit = 7200;

Thread s_timeThread;
std::mutex s_timeMutex; // guards s_time
prop_time_t s_time{};
std::mutex s_changedMutex; // the "Time" thread's mutex for the changed flag
bool s_serverChanged = false;
std::atomic<uint16_t> s_probePort{123};
std::atomic<uint32_t> s_probeTimeoutMs{5000};

int kernelClockState() {
    ntptimeval tv{};
    return ::ntp_gettimex(&tv);
}
std::atomic<time_clockStateSource_t> s_clockState{kernelClockState};

bool isIpv4(const char *text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text, &a) == 1;
}

std::string serverLine(const std::string &keyword, const char *server, const std::string &options) {
    return keyword + " " + server + " iburst " + options;
}

// Replaces the file at path with text, crash-safe; false on failure.
bool replaceFile(const std::string &path, const std::string &text) {
    return Path(path, Path::type_e::file).write(text, Path::folders_e::mustExist) == 0;
}

bool startsWith(const std::string &line, std::string_view prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

// Stops every running chronyd (pids from pidof, each signalled on its own)
// and starts a new one.
void restartChrony() {
    orvex::CommandRunnerInterface &runner = orvex::commandRunner();
    const orvex::CommandResult found = runner.run({"pidof", "chronyd"});
    if (found.ok()) {
        std::istringstream in(found.output);
        for (std::string word; in >> word;) {
            char *end = nullptr;
            errno = 0;
            const long pid = std::strtol(word.c_str(), &end, 10);
            // Each word must be a whole decimal number. Zero and negative values are refused
            // because kill would then signal a process group or more, and 1 is init; the upper
            // limit keeps the cast to pid_t from cutting the number.
            if (errno != 0 || end == word.c_str() || *end != '\0' || pid <= 1 || pid > INT32_MAX)
                continue;
            app::systemOps().kill(pid_t(pid), SIGTERM);
        }
    }
    const orvex::CommandResult started = runner.run({"chronyd"});
    if (!started.ok())
        log_error("system: %s => %d", "chronyd", started.status);
}

// Keeps the zone inside the zoneinfo folder once it is appended to that path: no leading slash, no
// blank or control character, and no empty, "." or ".." part.
bool validZone(std::string_view zone) {
    if (zone.empty() || zone.front() == '/')
        return false;
    for (unsigned char c : zone) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    size_t start = 0;
    // The bound is <= so that a trailing slash yields one last empty part. "Europe/Berlin" gives
    // the parts 0 to 6 and 7 to 13, then start is 14 and the loop ends; "Europe/" has size 7,
    // start becomes 7 and the empty part is refused.
    while (start <= zone.size()) {
        size_t end = zone.find('/', start);
        if (end == std::string_view::npos)
            end = zone.size();
        const std::string_view part = zone.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool stopRequested(const Thread *thread) {
    return thread->stopRequest.load() != 0;
}

// Sleeps ms in steps of 100 ms; false when a stop was requested meanwhile.
bool sleepUnlessStopped(const Thread *thread, uint32_t ms) {
    // A wait of 1000 ms is ten steps, so a stop is noticed within about 100 ms. Other values round
    // up: 250 sleeps three steps.
    for (uint32_t slept = 0; slept < ms; slept += 100) {
        if (stopRequested(thread))
            return false;
        ::usleep(100 * 1000);
    }
    return !stopRequested(thread);
}

// States 0 to 4 are the kernel's normal and leap second states; 5 means that the clock is not
// synchronised and -1 that the call failed, and both give 0.
uint8_t clockSynchronised() {
    const int state = s_clockState.load()();
    return state >= 0 && state <= 4 ? 1 : 0;
}

} // namespace

// Returns 0 on success and 1024 on a null pointer or a file error. An address becomes a server
// line and a name a pool line. The text is inserted as it is, so the caller has to pass a value
// without line breaks.
uint32_t time_writeChronyConf(const char *server) {
    if (server == nullptr) {
        lib_assertFailed("pVal != NULL", __FILE__, __LINE__);
        return 1024;
    }
    const bool address = isIpv4(server);
    const std::string keyword = address ? "server" : "pool";
    const std::string options = address ? "minpoll 2 prefer" : "";
    const std::string marker = "#" + keyword;
    const std::string confPath = orvex::devicePath(kChronyConf);
    const std::string tempPath = orvex::devicePath(kChronyTemp);

    std::string text;
    std::ifstream existing(confPath, std::ios::binary);
    if (!existing.is_open()) {
        text = "# use " + keyword + " as timeserver\n" + serverLine(keyword, server, options) +
               "\n"
               "\n"
               "# In first three updates step the system clock instead of slew\n"
               "# if the adjustment is larger than 1 second.\n"
               "makestep 1.0 -1\n"
               "\n"
               "# Record the rate at which the system clock gains/loses time,\n"
               "# improving accuracy after reboot\n"
               "driftfile /var/lib/chrony/drift\n"
               "\n"
               "# Enable kernel synchronization of the hardware real-time clock (RTC).\n"
               "rtcsync\n"
               "\n"
               "# Specify directory for log files.\n"
               "logdir /var/log/chrony\n";
    } else {
        // First pass: every live server or pool line commented out, into the
        // temporary file. Lines are whole lines, however long.
        std::ostringstream commented;
        for (std::string line; std::getline(existing, line);) {
            if (startsWith(line, "pool") || startsWith(line, "server"))
                commented << '#';
            commented << line << '\n';
        }
        existing.close();
        if (!replaceFile(tempPath, commented.str())) {
            log_error("open %s failed", tempPath.c_str());
            return 1024;
        }
        // Second pass: lines of the new kind carry the new server.
        std::ifstream temp(tempPath, std::ios::binary);
        if (!temp.is_open()) {
            log_error("open %s failed", tempPath.c_str());
            return 1024;
        }
        std::ostringstream out;
        bool replaced = false;
        for (std::string line; std::getline(temp, line);) {
            if (startsWith(line, marker)) {
                out << serverLine(keyword, server, options) << '\n';
                replaced = true;
            } else {
                out << line << '\n';
            }
        }
        // No line of this kind existed, so a block is appended. Its heading has a space after the
        // "#", so a later run does not take it for the marker "#server" or "#pool".
        if (!replaced)
            out << "\n# use " << keyword << " as timeserver\n" << serverLine(keyword, server, options) << '\n';
        text = out.str();
    }
    if (!replaceFile(confPath, text)) {
        log_error("open %s failed", confPath.c_str());
        return 1024;
    }
    restartChrony();
    return 0;
}

uint32_t time_setTimezone(const char *zone) {
    if (zone == nullptr) {
        lib_assertFailed("pVal != NULL", __FILE__, __LINE__);
        return 1024;
    }
    const std::string target = orvex::devicePath(std::string(kZoneinfo) + zone);
    struct stat st {};
    // validZone stands first, so an unsuitable name does not reach stat. A folder such as "Europe"
    // exists too and is refused by S_ISDIR.
    if (!validZone(zone) || ::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        log_error("set timezone %s failed", target.c_str());
        return 1024;
    }
    const std::string link = orvex::devicePath("/etc/localtime");
    const std::string temp = link + ".tmp";
    ::unlink(temp.c_str());
    // symlink fails when its name is taken, hence the unlink before it. The old link stays in use
    // until rename swaps in the new one, so a failure leaves the previous zone in place.
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        const std::string command = "ln -fs " + target + " /etc/localtime";
        log_error("system: %s => %d", command.c_str(), error);
        return 1024;
    }
    return 0;
}

// Shifts the time by the zone's offset at that moment, daylight saving included: 1700000000 with
// an offset of 3600 gives 1700003600. The sum is made in 64 bits and then cut to 32.
uint32_t time_localSeconds(std::time_t utc) {
    std::tm local{};
    ::localtime_r(&utc, &local);
    return uint32_t(int64_t(utc) + local.tm_gmtoff);
}

uint32_t time_localNow() {
    return time_localSeconds(std::time(nullptr));
}

void time_storeLocalTime(uint32_t seconds) {
    std::lock_guard<std::mutex> lock(s_timeMutex);
    s_time.localTime = seconds;
}

uint32_t time_get(prop_time_t *out) {
    if (out == nullptr)
        return 16;
    std::lock_guard<std::mutex> lock(s_timeMutex);
    *out = s_time;
    out->localTime = time_localNow();
    return 0;
}

// The lock is dropped before cmd_sendTime, so sending does not hold up time_get. The send is given
// the shared settings store, which is why the thread holds SettingsLock around this call.
uint32_t time_setStatus(uint8_t reachable, uint8_t synchronised) {
    prop_time_t value{time_localNow(), reachable, synchronised};
    {
        std::lock_guard<std::mutex> lock(s_timeMutex);
        s_time = value;
    }
    auto sendData = std::make_unique<cmd_sendData_t>();
    prop_initSendData(sendData.get());
    return cmd_sendTime(0, &value, &properties_settingsStore, sendData.get());
}

// Returns 0 when a datagram came back and 1024 on an empty server, a failed lookup, a socket error
// or a timeout. It can block for the lookup plus the timeout and takes SettingsLock itself, so
// call it without that lock.
uint32_t time_probeServer() {
    char server[PROP_TIMESERVER_SERVER_LEN] = {};
    {
        // The text is copied so that the lock is released before the slow part. The array starts
        // zeroed and strncpy gets one byte less, which keeps the terminator.
        SettingsLock settings;
        std::strncpy(server, properties_settingsStore.device.timeserver.server, sizeof server - 1);
    }
    if (server[0] == '\0')
        return 1024;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(s_probePort.load());
    if (::inet_pton(AF_INET, server, &target.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(server, nullptr, &hints, &found) != 0 || found == nullptr)
            return 1024;
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
        target.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    }
    orvex::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return 1024;
    const uint32_t timeoutMs = s_probeTimeoutMs.load();
    timeval tv{};
    // 5000 ms becomes 5 s and 0 us, 1500 ms becomes 1 s and 500000 us. Zero would switch the
    // timeout off and let recv wait without limit.
    tv.tv_sec = time_t(timeoutMs / 1000);
    tv.tv_usec = suseconds_t((timeoutMs % 1000) * 1000);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t request[48] = {};
    request[0] = 0x1B; // leap indicator 0, version 3, mode 3 (client)
    // Connecting a UDP socket sends nothing. It makes recv accept datagrams from this peer alone
    // and lets an ICMP port unreachable end the wait early.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0)
        return 1024;
    if (::send(fd.get(), request, sizeof request, 0) != ssize_t(sizeof request))
        return 1024;
    uint8_t reply[48];
    ssize_t got;
    do {
        got = ::recv(fd.get(), reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    return got >= 0 ? 0 : 1024;
}

void time_markServerChanged() {
    std::lock_guard<std::mutex> lock(s_changedMutex);
    s_serverChanged = true;
}

bool time_takeServerChanged() {
    std::lock_guard<std::mutex> lock(s_changedMutex);
    return std::exchange(s_serverChanged, false);
}

void time_setProbeTarget(uint16_t port, uint32_t timeoutMs) {
    s_probePort = port;
    s_probeTimeoutMs = timeoutMs;
}

void time_setClockStateSource(time_clockStateSource_t source) {
    s_clockState = source != nullptr ? source : kernelClockState;
}

void *time_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    // Push and pop are a pair of macros that open and close a block, so both must stay in this
    // function at the same nesting level. The handler is for cancellation; pop(0) drops it without
    // running it, because the mutex is already unlocked by then.
    pthread_cleanup_push(thrd_cleanupUnlock, thread);
    thread->running = 1;
    while (!App_Hdlr.app_running.load() && !stopRequested(thread))
        ::usleep(100 * 1000);

    uint8_t synchronised = clockSynchronised();
    uint8_t reachable = 0;
    uint32_t interval = kRetryIntervalMs;
    for (int attempt = 0; attempt < 5 && !stopRequested(thread); ++attempt) {
        if (time_probeServer() == 0) {
            reachable = 1;
            interval = kReachableIntervalMs;
            break;
        }
        // No pause after the fifth failure: at most four waits of 1 s lie between the attempts.
        if (attempt < 4 && !sleepUnlessStopped(thread, 1000))
            break;
    }
    {
        SettingsLock settings;
        time_setStatus(reachable, synchronised);
    }
    log_info("start loop checking ntp server");
    uint32_t failures = 0;
    uint64_t lastProbe = thrd_getMonotonicMs();
    uint64_t lastCheck = lastProbe;
    uint64_t lastReport = lastProbe;

    while (!stopRequested(thread)) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        const bool changed = time_takeServerChanged();
        // Results for the old server say nothing about the new one. The flag also makes the probe,
        // the clock check and the report below run in this pass instead of waiting for their
        // intervals.
        if (changed) {
            reachable = 0;
            synchronised = 0;
        }
        uint64_t now = thrd_getMonotonicMs();
        bool atLimit;
        if (changed || now - lastProbe >= interval) {
            if (time_probeServer() == 0) {
                interval = kReachableIntervalMs;
                reachable = 1;
                failures = 0;
                atLimit = false;
            } else {
                sleepUnlessStopped(thread, 1000);
                interval = kRetryIntervalMs;
                reachable = 0;
                // Looks at the count as it will be after this failure: with failures at 7199 this
                // one is number 7200 and reaches the limit. The counter then stops there.
                atLimit = failures + 1 >= kFailureLimit;
                if (failures < kFailureLimit)
                    ++failures;
            }
            // Read again because the probe and the pause can take seconds; the next interval
            // counts from the end of the attempt.
            now = thrd_getMonotonicMs();
            lastProbe = now;
        } else {
            atLimit = failures >= kFailureLimit;
        }
        if (changed || now - lastCheck >= kCheckIntervalMs) {
            // Sets the flag but does not clear it: once synchronised, it stays so until the server
            // changes, and the failure limit is what masks it in the report.
            if (clockSynchronised())
                synchronised = 1;
            lastCheck = now;
        }
        if (changed || now - lastReport >= kCheckIntervalMs) {
            SettingsLock settings;
            time_setStatus(reachable, uint8_t(synchronised && !atLimit));
            lastReport = now;
        }
        pthread_mutex_unlock(&thread->mutex);
        ::usleep(100 * 1000);
    }
    thread->running = 0;
    pthread_cleanup_pop(0);
    return nullptr;
}

int time_startThread() {
    thrd_setName(&s_timeThread, "Time");
    if (Thread::start(s_timeThread, time_thread, nullptr) != 0) {
        log_error("Can not start %s thread", s_timeThread.name);
        return -1;
    }
    return 0;
}

void time_stopThread() {
    Thread::stop(s_timeThread);
}
