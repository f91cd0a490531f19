// The application's run: start-up in a fixed order (one function per step),
// the 100 ms main loop and the exit handler.
#include "app/app_run.hpp"

#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/app_host.hpp"
#include "app/audio_links.hpp"
#include "app/callbacks.hpp"
#include "app/dante_names.hpp"
#include "app/io_board.hpp"
#include "app/ipc_comm.hpp"
#include "app/live.hpp"
#include "app/meters.hpp"
#include "app/network.hpp"
#include "app/notify_net.hpp"
#include "app/paging.hpp"
#include "app/panel.hpp"
#include "app/settings.hpp"
#include "app/settings_state.hpp"
#include "app/snapshot.hpp"
#include "app/system_callbacks.hpp"
#include "app/time.hpp"
#include "app/update.hpp"
#include "app/usb.hpp"
#include "audio/audio_threads.hpp"
#include "audio/aumain.hpp"
#include "audioports/aumain.hpp"
#include "bsp/board_lines.hpp"
#include "bsp/bsp_i2c.hpp"
#include "dante/DanteLink.hpp"
#include "gui/device.hpp"
#include "gui/gui.hpp"
#include "gui/pincode.hpp"
#include "mcu/vorn_mcu.hpp"
#include "properties/Defaults.hpp"
#include "properties/PropertyHost.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/set/Callbacks.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/CoreControl.hpp"
#include "sharc/Mcdata.hpp"

#include <command/cmdstr.hpp>
#include <config/Config.hpp>
#include <ipc/Service.hpp>
#include <log/Log.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/Dir.hpp>
#include <utilities/ThreadUtils.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef ORVEX_BUILD_VERSION
// Used when the build passes no version of its own; stepBanner logs it.
#define ORVEX_BUILD_VERSION "0.0.0+0"
#endif

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kBoardInfoRegister = 8;
constexpr uint8_t kDeviceStatusOperational = 5;

// Static, because App_Hdlr.pMcu keeps pointing at it after stepCheckBoard returns, and stepAudio
// falls back to it when the audio start-up delivers no MCU handle.
VORNMCU_Handler_t g_mcu{};
Thread g_usrdai;
Thread g_usrmain;
std::string g_programName;

void sleepFor(std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms);
}

// Flushes after the line, so that it is out at once even where stdout is a buffered pipe or file.
void say(const char *text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Ends the process through _Exit, which runs no exit handlers and no destructors of static
// objects. Threads that are already running therefore never meet a destroyed static. As _Exit need
// not flush stdio either, stdout is flushed first.
[[noreturn]] void fatal(const char *critical) {
    log_critical("%s", critical);
    std::fflush(stdout);
    std::_Exit(1);
}

[[noreturn]] void sleepForEver(const app_model_t &model) {
    std::printf("%s go to sleep\n", model.name);
    std::fflush(stdout);
    for (;;)
        sleepFor(100s);
}

// Creates each level of the path in turn. For a resolved path "/mnt/data" the search from position
// 2 finds the slash at 4 and makes "/mnt"; the next search finds none, and substr with npos gives
// the whole path, which is made last. The result of mkdir is ignored, so levels that already exist
// do no harm, but a real failure is not reported here either.
void makeFolder(const char *devicePath) {
    const std::string path = orvex::devicePath(devicePath);
    std::string part;
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        ::mkdir(part.c_str(), 0755);
    }
}

// ---- start-up steps ----

// The reader of the board-type file waits for the writer's answer first.
void stepWaitForBoardTypeFile(const app_model_t &model) {
    if (model.boardTypeRole != app_boardTypeRole_e::reader)
        return;
    std::printf("=====================\n%s wait for file\n=====================\n", model.name);
    std::fflush(stdout);
    sleepFor(1s);
    // Three outcomes: 0 goes on with the start-up, a negative result ends the process with status
    // 1, and a positive one puts it to sleep for good.
    const int result = app_waitBoardType(model.boardTypeText);
    if (result < 0)
        std::exit(1);
    if (result > 0)
        sleepForEver(model);
}

