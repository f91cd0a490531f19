// The audio start-up, step by step in the order the hardware needs it.
#include "audio/aumain.hpp"

#include "adau/adau1466.hpp"
#include "audio/audio_threads.hpp"
#include "audioports/aumain.hpp"
#include "bsp/bsp_gpio.hpp"
#include "devio/DeviceIo.hpp"
#include "front/front.hpp"
#include "hal/gpio.hpp"
#include "log/Log.hpp"
#include "mcu/mod_leds.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/PacedClock.hpp"
#include "utilities/ThreadUtils.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using sharc::kCoreFields;
namespace off = sharc::off;

std::string g_programDir;
// Status bits gathered by the steps. Some failures only leave a bit here and let the start-up go
// on, others also end it with an error code.
std::atomic<uint32_t> g_status{0};
std::atomic<uint32_t> g_audioState{0};
sharc::SharcCore g_cores[sharc::kCoreCount];
VORNMONMCU_Handler_t g_monMcu{};
Thread g_audioThread;
// Indexed by step number, in microseconds. Slots 0, 3 and 10 to 15 stay 0, because no timer is
// made for them.
std::array<uint64_t, AUMAIN_STEPS + 1> g_stepTimes{};
int g_memFd = -1;

// Board lines the start-up drives or reads.
constexpr int kDanteChip = 3, kDanteLine = 0; // low: the Dante module is fitted
constexpr unsigned kMcuTries = 10;
constexpr uint32_t kShutdownWaitMs = 1000;
constexpr uint32_t kRunningWaitMs = 15000;
constexpr unsigned kRestartPeriodS = 5;

void sleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Times one step into g_stepTimes.
class StepTimer {
public:
    explicit StepTimer(int step) : step_(step), start_(std::chrono::steady_clock::now()) {}
    // Runs on every way out of the scope, so a step that returns early with an error still gets
    // its time.
    ~StepTimer() {
        g_stepTimes[step_] = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    int step_;
    std::chrono::steady_clock::time_point start_;
};

const sharc::Window &window() {
    return MCDATA_window();
}

void setState(uint32_t state) {
    g_audioState = state;
}

// Step 4: the shared window through /dev/mem, kept open for the process.
int mapWindow() {
    // The descriptor stays in g_memFd until AUMAIN_closeMemory. A failure here ends the start-up,
    // since every later use of window() needs the mapping.
    g_memFd = devio::devOpen("/dev/mem", O_RDWR | O_SYNC);
    if (g_memFd < 0) {
        log_error("Cannot open /dev/mem for sharc");
        g_status = eAUMAIN_St_Audio;
        return eAUMAIN_NoMemory;
    }
    void *memory = devio::devMmap(sharc::kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, g_memFd,
                                  static_cast<off_t>(sharc::kWindowPhysAddress));
    if (memory == nullptr) {
        log_error("Sharc memory mapping failed");
        g_status = eAUMAIN_St_Audio;
        return eAUMAIN_NoMemory;
    }
    // The mailbox waits run on the wall clock on the device, and on the
    // simulated board on a clock paced by the simulated cores, which keep
    // their passes in the window (sharc::PacedClock). The window stays
    // mapped for the process, and so does its clock: a mailbox call may
    // still hold an earlier one.
    static std::vector<std::unique_ptr<sharc::PacedClock>> clocks;
    // The vector may move its pointers when it grows, but the clocks themselves stay where they
    // are on the heap, so a reference handed out by an earlier call remains valid.
    sharc::PacedClock &clock =
        *clocks.emplace_back(sharc::windowClock(sharc::Window(static_cast<uint8_t *>(memory), sharc::kWindowSize)));
    MCDATA_attach(static_cast<uint8_t *>(memory), sharc::kWindowSize, clock);
    return eAUMAIN_Ok;
}

// Step 5.
void initWindow() {
    const sharc::Window &w = window();
    log_info("init MCDATA_Struct");
    // Held at 0 until step 25 stores 1, after the cores run and the converters have been
    // restarted.
    w.store(off::kArmReady, 0);
    w.store(off::kCore1Zeroed, 0);
    w.store(off::kCore2Zeroed, 0);
    w.store(off::kCheckParamSize, sharc::kStructSize);
    log_info("MCDATA_Struct->checkParamSize %x", w.load(off::kCheckParamSize));
    MCDATA_logEvent(2, "Multi-Core event logger enabled");
}

// Step 7: up to ten tries to read the board MCU's identity.
void initMonitorMcu(VORNMCU_AppHooks &hooks, AUMAIN_outputs_t &out) {
    VORNMCU_Handler_t &h = g_monMcu.mcu_handler;
    VORNMCU_setupHandle(&h);
    VORNMCU_register(&h);
    // Set before the tries, so the caller gets the handle even when all ten fail.
    out.pMcu = &h;
    for (unsigned attempt = 0; attempt < kMcuTries; ++attempt) {
        // The chain stops at the first failure and skips the remaining reads. The next try begins
        // again with the init call, so a success means that all four values were read in one go.
        bool ok = h.pFnc_init != nullptr && h.pFnc_init() != 0 && h.pFnc_read != nullptr;
        ok = ok && h.pFnc_read(h.id, h.slaveAddr, eVORNMCU_REG_Mac, 0, g_monMcu.MAC_ethernet.raw, 6);
        ok = ok && h.pFnc_read(h.id, h.slaveAddr, eVORNMCU_REG_FwVersion, 0,
                               reinterpret_cast<uint8_t *>(&g_monMcu.mcu_fw_version), 4);
        ok = ok && h.pFnc_read(h.id, h.slaveAddr, eVORNMCU_REG_HwInfo, 0,
                               reinterpret_cast<uint8_t *>(&g_monMcu.mcu_hw_info), 5);
        ok = ok && h.pFnc_read(h.id, h.slaveAddr, eVORNMCU_REG_Serial, 0,
                               reinterpret_cast<uint8_t *>(&g_monMcu.serialNbr), 8);
        if (ok) {
            // The line is active low. A level of 0 means an interrupt is already waiting, and it
            // is served here instead of being left to the thread that polls the same line later.
            if (gpio_getPin(VORNMCU_IRQ_CHIP, VORNMCU_IRQ_LINE) == 0)
                VORNMONMCU_Progress(&h, hooks);
            return;
        }
        // A failed try does not end the start-up. The bit stays set if a later try succeeds, and
        // step 24 logs it. Ten failures take at least a second of sleeps.
        g_status |= eAUMAIN_St_MonMcu;
        log_error("Cannot initialize the monitor MCU.");
        sleepMs(100);
    }
}

// Step 8.
void writeBoardFacts() {
    const sharc::Window &w = window();
    w.store(off::kConstFour, 4);
    // A low line gives 1 for the presence word and 31 for the variant; a high line gives 0 and 29.
    const bool danteFitted = gpio_getPin(kDanteChip, kDanteLine) == 0;
    w.store(off::kDantePresent, danteFitted ? 1 : 0);
    w.store(off::kBoardVariant, danteFitted ? 31 : 29);
    // Filled by step 7, so this step has to come after it. If that read failed, the word carries
    // whatever g_monMcu still holds.
    w.store(off::kBoardInfo, g_monMcu.mcu_hw_info.version);
}

// Step 18: waits (1 ms steps, up to 1 s) for both cores to leave the running
// state, then asks both to halt.
void shutdownCores() {
    const sharc::Window &w = window();
    MCDATA_logEvent(2, "Shutdown cores");
    log_info("core1 status %d", static_cast<int>(w.load(kCoreFields[0].state)));
    log_info("core2 status %d", static_cast<int>(w.load(kCoreFields[1].state)));
    const uint64_t start = thrd_getMonotonicMs();
    for (;;) {
        const bool running =
            w.load(kCoreFields[0].state) == sharc::kCoreRunning || w.load(kCoreFields[1].state) == sharc::kCoreRunning;
        if (!running) {
            w.store(kCoreFields[0].command, sharc::kCoreCommandStart);
            w.store(kCoreFields[1].command, sharc::kCoreCommandStart);
            break;
        }
        // On timeout neither core gets a command. The event is logged and the restart goes on all
        // the same.
        if (thrd_getMonotonicMs() - start > kShutdownWaitMs) {
            MCDATA_logShutdownTimeouts();
            break;
        }
        sleepMs(1);
    }
    // Waited on both paths, before the caller goes on to the firmware check.
    sleepMs(100);
}

// Step 21: 0, or eAUMAIN_ThreadOrCores after 15 s.
int waitCoresRunning() {
    const sharc::Window &w = window();
    MCDATA_logEvent(2, "Wait for SHARC cores running.");
    const uint64_t start = thrd_getMonotonicMs();
    for (;;) {
        // Each state is read once per round, so the value tested is also the value logged.
        const uint32_t s0 = w.load(kCoreFields[0].state);
        const uint32_t s1 = w.load(kCoreFields[1].state);
        // Tested before the timeout, so cores that come up in the last round still count as
        // running.
        if (s0 == sharc::kCoreRunning && s1 == sharc::kCoreRunning)
            return eAUMAIN_Ok;
        if (thrd_getMonotonicMs() - start > kRunningWaitMs) {
            if (s0 != sharc::kCoreRunning)
                log_error("SH0 not in running mode: %d.", static_cast<int>(s0));
            if (s1 != sharc::kCoreRunning)
                log_error("SH1 not in running mode: %d.", static_cast<int>(s1));
            return eAUMAIN_ThreadOrCores;
        }
        sleepMs(10);
    }
}

// Steps 18 to 21.
int restartCores() {
    {
        StepTimer t(18);
        shutdownCores();
    }
    {
        StepTimer t(19);
        MCDATA_logEvent(2, "Checking the SHARC cores version");
        // A result of 1 does not come back from here, because AUMAIN_restartForever loops until
        // the board restarts.
        if (sharc_checkFirmwareVersion(g_cores[0]) == 1)
            AUMAIN_restartForever(true);
    }
    {
        StepTimer t(20);
        MCDATA_logEvent(2, "Starting the SHARC cores...");
        // If core 0 fails to start, core 1 is not started at all. The pause of 100 ms separates
        // the two starts.
        if (sharc_startCore(&g_cores[0]) != 0) {
            g_status |= eAUMAIN_St_Core0;
            return eAUMAIN_Failed;
        }
        sleepMs(100);
        if (sharc_startCore(&g_cores[1]) != 0) {
            g_status |= eAUMAIN_St_Core1;
            return eAUMAIN_Failed;
        }
    }
    StepTimer t(21);
    return waitCoresRunning();
}

int startAudio(const AUMAIN_links_t &links, AUMAIN_outputs_t &out) {
    AUMAIN_Handler_t &h = AUMAIN_Handler;
    {
        StepTimer t(1);
        BSPGPIO_MuxSelectNone();
    }
    {
        StepTimer t(2);
        for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
            log_info("Create sharc %u", i);
            g_cores[i] = sharc_createCore(i, sharc::kCoreCount, g_programDir);
        }
    }
    // Step 3: MCDATA_paramMutex is a std::mutex, ready before main.
    {
        StepTimer t(4);
        // From step 5 on the steps write through window(), so nothing that touches it may move
        // ahead of this one.
        if (const int r = mapWindow(); r != eAUMAIN_Ok)
            return r;
    }
    {
        StepTimer t(5);
        setState(eSTLED_BOOTED);
        // Drops the bits of an earlier run. It has to come before step 7, the first step after it
        // that can add a bit.
        g_status = 0;
        initWindow();
    }
    {
        StepTimer t(6);
        // A repeated start-up keeps LEDs that are already set up and just refreshes them.
        if (!MODLEDS_state().enabled)
            MODLEDS_init();
        AUMAIN_updateLeds();
    }
    {
        StepTimer t(7);
        initMonitorMcu(links.mcuHooks, out);
    }
    {
        StepTimer t(8);
        writeBoardFacts();
    }
    // Steps 9 to 15: the I/O board with its converters, expanders and ports.
    {
        StepTimer t(9);
        uint32_t boardInfo[2] = {0, 0};
        const int r = AUMAIN_initBoardAudio(&h, boardInfo);
        // Board facts and outputs are filled in before the result is checked, so they are
        // available after a failure too. The zeros set above stand for anything the call leaves
        // untouched.
        window().store(off::kIoBoardType, boardInfo[0]);
        window().store(off::kIoBoardVersion, boardInfo[1]);
        out.pIoBoard = &h.daiBrd;
        out.pAudio = &h;
        out.ioBoardType = static_cast<uint8_t>(boardInfo[0]);
        if (r != 0) {
            g_status |= eAUMAIN_St_Audio;
            return eAUMAIN_Failed;
        }
    }
    {
        StepTimer t(16);
        AUMAIN_MuteOutputs(&h, 0);
    }
    {
        StepTimer t(17);
        // A start-up run again (tests) replaces the thread of the last run,
        // which serves that run's host.
        if (g_audioThread.running.load() != 0)
            Thread::stop(g_audioThread);
        thrd_setName(&g_audioThread, "Audio");
        // The thread keeps the address of links.host, so the host must live as long as the thread.
        // Starting it before the cores lets it relay their events while steps 18 to 21 run.
        if (Thread::start(g_audioThread, audio_thread, &links.host) != 0)
            return eAUMAIN_ThreadOrCores;
    }
    if (const int r = restartCores(); r != eAUMAIN_Ok)
        return r;
    {
        StepTimer t(22);
        MCDATA_logEvent(2, "SHARC cores running.");
        // The setup is tied to one board type, which the caller names; on other boards the step
        // does nothing.
        if (h.daiBrd.hwBrdVersion.boardType == links.adauBoardType)
            adaudsp_setup(g_programDir.c_str());
    }
    {
        StepTimer t(23);
        AUMAIN_restartConverters(&h);
    }
    {
        StepTimer t(24);
        AUMAIN_updateLeds();
        setState(eSTLED_INIT);
        AUMAIN_updateLeds();
        // Remaining bits are only reported; the start-up still goes on to the processing state.
        if (g_status != 0)
            log_error("Application status: %08x", g_status.load());
        setState(eSTLED_PROCESSING);
        AUMAIN_updateLeds();
    }
    {
        StepTimer t(25);
        // Comes after the converter restart of step 23, with 100 ms of pause before the interface
        // is checked.
        window().store(off::kArmReady, 1);
        sleepMs(100);
    }
    StepTimer t(26);
    // The second call is made only if the first one fails, so a single bad answer is forgiven. Two
    // in a row lead to a restart, and the function does not return.
    if (audio_chkSharcInterface() != 0 && audio_chkSharcInterface() != 0)
        AUMAIN_restartForever(false);
    return eAUMAIN_Ok;
}

} // namespace

