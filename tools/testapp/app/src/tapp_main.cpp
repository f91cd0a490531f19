// The program entry: the board-type hand-off between the two builds (the
// model-U build asks the board MCU and writes the board-type file, the
// model-F build waits for it and asks the MCU again), the banner, the
// start-up and the main loop.
#include "testapp/tapp_app.hpp"

#include "tapp_state.hpp"
#include "testapp/tapp_mcu.hpp"
#include "testapp/tapp_save.hpp"

#include "app/board_type.hpp"
#include "bsp/bsp_i2c.hpp"
#include "mcu/vorn_mcu.hpp"

#include <utilities/CommandRunner.hpp>
#include <utilities/SignalSafe.hpp>
#include <utilities/ThreadUtils.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char *kVersion = "0.1.7";
constexpr int kBuildNumber = 305;

std::atomic<bool> g_stop{false};
std::atomic<bool> g_poweringOff{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the stop flag");

[[noreturn]] void sleepForEver(const tapp_parts_t &parts) {
    std::printf("%s go to sleep\n", parts.modelName);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(100s);
}

void waitForBoardType(const tapp_parts_t &parts) {
    std::printf("%s wait for file\n", parts.modelName);
    std::fflush(stdout);
    const int result = app_waitBoardType(parts.boardTypeText);
    if (result < 0)
        std::exit(1);
    if (result > 0)
        sleepForEver(parts);
}

// The board MCU's board type (register 8); a bus that cannot be opened or
// read ends the process with status 1 before anything is written.
uint8_t readMcuBoardType() {
    VORNMCU_Handler_t mcu{};
    VORNMCU_setupHandle(&mcu);
    mcu.pFnc_init = BSPI2C_Init;
    if (mcu.pFnc_init() == 0) {
        tapp_say("VORNMCU init failed");
        std::exit(1);
    }
    VORNMCU_HWinfo_t info{};
    if (mcu.pFnc_read == nullptr || !mcu.pFnc_read(mcu.id, mcu.slaveAddr, eVORNMCU_REG_HwInfo, 0,
                                                   reinterpret_cast<uint8_t *>(&info), sizeof info)) {
        tapp_say("VORNMCU get_board_info failed");
        std::exit(1);
    }
    if (mcu.pFnc_deinit != nullptr)
        mcu.pFnc_deinit();
    return info.boardType;
}

void checkMcuBoard(const tapp_parts_t &parts) {
    if (readMcuBoardType() != parts.mcuBoardType) {
        std::printf("ERROR boardtype is not a %s\n", parts.boardDisplay);
        sleepForEver(parts);
    }
}

// The build that knows the board: the board MCU's board type, published in
// the board-type file for the other build; on any other board it parks.
void detectBoard(const tapp_parts_t &parts) {
    const uint8_t boardType = readMcuBoardType();
    if (app_writeBoardType(app_boardTypeText(boardType)) != 0) {
        std::printf("ERROR opening file %s\n", "dev_type");
        std::fflush(stdout);
        std::exit(1);
    }
    if (boardType != parts.mcuBoardType)
        sleepForEver(parts);
}

// Only async-signal-safe calls: no log line, no stdio.
void onSegfault(int) {
    orvex::writeLineWithPid(STDOUT_FILENO, "[app]: App Segmentation fault occurred. Delaying app pid ");
    ::sleep(1);
    ::_exit(1);
}

void installHandlers() {
    struct sigaction segv {};
    segv.sa_handler = onSegfault;
    segv.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &segv, nullptr);
}

void installStopHandlers() {
    struct sigaction stop {};
    stop.sa_handler = tapp_onSignal;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

// The folder of the executable itself (a link to it, as the supervisor may
// start, leads there): the SHARC images and the configuration lie beside it.
std::string programFolder(const char *argv0) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.parent_path().empty())
        return exe.parent_path().string();
    const char *slash = std::strrchr(argv0, '/');
    return slash == nullptr ? std::string(".") : std::string(argv0, static_cast<size_t>(slash - argv0));
}

void storeProgramPath(tapp_context_t &ctx, const char *argv0) {
    std::snprintf(ctx.programDir, sizeof ctx.programDir, "%s", programFolder(argv0).c_str());
    const char *slash = std::strrchr(argv0, '/');
    std::snprintf(ctx.programName, sizeof ctx.programName, "%s", slash == nullptr ? argv0 : slash + 1);
    if (char *cut = std::strchr(ctx.programName, '_'))
        *cut = '\0';
}

void banner(const tapp_context_t &ctx) {
    tapp_say("[app]: Start app hw test");
    // The build time's hour is shown two hours on, as the line's readers expect.
    const char *time = __TIME__;
    const int hour = (time[0] - '0') * 10 + (time[1] - '0') + 2;
    std::printf("[app]: %s/%s V%s.%d build: %s - %d%s\n", ctx.programDir, ctx.programName, kVersion, kBuildNumber,
                __DATE__, hour, time + 2);
    std::printf("[app]: process pid %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
}

// The board MCU's shutdown: the exit once, then the power-off.
void powerOff() {
    tapp_exit();
    g_poweringOff = true;
    const orvex::CommandResult result = orvex::commandRunner().run({"shutdown", "-h", "+0"});
    if (!result.ok())
        std::printf("[app]: shutdown failed: %d\n", result.status);
    std::fflush(stdout);
}

} // namespace

void tapp_say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void tapp_onSignal(int signal) {
    if (signal == SIGINT || signal == SIGTERM)
        g_stop.store(true);
}

bool tapp_stopRequested() {
    return g_stop.load();
}

void tapp_resetRequests() {
    g_stop = false;
    g_poweringOff = false;
    tapp_clearShutdownRequest();
    tapp_resetExit();
}

bool tapp_mainLoopPass() {
    if (g_stop.load()) {
        tapp_exit(); // nothing more when the shutdown already ran it
        return false;
    }
    if (tapp_shutdownRequested() && !g_poweringOff.load()) {
        powerOff();
        return true;
    }
    if (!g_poweringOff.load())
        (void)tapp_saveIfDue(static_cast<uint32_t>(thrd_getMonotonicMs()));
    return true;
}

void tapp_main(int, char **argv, const tapp_parts_t &parts) {
    if (parts.detectsBoard) {
        detectBoard(parts);
    } else {
        waitForBoardType(parts);
        checkMcuBoard(parts);
    }
    std::printf("%s detected\n", parts.modelName);
    std::fflush(stdout);
    installHandlers();
    tapp_resetContext();
    tapp_context_t &ctx = tapp_context();
    storeProgramPath(ctx, argv[0]);
    installStopHandlers();
    banner(ctx);
    std::this_thread::sleep_for(500ms);
    (void)tapp_init(argv[0], parts);
    ctx.running = 1;
    tapp_say("[app]: Start mainloop");
    std::this_thread::sleep_for(500ms);
    while (tapp_mainLoopPass())
        std::this_thread::sleep_for(100ms);
    // Every thread of the program was stopped by the exit; a delayed call
    // (a networking restart) may still sleep: no static destructor runs under it.
    std::fflush(stdout);
    std::_Exit(0);
}