// The board MCU's board type: the writer publishes it in the board-type file
// for the other build; on another model's board the process sleeps.
void stepCheckBoard(const app_model_t &model) {
    // The context is reset before the MCU handle is put into it below; the other way round the
    // reset could undo the entry.
    app_resetContext();
    VORNMCU_setupHandle(&g_mcu);
    VORNMCU_register(&g_mcu);
    App_Hdlr.pMcu = &g_mcu;
    // Here 0 means failure, unlike in most of the steps, where 0 is success.
    if (BSPI2C_Init() == 0) {
        say("VORNMCU init failed");
        std::exit(1);
    }
    uint8_t info[5] = {};
    // The five bytes of the answer end with the board type, info[4], which is compared with the
    // model's mcuBoardType.
    if (g_mcu.pFnc_read == nullptr ||
        !g_mcu.pFnc_read(g_mcu.id, g_mcu.slaveAddr, kBoardInfoRegister, 0, info, sizeof info)) {
        say("VORNMCU get_board_info failed");
        std::exit(1);
    }
    const uint8_t boardType = info[4];
    // The writer publishes the type before it compares it with its own. The reader build is
    // waiting for that file, so it must get its answer on a board that is not the writer's as
    // well.
    if (model.boardTypeRole == app_boardTypeRole_e::writer) {
        if (app_writeBoardType(app_boardTypeText(boardType)) != 0) {
            std::printf("ERROR opening file %s\n", "dev_type");
            std::fflush(stdout);
            std::exit(1);
        }
        if (boardType != model.mcuBoardType)
            sleepForEver(model);
    } else if (boardType != model.mcuBoardType) {
        std::printf("ERROR boardtype is not a %s\n", model.displayName);
        sleepForEver(model);
    }
    std::printf("%s detected\n", model.name);
    std::fflush(stdout);
}

void stepIdentity(const app_model_t &model) {
    if (app_writeIdentity(model.deviceId) != 0) {
        log_error(" error open file id file\n ");
        std::exit(1);
    }
}

// From here on a stop signal sets a flag instead of killing the process. With SA_RESTART
// interrupted system calls resume where the system allows it, so a stop that arrives during the
// start-up lets the remaining steps run and is noticed by mainLoop. The program name set here is
// what stepBanner prints, so this step comes first.
void stepSignals(const char *argv0) {
    struct sigaction segv {};
    segv.sa_handler = app_onSegfault;
    // A second fault inside the handler ends the process at once.
    segv.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &segv, nullptr);
    g_programName = app_programName(argv0);
    struct sigaction stop {};
    stop.sa_handler = app_onSignal;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGTSTP, &stop, nullptr);
}

void stepBanner(const char *argv0) {
    log_info("***************************************");
    log_info("*** Starting %s (%s)", g_programName.c_str(), argv0);
    log_info("***   version: %s", ORVEX_BUILD_VERSION);
    log_info("***   build  : %s - %s", __DATE__, __TIME__);
    log_info("***   pid    : %d", static_cast<int>(::getpid()));
    log_info("***************************************");
}

void stepMediaFolder() {
    makeFolder("/mnt/data/public/mediafiles");
    sharc::audioDsp().clearZoneVoiceFileStates();
}

void stepBoardLines() {
    // A failure is only recorded in the error flags; the start-up goes on.
    if (bsp_initBoardLines() != 0)
        App_Hdlr.errorFlags |= eApp_err_gpio;
}

void stepSettingsLink() {
    makeFolder("/mnt/data/public");
    makeFolder("/mnt/settings");
    // The settings folder is reachable from the public data folder, so that
    // an override file can be put in place.
    const std::string target = orvex::devicePath("/mnt/settings/");
    const std::string link = orvex::devicePath("/mnt/data/public/settings");
    // EEXIST is the normal case from the second start on, when the link is already there. Other
    // errors are logged and don't stop the start-up.
    if (::symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST)
        log_error("errno: [%d] %s", errno, std::strerror(errno));
}

// The callbacks, the MAC hook and the property host are in place before the defaults are set.
// Later steps count on a filled store: stepIpc reads the device address from it well before
// stepRestore replays the settings file. Failure of either call ends the process.
void stepDefaults() {
    settings_state = 0;
    prop_installCallbacks();
    prop_installLiveCallbacks();
    prop_installSystemCallbacks();
    settings_setMacHook(app_publishMac);
    properties_setHost(&app_host());
    if (settings_setDefault() != 0) {
        log_error(" prop init failed");
        fatal("Can not init settings");
    }
    if (settings_stateInit() != 0)
        fatal("Can not init settings");
}

