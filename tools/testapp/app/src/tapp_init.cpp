// The start-up sequence of the hardware test application, one function per
// step, in the order the production line expects.
#include "testapp/tapp_app.hpp"

#include "tapp_state.hpp"
#include "testapp/tapp_mcu.hpp"
#include "testapp/tapp_save.hpp"
#include "testapp/tcmd_deviceTypeName.hpp"
#include "testapp/tio_gpio.hpp"
#include "testapp/tprop_publisher.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tset_file.hpp"
#include "testapp/tsharc_cores.hpp"
#include "testapp/tsharc_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include "adau/adau1466.hpp"
#include "app/network_restart.hpp"
#include "bsp/bsp_gpio.hpp"
#include "bsp/bsp_i2c.hpp"
#include "hal/gpio.hpp"
#include "mcu/vorn_mcu.hpp"
#include "sharc/TestWindowLayout.hpp"

#include <config/Config.hpp>
#include <utilities/Path.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace tf = sharc::testfw;
using namespace std::chrono_literals;

constexpr uint32_t kStatusGpio = 128;
constexpr uint32_t kStatusCore1 = 32;
constexpr uint32_t kStatusCore2 = 64;
constexpr uint32_t kStatusNoWindow = 1024;
// The window, GPIO and core steps assign their status word and replace what was there; stepMcu
// adds this one with OR and does not clear it when a later attempt succeeds.
constexpr uint32_t kStatusMcuRead = 0x800;
constexpr int kMcuAttempts = 10;
constexpr uint32_t kCoresReadyMs = 15000;
constexpr uint32_t kCoresPollMs = 10;
constexpr uint8_t kDeviceStatusOperational = 5;
constexpr uint16_t kAllInterrupts = 0xFFFF;
constexpr uint16_t kQuietInterrupts = 0x282; // parameters saved, default parameters, event
constexpr uint16_t kInputChanged = 0x0004;
constexpr int kGpioPins = 24;
// The low 24 bits, one for each of the kGpioPins pins; the two constants must change together.
constexpr uint32_t kAllPins = 0x00FFFFFF;

// These have static storage because ctx.adau keeps pointers to them long after stepAdau has
// returned.
struct_adau1466_t g_adau[2];
Config g_config;

void sleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Threads already run: the process ends without running static destructors
// under them.
[[noreturn]] void fatal(const char *line) {
    tapp_say(line);
    std::fflush(stdout);
    std::_Exit(1);
}

// Starts a named thread; -1 for a part the program does not have.
int startThread(tthread_t &record, const char *name, thread_body_t body, bool joinable, void *argument) {
    // The record is left untouched and the caller sees the same non-zero result as for a failed
    // start, so a missing body is as fatal or as harmless as that caller decides.
    if (body == nullptr)
        return -1;
    thrd_setName(&record, name);
    return tthread_start(&record, body, joinable, argument);
}

// ---- steps ----

void stepGpio(tapp_context_t &ctx, const tapp_parts_t &parts) {
    // Exactly 1 counts as success. A missing gpioInit is treated as a failure, unlike the other
    // optional steps, but the start-up still goes on with the status set.
    if (parts.gpioInit != nullptr && parts.gpioInit() == 1)
        return;
    ctx.status = kStatusGpio;
    tapp_say("Cannot initialize the GPIO ports");
}

void stepSettings(const tapp_parts_t &parts) {
    // The layout the program's main was built with is compared with the block this library was
    // built with. The comparison stands first, so on a mismatch the defaults are not even loaded.
    if (parts.settingsLayout != sizeof(tprop_settingsBlock_t) || tset_loadDefaults() != 0)
        fatal("[app]: Can not init settings");
    tprop_settings.ready = 0;
    // No save may be pending from before this point; from installWriters on, the model's writers
    // push the deadline through the hook passed to them.
    tapp_clearSaveDeadline();
    if (parts.installWriters != nullptr)
        parts.installWriters(tset_scheduleSaveHook);
    if (parts.installPaging != nullptr)
        parts.installPaging();
}