void AUMAIN_setProgramDir(const std::string &dir) {
    g_programDir = dir;
    // The cores keep their own copy of the path, so those already created must follow, or a later
    // restart would still use the old directory.
    for (sharc::SharcCore &core : g_cores)
        core.firmwareDir = dir;
}

int AUMAIN_restartCores() {
    // Repeats steps 18 to 21 alone, which all work through the window; before the first successful
    // mapping there is nothing to restart.
    if (!MCDATA_attached())
        return eAUMAIN_Failed;
    return restartCores();
}

const std::string &AUMAIN_programDir() {
    return g_programDir;
}

int AUMAIN_startAudio(const AUMAIN_links_t &links, AUMAIN_outputs_t &out) {
    // Clears the old times first, so a step not reached in this run reads 0.
    g_stepTimes = {};
    out = AUMAIN_outputs_t{};
    return startAudio(links, out);
}

void AUMAIN_closeMemory() {
    // Closing the descriptor does not undo the mapping, so the window stays usable. The reset to
    // -1 makes a second call do nothing.
    if (g_memFd >= 0)
        devio::devClose(g_memFd);
    g_memFd = -1;
}

uint32_t AUMAIN_status() {
    return g_status;
}

uint32_t AUMAIN_audioState() {
    return g_audioState;
}