void stepMacCheck() {
    app_checkMac();
}

void stepPublishMac() {
    {
        // app_publishMac expects its caller to hold the settings mutex; the block releases it
        // before the state is written.
        SettingsLock lock;
        app_publishMac();
    }
    // A plain assignment, not an OR: any other state bit is dropped here. The later steps change
    // single bits only.
    settings_state = eSettings_macChecked;
}

void stepIpc(const Config &config) {
    // The address comes from the store as it stands before the settings file is replayed. The
    // device type fills the upper half and the index is added below: type 3 with index 2 gives
    // 0x00030002.
    const prop_cmdAddress_t &own = properties_settingsStore.device.address;
    const IpcAddress address = (IpcAddress(own.deviceType) << 16) + own.index;
    if (service_start(address, config.ipcPidFile.c_str(), ipccomm_onMessage) != 0)
        fatal("Can not init ipc comm");
}

// The audio start-up is given the board MCU hooks (it handles the MCU's
// power-on news) and the host of its "Audio" thread; the handles it creates
// are kept in the context.
void stepAudio(const app_model_t &model) {
    AUMAIN_outputs_t out;
    const int result = AUMAIN_startAudio({app_mcuHooks(), app_audioHost(), model.ioBoardType}, out);
    // The context must not be left without an MCU handle, because stepOperational and
    // stepSystemThreads use it; without one from the audio start-up the handle of stepCheckBoard
    // stays in use.
    App_Hdlr.pMcu = out.pMcu != nullptr ? out.pMcu : &g_mcu;
    App_Hdlr.pAudio = out.pAudio;
    App_Hdlr.pIoBoard = out.pIoBoard;
    App_Hdlr.ioBoardType = out.ioBoardType;
    // A missing I/O board counts as failure even with result 0, since the handle is dereferenced
    // right below.
    if (result != 0 || App_Hdlr.pIoBoard == nullptr)
        fatal("Can not init audio");
    // The board type the audio start-up read decides the GPIO channels.
    app_makeIoBoard(*App_Hdlr.pIoBoard);
}

void stepIoBoard(const app_model_t &model) {
    // Compares the type stepAudio stored with the one this build runs with. A model F build
    // expects 1: type 2 is logged as a mismatch of board and firmware, and a type such as 7 as an
    // unknown product. Both end the process; only the log line differs.
    const uint8_t type = App_Hdlr.ioBoardType.load();
    if (type == model.ioBoardType)
        return;
    if (type == model.otherIoBoardType)
        log_error("IO_board %s does not match %s firmware", cmdstr_deviceName(model.otherDeviceType),
                  cmdstr_deviceName(model.deviceType));
    else
        log_error("eCmd_productId_Unknown");
    fatal("unsupported device");
}

void stepIoBoardInterrupts() {
    sleepFor(500ms);
    // Dereferenced without a check, which relies on stepAudio having made the board object before.
    daibrd::IoBoard &board = *app_ioBoard();
    board.setInterruptConfig(1, 0xFFFF);
    board.initPins();
    board.setInterruptConfig(0, 0x282);
    board.initPins();
}

// A missing audio handle or a thread that doesn't start is logged and the start-up goes on without
// it. The one-second wait applies only after a successful start.
void stepUsrdai() {
    if (App_Hdlr.pAudio == nullptr || usrdai_startThread(g_usrdai, *App_Hdlr.pAudio) != 0) {
        log_error("Can not start %s thread", "Usrdai");
        return;
    }
    sleepFor(1s);
}

void stepSnapshotFolder() {
    snapshot_initFolder();
}