// The DSP's level words for the meter publisher: a word of the window, the
// floor outside it or without a window.
int32_t levelWord(void *, uint32_t index) {
    const sharc::Window *w = tsharc_window();
    // The index counts 32-bit words, so index 10 reads bytes 40 to 43. It is widened before the
    // multiplication, so on a 64-bit build a huge index cannot wrap back into the window.
    const std::size_t offset = std::size_t(index) * 4;
    if (w == nullptr || offset + 4 > sharc::kWindowSize)
        return TPROP_LEVEL_FLOOR;
    return static_cast<int32_t>(w->load(offset));
}

// The argument is the broadcastArg set in stepIpc, the address of the state's IPC context; any
// other pointer there would break the cast.
void broadcast(void *arg, const tcmd_record_t &record) {
    (void)tcmd_sendUpdate(static_cast<tcmd_context_t *>(arg), &record, 0);
}

// The base name of argv[0] when it names a path of at most 64 characters.
std::string clientName(const char *argv0) {
    // "/opt/test/hwtest_f" gives "hwtest_f". A name without a slash, or a path longer than 64
    // characters, is used whole.
    const char *slash = std::strrchr(argv0, '/');
    if (slash != nullptr && std::strlen(argv0) <= 64)
        return slash + 1;
    return argv0;
}

// Wires the model host, the IPC context and the publisher's callbacks together, then starts the
// link. The order matters: tcmd_handleMessage is given &s.ipc, so its link and host must be in
// place before tipc_start.
void stepIpc(const char *argv0) {
    tapp_state_t &s = tapp_state();
    // A second start would replace the host under a running link. tapp_exit clears the flag once
    // it has stopped the link.
    if (s.ipcStarted)
        fatal("[app]: Can not init ipc comm");
    s.host = std::make_unique<tprop::ModelHost>(tprop_settings);
    s.ipc.link = &s.link;
    s.ipc.host = s.host.get();
    s.host->attach(&s.ipc);
    // Static, so the pointer handed to the publisher stays valid after this step returns.
    static tprop_publisherIo_t io;
    io.levelWord = levelWord;
    io.broadcast = broadcast;
    io.broadcastArg = &s.ipc;
    tprop_setPublisherIo(&io);
    const tcmd_address_t own = tprop_settings.store.device.address;
    // Device type in the high 16 bits, index in the low ones: type 2 with index 5 gives
    // 0x00020005. The values are those in the store now, after the defaults were loaded and before
    // stepRestore.
    const IpcAddress address = (IpcAddress(own.deviceType) << 16) | own.index;
    if (tipc_start(&s.link, address, clientName(argv0).c_str(), g_config.ipcPidFile, tcmd_handleMessage, &s.ipc) != 0)
        fatal("[app]: Can not init ipc comm");
    // Set only after a successful start, since tapp_exit stops the link by this flag.
    s.ipcStarted = true;
}

void stepMuxNone() {
    BSPGPIO_MuxSelectNone();
}

// Needs ctx.programDir, which tapp_main fills before tapp_init. The cores are created here but
// started much later, in stepStartCores.
void stepCores(tapp_context_t &ctx) {
    tsharc_createCores(ctx.programDir);
    ctx.sharcCore[0] = tsharc_core(0);
    ctx.sharcCore[1] = tsharc_core(1);
}

void stepAdau(tapp_context_t &ctx) {
    gpio_setPinLow(3, 11);
    sleepMs(1);
    gpio_setPinHigh(3, 11);
    sleepMs(10);
    static const char *const kDevices[2] = {"/dev/spidev1.81", "/dev/spidev1.75"};
    for (int i = 0; i < 2; ++i) {
        struct_adau1466_t &adau = g_adau[i];
        adau = {};
        // Zero is a valid descriptor, so the cleared record needs -1 to mean that nothing is open.
        adau.fd = -1;
        spi_create(&adau.spi);
        std::snprintf(adau.name, sizeof adau.name, "adauDsp%d", i);
        std::snprintf(adau.spi.name, sizeof adau.spi.name, "adauDsp%d", i);
        // A device that does not open is no fault of the start-up: its mode is not set, but
        // ctx.adau still gets the pointer. A non-null pointer there does not prove an open device.
        if (adau1466_open(&adau, kDevices[i]) == 0)
            (void)adau1466_setSpiMode(&adau);
        ctx.adau[i] = &adau;
    }
}

