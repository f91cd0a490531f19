// orvex-eventhandler: the scheduler service. Start-up takes the
// single-instance lock first, then starts the IPC client, restores the
// settings, prints the banner, starts the "event_timer" thread and runs the
// input-request loop every 10 ms until SIGINT or SIGTERM. At stop unsaved
// changes are written, the timer is stopped by its stop flag and joined.

#include "eventhandler/Service.hpp"

#include <log/Log.hpp>
#include <log/Logger.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/Path.hpp>
#include <utilities/StandardDescriptors.hpp>
#include <utilities/Thread.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#ifndef EVT_VERSION
#define EVT_VERSION "1.2.0+789"
#endif
#ifndef EVT_BUILD_ID
#define EVT_BUILD_ID 0u
#endif

namespace {

// Set only by onSignal and polled by main's loop, so once that loop runs nothing but a signal ends
// it.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets the stop flag");
// -1 means there is no descriptor to unlock. main installs the signal handlers before it opens the
// lock file, so onSignal has to cope with that value.
volatile sig_atomic_t g_lockFd = -1;

// Only async-signal-safe work: the stop flag, and the instance lock let go
// at the signal itself with flock(2), a bare system call (no lock, no
// allocation in the C library's wrapper).
void onSignal(int) {
    // flock may change errno, and the code this signal interrupted may be about to read its own
    // error from it.
    const int saved = errno;
    g_stop = 1;
    if (const int fd = g_lockFd; fd >= 0) {
        flock(fd, LOCK_UN);
    }
    errno = saved;
}

const char *kUsage = "Usage: %s... [options]\n"
                     "       [--version]           version of the application\n"
                     "       [--help]              this help information\n"
                     "       [-m][--logmode <int>] activate the logging mode\n"
                     "                             not implemented yet\n"
                     "                             0 : no logging [default value]\n"
                     "                             1 : log to console\n"
                     "                             3 : log to output file\n"
                     "                             4 : log with syslog\n"
                     "       [-l][--loglvl  <int>] set logging level\n"
                     "                             0 : LOG_EMERG    system is unusable\n"
                     "                             1 : LOG_ALERT    Alert, action must be taken immediately\n"
                     "                             2 : LOG_CRIT     Critical error\n"
                     "                             3 : LOG_ERR      Errors, definitely a bug in the code\n"
                     "                             4 : LOG_WARNING  Warnings, probably a bug in the code\n"
                     "                             5 : LOG_NOTICE   generic notices, normal but significant condition\n"
                     "                             6 : LOG_INFO     general info\n"
                     "                             7 : LOG_DEBUG    debug-level messages\n"
                     "                             8 : LOG_NONE     non logging messages\n"
                     "       [-n][--ntp] <int>     exclude NTP sync command\n"
                     "                             0 : use normal NTP valid Time"
                     "                             1 : force TimeValid from NTP cmd to 0\n"
                     "                             2 : force TimeValid from NTP cmd to 1\n\n";

struct Options {
    bool version = false;
    bool help = false;
    int logmode = 0;
    // 0 counts as not chosen: main turns it into 6 before it makes a logger.
    int loglvl = 6;
    int ntp = 0;
};

// Leaves *out alone unless the whole text is a number, so a refused value changes nothing. Base 0
// reads "0x10" as 16 and "010" as 8; "5x" stops strtol before the end of the text and is refused.
bool parseInt(const char *text, int *out) {
    if (text == nullptr || *text == 0) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    // On 64-bit Linux a long is wider than an int, so the range is checked before the cast; errno
    // reports what does not fit a long either.
    if (*end != 0 || errno != 0 || v < -2147483647L || v > 2147483647L) {
        return false;
    }
    *out = int(v);
    return true;
}

// 0 parsed, 1 parse error.
int parseOptions(int argc, char **argv, Options &o) {
    // Counts by long name, so "-m 1 --logmode 3" is refused as a repeat although the spellings
    // differ.
    std::map<std::string, int> seen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            break;
        }
        std::string name;
        std::string value;
        bool hasValue = false;
        // rfind with position 0 is a prefix test. "--loglvl=7" splits into the name loglvl and the
        // value 7; "--loglvl=" gives an empty value, which parseInt refuses.
        if (arg.rfind("--", 0) == 0) {
            name = arg.substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
        } else if (arg.size() == 2 && arg[0] == '-') {
            switch (arg[1]) {
            case 'm':
                name = "logmode";
                break;
            case 'l':
                name = "loglvl";
                break;
            case 'n':
                name = "ntp";
                break;
            default:
                std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
            return 1;
        }
        if (++seen[name] > 1) {
            std::fprintf(stderr, "option given twice: %s\n", name.c_str());
            return 1;
        }
        if (name == "version" || name == "help") {
            if (hasValue) {
                return 1;
            }
            (name == "version" ? o.version : o.help) = true;
            continue;
        }
        int *target = name == "logmode" ? &o.logmode : name == "loglvl" ? &o.loglvl : name == "ntp" ? &o.ntp : nullptr;
        if (target == nullptr) {
            std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
            return 1;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value: %s\n", arg.c_str());
                return 1;
            }
            // Takes the next argument as it stands, even one that begins with a dash, so "-n -1"
            // stores -1. The ++i keeps the loop from reading the value as an option.
            value = argv[++i];
        }
        if (!parseInt(value.c_str(), target)) {
            std::fprintf(stderr, "malformed value: %s\n", arg.c_str());
            return 1;
        }
    }
    return 0;
}