// What the system periphery needs of the application: the request hooks for
// a snapshot's replay, the DHCP release, the networking restart and the IP
// announcement.
void stepSystemHooks() {
    snapshot_setRequestHooks(&ipccomm_hooks());
    network_appHooks_t hooks;
    // The lambdas capture nothing, so the hooks stay usable after this function's locals are gone.
    hooks.releaseDhcp = [](const char *interface) -> uint32_t {
        return static_cast<uint32_t>(network_releaseDhcp(interface));
    };
    hooks.restart = []() -> uint32_t { return static_cast<uint32_t>(network_restart()); };
    hooks.notifyIp = [](prop_ip_t *ip) -> uint32_t { return prop_notifyIp(ip); };
    hooks.notifySubscriptionSettings = prop_notifySubscriptionSettings;
    network_setAppHooks(hooks);
    prop_setMeterIpcSender(ipccomm_send);
}

// Replays the settings file into the store and falls back to the defaults for two results. The
// valid bit stays off until stepRefresh is through, and exitSave writes the file only when that
// bit is set, so a half-replayed store is not saved there.
settings_startup_t stepRestore() {
    settings_state &= ~eSettings_valid;
    settings_state |= eSettings_restoring;
    settings_state &= ~eSettings_restored;
    log_notice("settings_restore");
    settings_startup_t startup;
    {
        SettingsLock lock;
        // Switched off and on again under the same lock, so a thread that takes the settings mutex
        // never finds it off. The refresh in the next step runs with it on.
        prop_hwApply = false;
        startup = settings_startupRestore();
        prop_hwApply = true;
    }
    log_info("load settings from file %s ", startup.choice.path.c_str());
    settings_state &= ~eSettings_restoring;
    settings_state |= eSettings_restored;
    if (startup.result == 0)
        return startup;
    log_error("settings_restore %x", startup.result);
    // Only 256 and 512 discard the replay; the log line above shows them in hexadecimal as 100 and
    // 200. With any other non-zero result, such as 4, the start-up goes on with the store as
    // replayed.
    if (startup.result != 256 && startup.result != 512)
        return startup; // what was replayed is kept
    say("Set properties to default");
    // Taken anew, since the lock of the replay ended with its block. The startup returned below
    // still carries the result 256 or 512, although the store now holds the defaults.
    SettingsLock lock;
    settings_state |= eSettings_defaulting;
    const uint32_t result = settings_setDefault();
    settings_state &= ~eSettings_defaulting;
    settings_state |= eSettings_defaulted;
    if (result != 0) {
        log_error("settings_setDefault %x", result);
        log_error("Fail to load settings");
        std::_Exit(1);
    }
    return startup;
}

// Refreshes from the store under the settings mutex and then judges the result: 0 commits the file
// chosen in stepRestore, 0x800 ends the process, and anything else is logged and the device runs
// on.
void stepRefresh(const settings_startup_t &startup) {
    log_notice("settings_refresh");
    uint32_t result;
    {
        SettingsLock lock;
        settings_state |= eSettings_refreshing;
        settings_state &= ~eSettings_refreshed;
        result = settings_refresh();
        settings_state &= ~eSettings_refreshing;
        settings_state |= eSettings_refreshed;
    }
    if (result != 0) {
        log_error("settings_refresh %x", result);
        say("not all settings are refreshed");
    }
    {
        SettingsLock lock;
        app_publishMac();
    }
    // The commit waits for a refresh without errors, so a start that only partly succeeded does
    // not confirm its file.
    if (result == 0)
        settings_startupCommit(startup, true);
    // Set for a partly failed refresh too, so such a store can be saved later. When the process
    // ends just below, _Exit bypasses exitSave and nothing is written by it.
    settings_state |= eSettings_valid;
    // An exact comparison, not a bit test: 0x801 would pass and count as a partial refresh.
    if (result == 0x800) {
        log_error("Fail to load settings");
        std::_Exit(1);
    }
    if (result != 0)
        log_info("Not all setting are initialized");
}

// Runs after the restore and the refresh, so a save deadline set during them does not reach
// settings_saveIfDue in the main loop. The mutex guards the field against other threads.
void stepClearSaveDeadline() {
    pthread_mutex_lock(&settings_file.saveMutex);
    settings_file.saveDeadline = 0;
    pthread_mutex_unlock(&settings_file.saveMutex);
}

void stepReadInputs() {
    // Calls the board's interrupt processing once by hand, without waiting for an interrupt.
    // Without a board object only the short wait remains.
    if (daibrd::IoBoard *board = app_ioBoard())
        board->doInterrupt(1, 1);
    sleepFor(10ms);
}