// False makes tapp_init leave out everything from the MCU read to the audio threads; the steps
// from paging on run all the same.
bool stepWindow(tapp_context_t &ctx) {
    if (tsharc_mapWindow() != 0) {
        ctx.status = kStatusNoWindow;
        tapp_say("[app]: Can not init audio");
        return false;
    }
    ctx.dspState = 2;
    return true;
}

bool readMcu(VORNMCU_Handler_t &mcu, uint8_t reg, void *out, uint32_t size) {
    // Writes size bytes to out, so the caller's field must hold that many. A handle without a read
    // function counts as a failed read.
    return mcu.pFnc_read != nullptr && mcu.pFnc_read(mcu.id, mcu.slaveAddr, reg, 0, static_cast<uint8_t *>(out), size);
}

void stepMcu(tapp_context_t &ctx) {
    // Each attempt begins with a fresh handle and repeats every read. When all ten fail, at least
    // a second has passed, the handle is not registered and the start-up goes on.
    for (int attempt = 0; attempt < kMcuAttempts; ++attempt) {
        VORNMCU_setupHandle(&ctx.mcu);
        ctx.mcu.pFnc_init = BSPI2C_Init;
        // The chain stops at the first failure, so ok means that the address, both versions and
        // the serial number come from one complete attempt.
        const bool ok = ctx.mcu.pFnc_init() != 0 && readMcu(ctx.mcu, eVORNMCU_REG_Mac, ctx.mac.raw, 6) &&
                        readMcu(ctx.mcu, eVORNMCU_REG_FwVersion, &ctx.mcuFwVersion, 4) &&
                        readMcu(ctx.mcu, eVORNMCU_REG_HwInfo, &ctx.boardInfo, 5) &&
                        readMcu(ctx.mcu, eVORNMCU_REG_Serial, ctx.serial, 8);
        if (ok) {
            VORNMCU_register(&ctx.mcu);
            // The line is looked at once after registering; if it is already low, the MCU is
            // served here directly.
            if (gpio_getPin(VORNMCU_IRQ_CHIP, VORNMCU_IRQ_LINE) == 0)
                VORNMONMCU_Progress(&ctx.mcu);
            return;
        }
        ++ctx.mcuRetries;
        ctx.status |= kStatusMcuRead;
        sleepMs(100);
    }
}

void stepBoardHeader(tapp_context_t &ctx) {
    // The pin reads low when the module is fitted.
    const bool fitted = gpio_getPin(3, 0) == 0;
    ctx.dantePresent = fitted ? 1 : 0;
    // 31 is binary 11111 and 29 is 11101, so bit 1 is missing without the Dante module.
    ctx.componentMask = fitted ? 31 : 29;
    // The board version comes from stepMcu, which therefore has to run first.
    tsharc_writeBoardHeader(fitted, ctx.boardInfo.version);
}

void stepPowerIoBoard() {
    gpio_setPinHigh(4, 5);
    gpio_setPinLow(4, 5);
    sleepMs(10);
    gpio_setPinHigh(4, 4);
    sleepMs(1500);
}

void stepIoBoard(tapp_context_t &ctx, const tapp_parts_t &parts) {
    // The result is dropped here; stepCheckIoBoard later judges the board by ctx.ioBoardType.
    if (parts.startIoBoard != nullptr)
        (void)parts.startIoBoard(&ctx);
}

// Starts both cores and waits for them: true when both report ready.
bool stepStartCores(tapp_context_t &ctx, const tapp_parts_t &parts) {
    sleepMs(1000);
    // A core that fails to start is only recorded: the other one is still started and the wait
    // below still runs.
    if (tsharc_startCore(0) != 0)
        ctx.status = kStatusCore1;
    sleepMs(100);
    if (tsharc_startCore(1) != 0)
        ctx.status = kStatusCore2;
    sleepMs(100);
    if (parts.resetConverters != nullptr)
        parts.resetConverters(&ctx);
    ctx.dspState = 3;
    ctx.dspState = 4;
    tsharc_setArmReady(true);
    // The limit is 15 s at a 10 ms interval. On a timeout the caller skips the default pass and
    // the audio threads.
    if (tsharc_waitCoresReady(kCoresReadyMs, kCoresPollMs))
        return true;
    tapp_say("[app]: Can not init audio");
    return false;
}

