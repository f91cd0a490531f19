#pragma once
// A running communication service for end-to-end tests: its own network
// namespace (address 10.77.0.2/24, default route, a veth pair whose far end
// sits in a second namespace so the link can be pulled), its own root folder,
// and the real processes orvex-ipc, comm_test_responder and
// orvex-communication. The test process itself enters the namespace, so its
// sockets are clients on the service's network.
//
// With Options::device the whole device runs as `make run` starts it: the
// root prepared by scripts/device-root (board type, stand-ins of the system
// programs, no identity file), the interface named "eth0" with the simulated
// board MCU's MAC address, vorn-sim, and vorn-f-app (or with Options::model
// U, vorn-u-app on a simulated Vorn U) in place of the responder.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace commtest {

constexpr const char *kServiceIp = "10.77.0.2";
constexpr uint16_t kTcpPort = 5001;
constexpr uint16_t kUdpPort = 8711;
constexpr uint16_t kMulticastPort = 8712;
constexpr const char *kMulticastGroup = "239.254.222.222";
// The board MCU's MAC address in the device runs (vorn-sim --mac), as scripts/run-system gives it.
constexpr const char *kDeviceMac = "00:1b:5e:00:00:01";

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The limit of each step of a start (a process's socket, pid file or log
// line): sanitized programs on two cores that other work keeps busy start
// slowly, and every step is a wait on its own event.
constexpr std::chrono::milliseconds kStartLimit = 120s;

struct SerialPair {
    int master = -1;
    int slaveFd = -1; // kept open so the line stays up while the service reopens it
    std::string slave;
};

class CommSystem {
public:
    struct Options {
        bool rs232 = false;
        bool rs485 = false;
        // Without the identity file the service gives up at start; start() then only spawns.
        bool identity = true;
        // RS485 with its data-enable line on the simulated board (vorn-sim, chip 2 line 5).
        bool rs485Pin = false;
        // The responder's SET_UPD broadcasts of 1,400 bytes per second (0: none).
        int updatesPerSecond = 0;
        // The service's websocket idle time-out in ms (0: its own).
        unsigned wsIdleMs = 0;
        // vorn-sim and vorn-f-app in place of the responder (see above).
        bool device = false;
        // Another responder from the test programs' folder (program and
        // arguments; empty: comm_test_responder). It counts as ready once it
        // prints "attached H" with H above 0 into <root>/responder.log.
        std::vector<std::string> responder{};
        // With device: orvex-communication too; without it start() is done
        // once vorn-f-app's start-up is through ("Start mainloop") and the
        // test talks to the device over IPC itself.
        bool communication = true;
        // Services started beside it by program name ("orvex-eventhandler",
        // "orvex-voicefileplayer"), each logging to <root>/<program>.log.
        std::vector<std::string> services{};
        // With device: the model. Model U runs vorn-sim as a Vorn U board
        // (--board-type U --io-board-type 2 --dante-channels 32) and
        // vorn-u-app, which writes the board-type file itself.
        enum class Model { F, U } model = Model::F;
        // With device: the program started in place of the model's
        // application ("hwtest_f" from the programs' folder, or a path), and
        // more arguments of vorn-sim ("--io-board-type", "2").
        std::string program{};
        std::vector<std::string> simArguments{};
        // With device and without communication: false makes start() return
        // once the application is spawned (a start-up that is to fail).
        bool waitForMainloop = true;
        // The root below a folder only root may enter (owner root, mode
        // 0700), as a run's root is in a clone below such a folder (root's
        // home): the processes, which run under a user id of the hub pool
        // with root's capabilities, reach it only through those capabilities.
        bool closedParent = false;
        // Where a second start of the application is recorded, with why,
        // and where a start that failed is reported, with why and the
        // application's log (empty: the program's defaults, see Reports).
        // The fixture's own test of its start-up ends keeps its deliberate
        // second starts and failures out of the report.
        std::function<void(const std::string &)> recordSecondStart{};
        std::function<void(const std::string &)> reportFailure{};
    };

    explicit CommSystem(Options options);
    ~CommSystem();
    CommSystem(const CommSystem &) = delete;
    CommSystem &operator=(const CommSystem &) = delete;

    // With Options::device, set before start(): more environment of
    // vorn-f-app ("NAME=value"); what runs once the root is prepared, before
    // any program starts (files the device finds at boot); what runs once
    // the hub runs, before vorn-f-app starts (a service that must hear the
    // device's start; false fails start()).
    void setAppEnvironment(std::vector<std::string> environment) { m_appEnvironment = std::move(environment); }
    void setPrepare(std::function<void(const std::string &root)> prepare) { m_prepare = std::move(prepare); }
    void setBeforeApp(std::function<bool()> beforeApp) { m_beforeApp = std::move(beforeApp); }

    // Starts the hub, the responder and the service; true once a text GET over TCP is answered.
    bool start();
    pid_t servicePid() const { return m_comm; }
    // Waits for the service to end; its exit status, or -1 when it did not end in time.
    int waitServiceExit(std::chrono::milliseconds timeout);
    std::string serviceLog() const;
    // Waits until the service's log holds text.
    bool waitForLog(const std::string &text, std::chrono::milliseconds timeout) const;
    // Runs ip with the arguments inside the service's namespace (true) or the far end's.
    bool ip(const std::vector<std::string> &args, bool serviceSide = true);
    void setPeerLink(bool up);
    const std::string &root() const { return m_root; }
    const std::string &vethService() const { return m_vethB; }
    // A request to vorn-sim's control socket, as vorn-simctl sends it: its
    // answer line with a newline; "error <why>" when the simulator cannot be
    // reached or gave no answer within the control client's deadline (the
    // why names the request).
    std::string simctl(const std::vector<std::string> &request) const;
    // One request line to vorn-sim's control socket: the answer line
    // ("ok ..." or "error ..."), and the text after "ok " ("" for an error).
    std::string simControl(const std::string &line) const;
    std::string simValue(const std::string &line) const;

    // The device application (Options::device).
    pid_t appPid() const { return m_app; }
    // Its program ("vorn-f-app", "vorn-u-app", Options::program) and the device name of its
    // text lines ("VORN_F", "VORN_U").
    std::string appProgram() const;
    std::string deviceName() const;
    // Starts vorn-f-app (again); its output is appended to appLog().
    bool startApp();
    // The output of the application's last start (the part of appLog() it wrote).
    std::string appRunLog() const;
    // Sends a signal to vorn-f-app and waits for it to end: its exit status
    // (128 + signal when killed), or -1 when it did not end in time.
    int stopApp(int signal, std::chrono::milliseconds timeout);
    std::string appLog() const;
    // With device: a second program beside the application (the other build
    // of the test application on the same board), from the programs' folder
    // or a path, with the application's environment; its output in
    // <root>/<log>. Stopped (SIGTERM, then SIGKILL) with the system.
    pid_t startSecondProgram(const std::string &program, const std::string &log);
    bool waitForAppLog(const std::string &text, std::chrono::milliseconds timeout) const;
    // Waits until a text GET over TCP is answered (the application runs).
    bool waitAnswering(std::chrono::milliseconds timeout);

    // A service of Options::services: stopped with SIGTERM (false when it did
    // not end in time) and started again, its log appended to.
    bool restartService(const std::string &program);
    std::string logOf(const std::string &program) const;

    SerialPair rs232;
    SerialPair rs485;

private:
    pid_t spawn(const std::vector<std::string> &argv, const std::string &log, bool append = false,
                const std::vector<std::string> &environment = {});
    pid_t spawnService(const std::string &program, bool append);
    void stop(pid_t &pid);
    // Whether the child has ended; one that did is reaped and its status
    // kept until reaped() takes it (false: not reaped here).
    bool exited(pid_t pid);
    bool reaped(pid_t pid, int *status);
    // Waits until ready() holds while the application runs, up to limit
    // (ready may wait itself); false, with the reason on stderr, when it
    // did not or the application ended. A start-up that ended as
    // startUpEnd() allows is started once more, and the test's report
    // records it (property "second_start"); any other end is a failure of
    // the test that carries the application's log.
    bool waitAppStarting(const std::function<bool()> &ready, std::chrono::milliseconds limit);

    Options m_options;
    std::vector<std::string> m_appEnvironment;
    std::function<void(const std::string &root)> m_prepare;
    std::function<bool()> m_beforeApp;
    std::string m_ns, m_peerNs, m_vethA, m_vethB;
    std::string m_root;
    std::string m_closed; // Options::closedParent: the folder holding the root
    int m_originalNs = -1;
    pid_t m_hub = -1, m_responder = -1, m_comm = -1, m_sim = -1, m_app = -1;
    size_t m_appRunStart = 0;      // where the application's last start began in its log
    std::vector<pid_t> m_services; // in the order of Options::services
    std::vector<pid_t> m_second;   // startSecondProgram
    std::map<pid_t, int> m_ended;  // children exited() reaped, with their wait status
    bool m_ok = false;
};

// What the fixture reports beyond its own lines on stderr, for the options
// that name no callback of their own: a start of the application that
// failed (why, with its log), and a second start of it (why). Test
// programs get GoogleTest's (comm_system_gtest.cpp, in the object library
// orvex_e2e_comm_system): a failure of the running test, and the property
// "second_start" of the running case, or of the suite at its set-up, which
// the run's summary names. A program without them (a benchmark, linked with
// orvex_e2e_comm_system_bench) writes both to stderr.
struct Reports {
    std::function<void(const std::string &)> failure;
    std::function<void(const std::string &)> secondStart;
};
void setDefaultReports(Reports reports);

// How the device application's run ended during its start-up: whether it
// is started once more, and why, in words. status is the run's wait
// status, output what the run wrote, all of it. Started once more is only a
// slow start: a thread the start-up cannot go on without missed its start,
// the run ended with exit status 1, the last failure it wrote is that
// thread's time-out followed by the start-up's own lines for it, and the
// only failures before it are the start-up's own: those the settings'
// restore writes itself (a missing or damaged file), within the restore,
// and other late threads' that it only logs; another thread's failure
// during the restore is a failure as anywhere else. Not started again: a
// crash line or a sanitizer report anywhere (the fault handler ends the
// process with exit status 1 too), a signal, another exit status, another
// failure before or after the time-out, a time-out that is only logged, and
// a thread that never ran its clean-up after it was cancelled (a thread
// stuck where it cannot be cancelled, as a deadlock is, not a late one).
struct StartUpEnd {
    bool startAgain = false;
    std::string why;
};
StartUpEnd startUpEnd(int status, const std::string &output);

// Plain sockets of the test process.
int tcpConnect(uint16_t port = kTcpPort);
// The same with a receive buffer of the given size, set before connecting.
int tcpConnectWithReceiveBuffer(int bytes, uint16_t port = kTcpPort);
bool sendAll(int fd, const std::string &data);
// Reads until the collected bytes contain needle or the time is up; what was read.
std::string readUntil(int fd, const std::string &needle, std::chrono::milliseconds timeout);
// The first text line ("#|...\r\n") that arrives within the time, empty when
// none did. The device's binary update blocks (the load figures, once a
// second) that reach every client meanwhile are read past.
std::string readTextLine(int fd, std::chrono::milliseconds timeout);
// Reads everything that arrives within the time.
std::string readFor(int fd, std::chrono::milliseconds time);
// Whether the peer closed the connection within the time.
bool closedWithin(int fd, std::chrono::milliseconds timeout);
int udpSocket();
int multicastListener();
bool sendUdp(int fd, const std::string &data);

// The text GET used to check that the service answers.
std::string getLine(const std::string &command = "GAIN", int index = 1);
std::string setLine(const std::string &command, const std::string &value, int index = 1);
// Text GET and SET of a zone's volume (ZONE>zone>VOLUME>1) for the device application.
std::string deviceGetLine(int zone = 1, const std::string &device = "VORN_F");
std::string deviceSetLine(const std::string &value, int zone = 1, const std::string &device = "VORN_F");
// Process id's open descriptors and threads.
size_t openFds(pid_t pid);
size_t threadCount(pid_t pid);

} // namespace commtest