// The versions the panel's versions page shows, as the start-up read them.
void readPanelVersions(gui_versions_t *out) {
    // Without an I/O-board handle these fields keep what the caller put there; the main board's
    // figures below are filled in either way.
    if (const DAIBRD_Handler_t *io = App_Hdlr.pIoBoard) {
        out->ioFirmware[0] = io->fwBrdVersion.major;
        out->ioFirmware[1] = io->fwBrdVersion.minor;
        out->ioFirmware[2] = io->fwBrdVersion.patch;
        out->ioHardware = io->hwBrdVersion.HWversion;
    }
    const VORNMONMCU_Handler_t &mcu = AUMAIN_monitorMcu();
    out->mainFirmware[0] = mcu.mcu_fw_version.major;
    out->mainFirmware[1] = mcu.mcu_fw_version.minor;
    out->mainFirmware[2] = mcu.mcu_fw_version.patch;
    out->mainHardware = static_cast<uint8_t>(mcu.mcu_hw_info.version);
}

// The pincode lock: its state cleared, its mutex made, then "Handle pin".
void stepPincode() {
    if (pincode_init() != 0)
        fatal("Can not init pincode");
    if (pincode_startThread() != 0)
        fatal("Can not init pincode");
}

void stepPaging() {
    if (paging_startThreads() != 0) {
        std::fflush(stdout);
        std::_Exit(1);
    }
}

// Works in two passes. The first reports the contact of each zone's voice-file triggers as off,
// with hardware application switched off; the second refreshes the GPO outputs once with it on
// again. The settings mutex is free during the wait between them, so other threads can get in.
void stepVoiceFileContacts() {
    {
        SettingsLock lock;
        prop_hwApply = false;
        for (const prop_zone_t &zone : properties_settingsStore.zone) {
            const prop_zoneVoiceFileSettings_t &v = zone.voiceFileSettings;
            // The stored count is capped at the number of slots, which bounds the index into
            // triggers: with 4 slots, a count of 9 would visit entries 0 to 3.
            const unsigned count = std::min<unsigned>(v.triggersCount, PROP_VOICE_FILE_SLOTS);
            for (unsigned i = 0; i < count; ++i)
                cmd_notifyGpoEnableOff(v.triggers[i]);
        }
        prop_hwApply = true;
    }
    sleepFor(10ms);
    SettingsLock lock;
    prop_refreshGpoOutputs();
}

void stepOperational() {
    log_info("set state eVORNMCU_BOOT_StatM_Operational");
    // 0 is the failure value of this call. It is logged only, and the start-up goes on.
    if (VORNMCU_set_device_status(App_Hdlr.pMcu, kDeviceStatusOperational) == 0)
        log_error("Can not set device state");
    sleepFor(500ms);
}

// "Usrmain": status LEDs, the cores' states, the board MCU's news and the
// load figures, from here until the exit handler.
void stepSystemThreads() {
    // Static, as the thread goes on using the links after this function returns. They are filled
    // on the first call, so stepAudio must have settled the MCU handle by then.
    static usrmain_links_t usrmainLinks{App_Hdlr.pMcu, app_mcuHooks(), app_audioHost()};
    if (usrmain_startThread(g_usrmain, usrmainLinks) != 0) {
        log_error("Can not start monitoring thread");
        fatal("Can not start usrmain thread\n");
    }
    if (network_startIpThread() != 0) {
        log_error("thrdHandleIp creation failure");
        fatal("Can not start network thread\n");
    }
    // The only thread of this step whose failure is tolerated; the two above end the process.
    if (time_startThread() != 0)
        log_error("Can not start %s thread", "Time");
}

void stepFrontPanel(const app_model_t &model) {
    // Static, because the panel keeps using the device until panel_stop in the exit handler.
    static PanelDevice device(PanelLinks{prop_notifyMac, prop_notifyIp, readPanelVersions});
    panel_start(device, model.panelPages());
}

// The update triggers: a new offer moves the panel from its main screen to
// the update screen.
void stepUpdate() {
    // The status and the screen hook are set before the thread starts, so its first offer already
    // finds both. The hook acts on the panel, which stepFrontPanel has started by then.
    update_init();
    {
        SettingsLock lock;
        update_setStatus(0);
    }
    update_setShowScreenHook(GUI_showUpdateFromMain);
    if (update_startThread() != 0)
        fatal("Can not start update thread\n");
}