void stepDefaultPass(tapp_context_t &ctx, const tapp_parts_t &parts) {
    sleepMs(100);
    if (parts.unmuteOutputs != nullptr)
        parts.unmuteOutputs(&ctx);
    tsharc_defaultPass(ctx.ioBoardType);
}

void stepAudioThreads(tapp_context_t &ctx, const tapp_parts_t &parts) {
    tapp_state_t &s = tapp_state();
    // If "Agc" does not start, "Audio" is not tried. Neither failure ends the process, unlike
    // those of the paging threads.
    if (startThread(s.agc, "Agc", parts.agc, true, &ctx) != 0 ||
        startThread(s.audio, "Audio", parts.audio, true, &ctx) != 0)
        tapp_say("[app]: Can not init audio");
}

void stepPagingThreads(const tapp_parts_t &parts) {
    tapp_state_t &s = tapp_state();
    // A program without a paging or prio body ends here as well, because startThread returns -1
    // for it.
    if (startThread(s.paging, "Paging", parts.paging, false, parts.pagingArg) != 0)
        fatal("[app]: Can not init paging");
    if (startThread(s.prio, "Prio", parts.prio, false, nullptr) != 0)
        fatal("[app]: Can not init prio");
}

void stepCheckIoBoard(tapp_context_t &ctx, const tapp_parts_t &parts) {
    if (ctx.ioBoardType == parts.ioBoardType)
        return;
    // With own type 1 and other type 2, a board of type 2 gets the line naming both models before
    // the fatal one; a board of type 0 gets the fatal line alone.
    if (ctx.ioBoardType == parts.otherIoBoardType) {
        std::printf("[app]: IO_board %s does not match %s firmware\n", tcmd_deviceTypeName(parts.otherDeviceType),
                    tcmd_deviceTypeName(parts.deviceType));
    }
    fatal("[app]: Can not init device");
}

void stepIoEvents(tapp_context_t &ctx, const tapp_parts_t &parts) {
    sleepMs(1000);
    (void)tio_setInterruptEnable(1, kAllInterrupts);
    (void)tio_setInterruptEnable(0, kQuietInterrupts);
    // Without this thread the pins are not enabled, no direction is sent and the first poll is
    // left out, but the start-up continues.
    if (startThread(tapp_state().ioEvents, "Usrdai", parts.ioEvents, true, &ctx) != 0)
        return;
    (void)tio_setInterruptEnable(1, kInputChanged);
    for (int i = 0; i < kGpioPins; ++i) {
        uint32_t enabled = 0;
        (void)DAICMD_GPIO_GetEnabledGPIO_Pins(&enabled);
        (void)DAICMD_GPIO_EnableGPIO_Pins(kAllPins);
    }
    if (parts.gpioDirection != 0)
        (void)DAICMD_GPIO_SetPortDirection(parts.gpioDirection);
    if (parts.pollInputs != nullptr)
        (void)parts.pollInputs(1);
    sleepMs(1000);
}

// The restore's view of the application.
uint8_t envBoardType() {
    return tapp_context().ioBoardType;
}

const char *envMacInterface() {
    // Static, so the returned pointer outlives the call; it holds until the next call assigns the
    // string again.
    static std::string name;
    name = network_interface();
    return name.c_str();
}

void envPrint(const char *line) {
    tapp_say(line);
}

void stepRestore() {
    // Static for the same reason as the publisher's record: its address is handed over and must
    // stay valid.
    static const tset_env_t env{envBoardType, envMacInterface, nullptr, envPrint, nullptr};
    tset_setEnv(&env);
    // Runs after stepCheckIoBoard, so envBoardType gives this model's own board type. An
    // incomplete restore is reported, and whatever settings resulted are saved at once.
    if (tset_restore(nullptr) != 0)
        tapp_say("[app]: Not all setting are initialized");
    (void)tset_save();
}

void stepOperational(tapp_context_t &ctx) {
    (void)VORNMCU_set_device_status(&ctx.mcu, kDeviceStatusOperational);
    sleepMs(500);
}