// Body of the event_timer thread. arg points to the EventHandler that main owns, so main has to
// stop this thread before the handler is destroyed. The 100 ms pause comes on top of the time a
// tick takes.
void *timerBody(Thread *thread) {
    auto *handler = static_cast<evt::EventHandler *>(thread->arg);
    log_info("Thread %s started", thread->name);
    handler->timerStart();
    // Set only after timerStart has returned, because main takes this flag as the sign that the
    // timer is ready.
    thread->running = 1;
    while (thread->stopRequest.load() == 0) {
        handler->timerTick();
        usleep(100000);
    }
    thread->running = 0;
    evt::logDate(6, "modtime_exit_callBack called", handler->localSeconds());
    return nullptr;
}

void printBanner(const evt::ServiceProperties &p) {
    const time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    std::printf("Prop version: %s.%d_%x\n", p.version, int(p.version2), unsigned(p.version4));
    std::printf("Compiler version: %d.%d.%d\n", 8, 2, 0);
    std::printf("***************************************\n");
    std::printf("***         EVENT HANDLER           ***\n");
    std::printf("***                                 ***\n");
    std::printf("*** Time %02d-%02d-%4d %02d:%02d:%02d - (%02d) ***\n", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_isdst);
    std::printf("*** Version: %s\n", EVT_VERSION);
    std::printf("***                                 ***\n");
    std::printf("***************************************\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    const char *slash = std::strrchr(argv[0], '/');
    // The lock file is named after this too, so instances exclude each other only when started
    // under the same file name.
    const std::string program = slash != nullptr ? slash + 1 : argv[0];
    Options options;
    if (parseOptions(argc, argv, options) != 0) {
        return 1;
    }
    if (options.help) {
        std::printf(kUsage, program.c_str());
        std::printf("\nexample: %s -l 255\n", program.c_str());
        return 0;
    }
    if (options.version) {
        // The width of 8 counts the 0X prefix: build id 0x1A2B prints as 0X001A2B, while 0 gets no
        // prefix and prints as 00000000.
        std::printf("App version: %s_%#08X\n%s (%s)\n%s - %s UTC\n", EVT_VERSION, unsigned(EVT_BUILD_ID),
                    program.c_str(), "Orvex", __DATE__, __TIME__);
        return 0;
    }
    const int level = options.loglvl == 0 ? 6 : options.loglvl;
    switch (options.logmode) {
    case 1:
        orvex::log::installLogger(std::make_unique<orvex::log::Terminal>(level, "-event- ", false));
        setvbuf(stdout, nullptr, _IOLBF, 0);
        std::printf("logger: console\n");
        break;
    case 2:
        std::printf("File logger not yet implemented!\n");
        break;
    case 3:
        orvex::log::installLogger(std::make_unique<orvex::log::Syslog>(level, "", false, "eventhandler"));
        std::printf("logger: syslog\n");
        break;
    default:
        std::printf("logger: none\n");
        break;
    }

    // Installed before the lock file is opened, so a signal during start-up is kept in g_stop:
    // start-up runs on and the main loop then ends before its first round.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGINT, &sa, nullptr) != 0) {
        log_error("\ncan't catch SIGINT\n");
    }
    if (sigaction(SIGTERM, &sa, nullptr) != 0) {
        log_error("\ncan't catch SIGTERM\n");
    }

    // One instance only, decided before anything is served or written. The
    // lock file is never followed through a link and only we may write it.
    const std::string lockPath = orvex::devicePath("/var/lock/" + program + ".lock");
    Path(lockPath, Path::type_e::file).createDirectories();
    // A flock lock belongs to the open file description, which a child process would share.
    // O_CLOEXEC closes the descriptor on exec, so a program started from here cannot keep the lock
    // after this process has ended.
    g_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    const evt::ServiceProperties defaults = evt::defaultServiceProperties();
    if (g_lockFd < 0) {
        std::perror("Failed to open lock file");
        log_error("Failed to open lock file\n");
        return 1;
    }
    // LOCK_NB returns at once instead of waiting for the holder. The lock decides, not the file's
    // existence: a file left by an earlier run does not block a start, since the kernel drops the
    // lock with its last descriptor.
    if (flock(g_lockFd, LOCK_EX | LOCK_NB) != 0) {
        printBanner(defaults);
        std::printf("**********************************************************\n");
        std::printf("*** Another instance of the program is already running ***\n");
        std::printf("**********************************************************\n");
        std::fflush(stdout);
        log_warning("Another instance of the program is already running");
        close(g_lockFd);
        return 1;
    }

    // The handler works on these three by reference, so they are declared before it and destroyed
    // after it.
    evt::SystemWallClock clock;
    evt::IpcOutbox outbox;
    evt::IpcCommandSender commands;
    auto handler = std::make_unique<evt::EventHandler>(clock, outbox, commands, orvex::devicePath("/mnt/settings"));
    handler->setNtpOption(options.ntp);

    // The callback reaches the handler through a reference to the local pointer, so ipcStop has to
    // run before main returns. A failure here or in restore below is only logged, and the timer is
    // started all the same.
    if (evt::ipcStart(0, 0,
                      [&handler](uint32_t type, const uint8_t *payload, uint32_t length, const ipc_msg_t *request) {
                          handler->onMessage(type, payload, length, request);
                      }) != 0) {
        log_error("Can not init. IPC communication");
        log_error(" cannot init the modules\n");
    }
    if (handler->restore() != 0) {
        log_error("cannot load the properties\n");
    }
    printBanner(handler->properties());

    Thread timer;
    thrd_setName(&timer, "event_timer");
    bool timerRunning = false;
    if (Thread::start(timer, timerBody, handler.get()) == 0) {
        // Waits at most 99 rounds of about 1 ms for timerBody to report ready. A timeout is logged
        // and the service goes on; the thread may still become ready later.
        for (int waited = 0; waited < 99 && timer.running.load() == 0; ++waited) {
            usleep(1000);
        }
        timerRunning = timer.running.load() != 0;
        if (!timerRunning) {
            log_error("Timeout waiting for thread to start");
        }
    }
    if (!timerRunning) {
        log_error("Can not start monitoring thread");
    }

    while (g_stop.load() == 0) {
        handler->contactStep();
        usleep(10000);
    }

    // Tests the thread id, not timerRunning: a thread that missed the wait above may still be
    // running on the handler and has to be stopped as well.
    if (timer.tid != pthread_t{}) {
        Thread::stop(timer);
    } else {
        log_info("Thread not running");
    }
    // Timer and IPC are stopped ahead of the last save, so that no change comes in behind it.
    evt::ipcStop();
    // Unsaved changes, the last moments' included, are written now: also
    // those whose save countdown was still running.
    if (handler->unsaved()) {
        handler->save();
    }
    log_info("\n exit\n");
    // onSignal has normally released the lock already, and unlocking twice does no harm. This call
    // matters when the signal came before the lock was taken: onSignal then had nothing to
    // release, and the loop above ended at once.
    flock(g_lockFd, LOCK_UN);
    close(g_lockFd);
    return 0;
}