void stepDante() {
    log_info("Create Dante module");
    const dante_config_t config{dante_appNames()};
    dante_start(config);
}

void stepPublisher() {
    prop_startPublisher();
}

void stepRunning() {
    App_Hdlr.app_running = true;
}

void stepUnmuteOutputs() {
    // The argument runs against the function's name: 1 opens the outputs here, and exitMuteDacs
    // passes 0 to mute them.
    if (App_Hdlr.pAudio != nullptr)
        AUMAIN_MuteOutputs(App_Hdlr.pAudio, 1);
}

void stepStartMessage() {
    const prop_cmdAddress_t &own = properties_settingsStore.device.address;
    log_notice("Start mainloop\n");
    log_info("Cmd product: %s", cmdstr_deviceName(own.deviceType));
    log_info("Cmd index:   %d", static_cast<int>(own.index));
}

// ---- main loop ----

void loopSave() {
    // The clock is cut to 32 bits, so the value starts over after 2^32 ms, about 49.7 days.
    settings_saveIfDue(static_cast<uint32_t>(thrd_getMonotonicMs()));
}

void loopUsb() {
    usb_mainLoopRound();
}

// The flag is checked once per round, so a stop takes effect after the current round and its
// sleep. If it was set during the start-up, no round runs and the exit handler follows directly.
void mainLoop() {
    while (!App_Hdlr.stop.load()) {
        loopSave();
        loopUsb();
        sleepFor(100ms);
    }
}

// ---- exit handler ----

void exitSave() {
    say("start exit handler");
    if ((settings_state.load() & eSettings_valid) != 0)
        settings_save(false);
}

// The output stages of SHARC channels 93 to 180, one by one, each request
// given 4 ms: a zeroed output-stage block (type 30) at stage 2, through the
// mailbox of stages 0, 2 and 3. The refusal line keeps the system's own
// figures (stage 0, type 12).
void exitMuteOutputStages() {
    // 93 to 180 inclusive are 88 channels; at 4 ms each the waiting adds up to 352 ms at most, not
    // counting mailbox resets.
    constexpr uint32_t kFirst = 93, kLast = 180, kStage = 2, kType = 30;
    constexpr int kLoggedStage = 0, kLoggedType = 12;
    std::array<uint8_t, sharc::kBlockSize> block{};
    // Held for the whole loop, so that no other sender's parameters come between these requests.
    std::lock_guard lock(MCDATA_paramMutex);
    for (uint32_t channel = kFirst; channel <= kLast; ++channel) {
        // Cleared for each channel, because setParam gets a writable pointer to the block and its
        // content after the call is not relied on.
        block.fill(0);
        if (MCDATA_mailboxes().setParam(channel, kStage, kType, block.data(), 4) != sharc::kMcOk) {
            log_error("SET %s output stage disable chan %d stage %d type %d", "AUMAIN_mute_all_channels",
                      static_cast<int>(channel), kLoggedStage, kLoggedType);
            // Resets the mailbox after a refused request, so the next channel doesn't start on a
            // stuck one; the loop goes on with the remaining channels.
            MCDATA_resetMailbox(kStage);
        }
    }
}

void exitMuteDacs() {
    if (App_Hdlr.pAudio != nullptr)
        AUMAIN_MuteOutputs(App_Hdlr.pAudio, 0);
    // Gives the muting time to take effect before the audio thread and the cores are stopped; the
    // wait is kept even without an audio handle.
    sleepFor(1100ms);
}

void exitStopAudioThread() {
    Thread::stop(AUMAIN_audioThread());
}