void stepMonitorAndNetwork(tapp_context_t &ctx, const tapp_parts_t &parts) {
    tapp_state_t &s = tapp_state();
    // Must come before "Usrmain" starts, because it sets up what that thread reaches.
    if (parts.prepareMonitor != nullptr)
        parts.prepareMonitor(&s.ipc);
    if (startThread(s.monitor, "Usrmain", parts.monitor, false, &ctx) != 0)
        fatal("[app]: Can not start usrmain thread");
    if (startThread(s.network, "Handle ip", parts.network, true, nullptr) != 0)
        fatal("[app]: Can not start network thread");
}

void stepFrontPanel(tapp_context_t &ctx, const tapp_parts_t &parts) {
    ctx.running = 1;
    if (parts.frontInit != nullptr)
        parts.frontInit();
    if (parts.buildPages != nullptr)
        parts.buildPages();
}

void stepUpdate(tapp_context_t &ctx, const tapp_parts_t &parts) {
    // Without updateRecord the thread is started with a null argument.
    void *record = parts.updateRecord != nullptr ? parts.updateRecord(&ctx) : nullptr;
    if (startThread(tapp_state().update, "Update", parts.update, true, record) != 0)
        fatal("[app]: Can not start update thread");
}

void stepDante(const tapp_parts_t &parts) {
    if (parts.startDante != nullptr)
        (void)parts.startDante();
}

// The four local meter subscriptions: group 239.(200 + k).c.d, c.d the last
// two octets of the device's address.
void stepMeterSubscriptions() {
    // The IPC link and several threads already run and share the settings, so the change is made
    // under their mutex.
    std::lock_guard lock(tprop_settings.mutex);
    tprop_device_t &device = tprop_settings.store.device;
    const uint32_t ip = device.ip.addr[0];
    for (uint32_t k = 0; k < TPROP_SUBSCRIPTION_CLASSES; ++k) {
        tcmd_subscriptionSettings_t &s = device.subscriptionSettings[k];
        s.f1 = 1;
        s.f2 = (239u << 24) | ((200u + k) << 16) | (ip & 0xFFFF);
        s.periodMs = 200;
        s.keepAliveS = 120;
    }
}

// Comes last, when the callbacks from stepIpc and the subscriptions are in place. A failure is
// returned, not fatal, and tapp_main ignores it.
int stepPublisher(const tapp_parts_t &parts) {
    return startThread(tapp_state().publisher, "Handle properties", parts.publisher, false, nullptr);
}

void readConfig(const tapp_context_t &ctx) {
    // An unreadable configuration must not stop the test program, so the exception ends here with
    // a line on stderr.
    try {
        config_read(g_config, ctx.programDir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s/%s, going on with the defaults\n", e.what(), ctx.programDir, kConfigFileName);
    }
}

} // namespace

int tapp_init(const char *argv0, const tapp_parts_t &parts) {
    tapp_context_t &ctx = tapp_context();
    // The pointer is kept, not a copy, so the record must live until tapp_exit has run. It is set
    // first because the exit takes its mute and stop steps from it.
    tapp_state().parts = &parts;
    // Comes before stepIpc, which needs the configured pid file.
    readConfig(ctx);
    stepGpio(ctx, parts);
    stepSettings(parts);
    stepIpc(argv0);
    stepMuxNone();
    stepCores(ctx);
    stepAdau(ctx);
    if (stepWindow(ctx)) {
        stepMcu(ctx);
        stepBoardHeader(ctx);
        stepPowerIoBoard();
        stepIoBoard(ctx, parts);
        if (stepStartCores(ctx, parts)) {
            stepDefaultPass(ctx, parts);
            stepAudioThreads(ctx, parts);
        }
    }
    stepPagingThreads(parts);
    stepCheckIoBoard(ctx, parts);
    stepIoEvents(ctx, parts);
    stepRestore();
    stepOperational(ctx);
    stepMonitorAndNetwork(ctx, parts);
    stepFrontPanel(ctx, parts);
    stepUpdate(ctx, parts);
    stepDante(parts);
    stepMeterSubscriptions();
    return stepPublisher(parts);
}