void AUMAIN_updateLeds() {
    const sharc::Window &w = window();
    // Before step 4 there is no window to read the cores' LED states from, so the call is dropped.
    if (!w.valid())
        return;
    MODLEDS_updateStatus(g_audioState, w.load(kCoreFields[0].ledState), w.load(kCoreFields[1].ledState));
}

sharc::SharcCore &AUMAIN_core(unsigned index) {
    // An index past the end wraps round, so kCoreCount gives core 0, never an access outside the
    // array.
    return g_cores[index % sharc::kCoreCount];
}

VORNMONMCU_Handler_t &AUMAIN_monitorMcu() {
    return g_monMcu;
}

Thread &AUMAIN_audioThread() {
    return g_audioThread;
}

// Flushes file buffers before asking for the restart, as written data could otherwise be lost.
// Returns 0 when there is no write function to call.
int AUMAIN_restartRequest(VORNMCU_Handler_t *mcu) {
    ::sync();
    static const uint8_t kRequest[2] = {0x55, 0xAA};
    if (mcu == nullptr || mcu->pFnc_write == nullptr)
        return 0;
    return mcu->pFnc_write(mcu->id, mcu->slaveAddr, eVORNMCU_REG_Restart, kRequest, sizeof kRequest);
}

void AUMAIN_restartForever(bool warn) {
    if (warn)
        log_warning("restart Vorn");
    front_ioInit();
    sleepMs(100);
    // Does not return. The result of the request is ignored, so one that failed is simply sent
    // again five seconds later.
    for (;;) {
        AUMAIN_restartRequest(&g_monMcu.mcu_handler);
        std::this_thread::sleep_for(std::chrono::seconds(kRestartPeriodS));
    }
}

const std::array<uint64_t, AUMAIN_STEPS + 1> &AUMAIN_stepTimes() {
    return g_stepTimes;
}
