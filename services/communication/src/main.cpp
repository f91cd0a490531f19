// orvex-communication: start-up and life cycle. The main thread reads the
// configuration, waits for the device identity file, sets up the serial
// ports, waits for the link and an IPv4 address, starts the TCP, UDP and
// websocket servers and the IPC client, then watches the link and the
// address every 5 seconds. A changed address ends the process (exit code 0)
// so that the monitor starts it again on the new address.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "CommConfig.hpp"
#include "ConnectionLog.hpp"
#include "CrashHandler.hpp"
#include "Dispatcher.hpp"
#include "EthServer.hpp"
#include "NetInfo.hpp"
#include "ReplyRouter.hpp"
#include "Uart.hpp"
#include "WsServer.hpp"
#include "config/Config.hpp"
#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/Access.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Path.hpp"
#include "utilities/StandardDescriptors.hpp"

namespace {

constexpr const char *kProgram = "orvex-communication";
constexpr const char *kIdentityFile = "/var/volatile/orvexid.json";
constexpr uint16_t kTcpPort = 5001;
constexpr uint16_t kUdpPort = 8711;
constexpr uint16_t kWsPort = 80;
constexpr unsigned kTcpClients = 10;
constexpr uint32_t kLoopback = 0x7F000001;

using namespace std::chrono_literals;

struct Service {
    std::unique_ptr<comm::Uart> rs232;
    std::unique_ptr<comm::Uart> rs485;
    std::unique_ptr<comm::EthServer> tcp;
    std::unique_ptr<comm::EthServer> udp;
    std::unique_ptr<comm::WsServer> ws;
    std::unique_ptr<comm::ReplyRouter> router;
    comm::NetInfo net;
    bool ipcStarted = false;
};

Service g_service;
sigset_t g_exitSignals;

void forward(const client_ref_t &ref, const uint8_t *data, size_t length) {
    comm_dispatch(ref, data, length);
}

[[noreturn]] void exitSequence(int signal) {
    log_info("signal %s received", strsignal(signal));
    log_info("start exit handler communication");
    if (g_service.ipcStarted)
        comm_setRouter(nullptr);
    service_stop();
    log_info("close RS232");
    if (g_service.rs232)
        g_service.rs232->close();
    log_info("close RS485");
    if (g_service.rs485)
        g_service.rs485->close();
    log_info("close ethernet");
    if (g_service.tcp)
        g_service.tcp->stop();
    log_info("close ethernet");
    if (g_service.udp)
        g_service.udp->stop();
    log_info("close ws sockets");
    if (g_service.ws)
        g_service.ws->stop();
    log_info("exit communication");
    std::fflush(stdout);
    std::exit(0);
}

// Waits up to the given time for an exit signal; runs the exit sequence when one came.
void waitForSignal(std::chrono::milliseconds time) {
    timespec ts{static_cast<time_t>(time.count() / 1000), static_cast<long>(time.count() % 1000) * 1000000L};
    int sig = sigtimedwait(&g_exitSignals, nullptr, &ts);
    if (sig > 0)
        exitSequence(sig);
}

std::unique_ptr<comm::Uart> startPort(const comm::Uart::Settings &settings, const char *label) {
    auto port = std::make_unique<comm::Uart>(settings, forward);
    if (!settings.configured) {
        log_debug("%s not configured", label);
        return port;
    }
    log_debug("%s configuration found", label);
    log_info("init %s", label);
    if (settings.pin >= 0)
        port->initPin();
    if (open_uart(*port) != comm::Uart::kOk || port->start() != comm::Uart::kOk)
        log_error("init %s", label);
    return port;
}

std::string readIdentity() {
    log_debug("Init communication");
    log_debug("Waiting on device id file");
    std::string path = orvex::devicePath(kIdentityFile);
    for (int test = 0; !orvex::pathAllows(path, F_OK); ++test) {
        if (test + 1 >= 30) {
            log_error("ERROR waiting for creation of %s", kIdentityFile);
            std::fflush(stdout);
            std::exit(1);
        }
        waitForSignal(100ms);
    }
    log_debug("Get device id");
    std::string text;
    Path(path, Path::type_e::file).read(text);
    JsonReader identity(text);
    return comm::lookup(identity, {"device"});
}

void waitForNetwork() {
    log_debug("Wait for Link to come up");
    while (g_service.net.linkState() != comm::NetInfo::kOk)
        waitForSignal(100ms);
    log_debug("Link is up");
    for (;;) {
        std::string iface;
        uint32_t address = 0;
        comm::NetInfo::findDefaultInterface(iface);
        comm::NetInfo::interfaceAddress(iface, address);
        log_info("IP address %08x", address);
        if (address != 0 && address != kLoopback)
            return;
        waitForSignal(100ms);
    }
}

void startServers() {
    log_info("init tcpserver");
    comm::EthServer::Settings tcp;
    tcp.name = "tcp server";
    tcp.port = kTcpPort;
    tcp.stream = true;
    tcp.clientCount = kTcpClients;
    tcp.origin = eClient_tcp;
    g_service.tcp = std::make_unique<comm::EthServer>(tcp, forward);
    g_service.tcp->start();

    log_info("init udpserver");
    comm::EthServer::Settings udp;
    udp.name = "udp server";
    udp.port = kUdpPort;
    udp.stream = false;
    udp.clientCount = 1;
    udp.origin = eClient_udp;
    in_addr group{};
    group.s_addr = htonl(comm::EthServer::kMulticastGroup);
    udp.multicastGroup = group;
    g_service.udp = std::make_unique<comm::EthServer>(udp, forward);
    g_service.udp->start();

    log_info("init wsserver");
    // Tests shorten the websocket idle time-out to see a dead peer go within seconds.
    unsigned idleMs = comm::WsServer::kIdleTimeoutMs;
    if (const char *text = std::getenv("ORVEX_COMM_WS_IDLE_MS"); text != nullptr && std::atoi(text) > 0)
        idleMs = static_cast<unsigned>(std::atoi(text));
    g_service.ws = std::make_unique<comm::WsServer>(kWsPort, forward, idleMs);
    if (g_service.ws->start() != 0) {
        std::fflush(stdout);
        std::exit(-1);
    }
}

// Watches the address and the link every 5 seconds; returns when the address changed.
void watch() {
    std::string iface;
    uint32_t stored = 0;
    uint32_t lastLink = g_service.net.linkState();
    for (;; waitForSignal(5000ms)) {
        if (!iface.empty()) {
            uint32_t address = 0;
            comm::NetInfo::interfaceAddress(iface, address);
            if (address != 0 && address != stored)
                return;
        } else {
            comm::NetInfo::findDefaultInterface(iface);
            comm::NetInfo::interfaceAddress(iface, stored);
            if (!iface.empty())
                log_debug("Watching address %08x of %s", stored, iface.c_str());
        }
        uint32_t link = g_service.net.linkState();
        if (link != lastLink) {
            log_debug("Link is %s", link == comm::NetInfo::kOk ? "up" : "down");
            if (link == comm::NetInfo::kOk && g_service.udp) {
                g_service.udp->setMulticast(false);
                g_service.udp->setMulticast(true);
            }
            lastLink = link;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    (void)argc;
    // Exit signals are taken by the main thread only: every thread started
    // below inherits the blocked mask.
    sigemptyset(&g_exitSignals);
    sigaddset(&g_exitSignals, SIGINT);
    sigaddset(&g_exitSignals, SIGTERM);
    sigaddset(&g_exitSignals, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &g_exitSignals, nullptr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::optional<ConfigFile> config;
    try {
        config.emplace(config_read());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    comm::CommConfig settings;
    comm::readCommonConfig(config->reader, settings);

    // Warnings and errors a client's input causes are counted, not repeated (ConnectionLog).
    orvex::log::installLogger(std::make_unique<comm::RepeatLimitedLogger>(
        std::make_shared<orvex::log::Terminal>(settings.logLevel, "-comm- ", true)));
    // Created and opened, but not installed: log lines go to the terminal only.
    orvex::log::Syslog syslog(6, "", false, "communication");

    log_debug("Starting %s (%s)\n  version: %s\n  build  : %s - %s\n  pid    : %d", kProgram, argv[0], ORVEX_VERSION,
              __DATE__, __TIME__, static_cast<int>(getpid()));
    log_debug("Config initialization succeeded (%s)", config->path.c_str());

    comm::installCrashHandler();

    std::string deviceId = readIdentity();
    log_debug("Parse config file for device \"%s\"", deviceId.c_str());
    comm::readUartConfig(config->reader, deviceId, settings);
    g_service.rs232 = startPort(settings.rs232, "RS232");
    g_service.rs485 = startPort(settings.rs485, "RS485");

    waitForNetwork();
    startServers();

    // Serial ports that are not configured take no part in the routing.
    auto configuredPort = [](const std::unique_ptr<comm::Uart> &port) -> comm::ClientSink * {
        return port && port->configured() ? port.get() : nullptr;
    };
    comm::Sinks sinks;
    sinks.rs232 = configuredPort(g_service.rs232);
    sinks.rs485 = configuredPort(g_service.rs485);
    sinks.tcp = g_service.tcp.get();
    sinks.udp = g_service.udp.get();
    sinks.ws = g_service.ws.get();
    g_service.router =
        std::make_unique<comm::ReplyRouter>(sinks, [] { return g_service.net.linkState() == comm::NetInfo::kOk; });
    comm_setRouter(g_service.router.get());

    if (service_start(comm::kOwnAddress, settings.pidFile, [](const ipc_msg_t &msg) { comm_onIpcMessage(msg); }) != 0)
        log_error("IPC client not started");
    g_service.ipcStarted = true;
    log_info("Communication active");

    watch();
    log_warning("Ip changed. Exit communication");
    exitSequence(SIGTERM);
}