void exitStopCores() {
    // Without an attached window there is nothing to write to and no core to halt.
    if (!MCDATA_attached())
        return;
    const sharc::Window &w = MCDATA_window();
    // Clears the zone area word by word. Two zones with a stride of 16 bytes would give the
    // offsets 0, 4 up to 28, which is eight stores.
    for (size_t offset = 0; offset < sharc::kZoneCount * sharc::off::kZoneStride; offset += 4)
        w.store(sharc::off::kZoneArea + offset, 0);
    // The cores' remoteproc records live with the audio start-up, one after the other.
    sharc::WindowCoreControl cores(w,
                                   std::span<sharc::SharcCore, sharc::kCoreCount>(&AUMAIN_core(0), sharc::kCoreCount));
    log_info("core1 status %d", static_cast<int>(cores.state(0)));
    log_info("core2 status %d", static_cast<int>(cores.state(1)));
    // Cores that don't halt in time are logged, and the exit goes on regardless.
    if (!sharc::haltCores(cores, sharc::systemClock()))
        MCDATA_logShutdownTimeouts();
    sleepFor(100ms);
}

void exitCloseDevices(const app_model_t &model) {
    AUMAIN_closeMemory();
    if (App_Hdlr.ioBoardType.load() == model.ioBoardType)
        adaudsp_close();
}

// The screens stop first: their threads read the SHARC window, which the
// exit handler unmaps further down.
void exitStopPanel() {
    panel_stop();
}

void exitStopThreads() {
    update_stopThread();
    Thread::stop(g_usrmain);
    prop_stopPublisher();
    dante_stop();
    network_stopIpThread();
    paging_stopThreads();
    Thread::stop(g_usrdai);
    time_stopThread();
    pincode_stopThread();
}

void exitReleaseIpc() {
    service_stop();
}

void exitShutdown() {
    say("end exit handler");
    // After an ordinary stop the process simply returns; only a requested shutdown takes the
    // system down as well.
    if (!App_Hdlr.shutdownRequest.load())
        return;
    log_info("shutdown -h +0");
    say("shutdown -h +0");
    orvex::commandRunner().run({"shutdown", "-h", "+0"});
    log_info("sleep for 999s");
    // Keeps the process from returning while the system goes down around it.
    sleepFor(999s);
    log_info("sleep for 999s ended");
}

// A copy, so main's object need not outlive app_setConfig. That call has to come before app_run,
// where stepIpc reads the pid file path.
Config g_config;

} // namespace

// Cutting at the last slash first keeps an underscore in a folder name from counting:
// "/opt/my_apps/vorn_f" gives "vorn". Without an underscore the whole base name is returned, and a
// null pointer gives an empty string.
std::string app_programName(const char *argv0) {
    std::string name = argv0 != nullptr ? argv0 : "";
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t underscore = name.find('_');
    return underscore == std::string::npos ? name : name.substr(0, underscore);
}

void app_setConfig(const Config &config) {
    g_config = config;
}

int app_run(char **argv, const app_model_t &model) {
    // A missing argv or program name becomes an empty string, so the steps that log or parse it
    // always get a valid pointer.
    const char *argv0 = argv != nullptr && argv[0] != nullptr ? argv[0] : "";
    stepWaitForBoardTypeFile(model);
    stepCheckBoard(model);
    stepIdentity(model);
    stepSignals(argv0);
    stepBanner(argv0);
    stepMediaFolder();
    stepBoardLines();
    stepSettingsLink();
    stepDefaults();
    stepMacCheck();
    stepPublishMac();
    stepIpc(g_config);
    stepSystemHooks();
    stepAudio(model);
    stepIoBoard(model);
    stepIoBoardInterrupts();
    stepUsrdai();
    stepSnapshotFolder();
    // Kept for the next step, which commits this choice of file once the refresh has succeeded.
    const settings_startup_t startup = stepRestore();
    stepRefresh(startup);
    stepClearSaveDeadline();
    stepReadInputs();
    stepPincode();
    stepPaging();
    stepVoiceFileContacts();
    stepOperational();
    stepSystemThreads();
    stepFrontPanel(model);
    stepUpdate();
    stepDante();
    stepPublisher();
    stepRunning();
    stepUnmuteOutputs();
    stepStartMessage();

    mainLoop();

    // The order matters from here on: the settings are saved before anything is torn down, the
    // output stages are muted while the mailboxes still work, and the cores are halted before
    // exitCloseDevices closes the memory they are reached through.
    exitStopPanel();
    exitSave();
    exitMuteOutputStages();
    exitMuteDacs();
    exitStopAudioThread();
    exitStopCores();
    exitCloseDevices(model);
    exitStopThreads();
    exitReleaseIpc();
    exitShutdown();
    return 0;
}
