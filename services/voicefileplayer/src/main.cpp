// orvex-voicefileplayer: holds the voice-file events and settings, answers
// requests for them and publishes the playback status.
#include "voicefileplayer/IpcSender.hpp"
#include "voicefileplayer/MediaPlayer.hpp"
#include "voicefileplayer/Properties.hpp"
#include "voicefileplayer/QueueManager.hpp"
#include "voicefileplayer/Requests.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <command/cmd_processor.hpp>
#include <ipc/Service.hpp>
#include <log/Log.hpp>
#include <log/Logger.hpp>
#include <utilities/Path.hpp>
#include <utilities/StandardDescriptors.hpp>

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#ifndef VFP_BUILD_DATE
// A build may define its own date; otherwise the compiler's date is used.
#define VFP_BUILD_DATE __DATE__
#endif

namespace {

// 0 means that no signal has arrived. The waiting loops poll this value.
std::atomic<int> s_signal{0};

// Only stores the number, because logging or locking is not allowed in a signal handler. The loops
// in main do the actual shutdown.
void onSignal(int sig) {
    s_signal.store(sig);
}

// Sleeps in steps of 100 ms, so one second is ten steps and a signal ends the wait after about one
// step. Zero or a negative number returns at once.
void sleepSeconds(int seconds) {
    for (int i = 0; i < seconds * 10 && s_signal.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The start-up pause; VFP_START_DELAY (seconds) shortens it for tests.
int startDelay() {
    const char *text = std::getenv("VFP_START_DELAY");
    // Unset or empty gives 10 seconds. Text that is not a number becomes 0 through atoi, which
    // means no pause.
    return text != nullptr && *text != '\0' ? std::atoi(text) : 10;
}

// Replays one settings file; false when it is missing, empty or unreadable.
bool replay(const std::string &file) {
    Path path(file, Path::type_e::file);
    // Checked before reading so that a missing file, which is normal on a first start, logs no
    // error.
    if (!path.exists())
        return false;
    std::string content;
    if (path.read(content) != 0) {
        log_error("could not open (r): %s", file.c_str());
        return false;
    }
    // An empty file counts as not replayed, so the caller goes on to its next choice.
    if (content.empty())
        return false;
    vfp_restoreSettings(reinterpret_cast<const uint8_t *>(content.data()), content.size());
    return true;
}

// A file at the load path wins over the saved settings and then takes their place, so it is
// applied once and the next start finds it at the settings path. If the move fails, this is logged
// and the result stays true, because the settings were already replayed.
bool restoreSettings() {
    const std::string load = vfp::loadPath();
    const std::string sav = vfp::settingsPath();
    if (replay(load)) {
        Path(sav, Path::type_e::file).remove();
        if (std::rename(load.c_str(), sav.c_str()) != 0)
            log_error("could not move %s to %s", load.c_str(), sav.c_str());
        return true;
    }
    return replay(sav);
}

// Passes the version and each event through its check or setter again, together with a copy of the
// current value. Each copy is made under the mutex, which is released before the call.
void refresh() {
    vfp::State &st = vfp::state();
    vfp::VersionValue version;
    {
        std::lock_guard lock(st.mutex);
        version = st.store.version;
    }
    vfp_checkVersion(&st.store.version, &version);
    for (uint16_t i = 0; i < vfp::kEventCount; ++i) {
        vfp::VoiceFileEvent event;
        {
            std::lock_guard lock(st.mutex);
            event = st.store.events[i];
        }
        vfp_setEvent(i, &st.store.events[i], &event);
    }
}

// Text messages are dropped; all others go to the command handler, with the message attached to
// the configuration by pointer.
void onMessage(const ipc_msg_t &msg) {
    if (msg.type == eIpcMsg_text)
        return;
    cmd_sendCfg_t cfg{0, true, 4, &msg};
    cmd_handleMessage(vfp::requests(), false, msg.payload, msg.length, &cfg);
}

} // namespace

int main(int argc, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    uint32_t playerNr = 1;
    std::string alsaDev = "default";
    std::vector<std::string> dirs{"/mnt/usb_front", "/mnt/usb_back"};
    bool showVersion = false;
    CLI::App app{"Orvex Voicefile player"};
    // Unknown arguments do not stop the start; they are collected and logged as a warning below.
    app.allow_extras();
    app.add_flag("-v,--version", showVersion, "Print the version of the app and exit");
    app.add_option("--vfpNr", playerNr, "The voice file player number")->capture_default_str();
    app.add_option("-a,--alsaDev", alsaDev, "The alsa channel (should be defined in the asound.conf file)")
        ->capture_default_str();
    app.add_option("-d,--dir", dirs, "the directories to browse for files")->capture_default_str();
    try {
        // A request for help also arrives as a ParseError; app.exit prints the matching text and
        // supplies the exit code.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    if (showVersion) {
        std::printf("Version: %s\n", vfp::versionString());
        return 0;
    }

    // Line buffering makes each line appear at once, even when the output goes to a pipe. It has
    // to be set before anything is written to stdout.
    std::setvbuf(stdout, nullptr, _IOLBF, 8192);
    orvex::log::installLogger(std::make_unique<orvex::log::Terminal>(orvex::log::kInfo, "-vfp- ", true));
    orvex::log::Syslog syslog(orvex::log::kInfo, "-vfp- ", false, "voicefileplayer");
    if (!app.remaining().empty()) {
        std::string extra;
        for (const std::string &a : app.remaining())
            extra += "\n    " + a;
        log_warning("unused CLI arguments: %s", extra.c_str());
    }
    log_info("Starting %s (%s)\n  version: %s\n  build  : %s - %s\n  pid    : %d", "orvex-voicefileplayer", argv[0],
             vfp::versionString(), VFP_BUILD_DATE, __TIME__, int(getpid()));
    std::string dirText;
    for (const std::string &d : dirs)
        dirText += "\n    - " + d;
    log_info("config: \n  voicefileplayer %u\n  Alsa channel    %s\n  browse dirs:%s", playerNr, alsaDev.c_str(),
             dirText.c_str());

    // The handlers are installed after the pause, so until then SIGTERM has its default effect and
    // ends the process directly.
    sleepSeconds(startDelay());
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    vfp::State &st = vfp::state();
    {
        std::lock_guard lock(st.mutex);
        // Defaults must come before the restore; the other way round they would overwrite the
        // restored settings.
        vfp::setDefaults(st.store);
    }
    vfp::setSender(std::make_shared<vfp::IpcSender>());
    const bool replayed = restoreSettings();
    refresh();
    // Without a settings file, the defaults are saved right away. If that fails, the dirty mark
    // leaves the saving to vfp_saveIfDue in the main loop.
    if (!replayed && vfp_saveSettings() != 0)
        vfp_markDirty();

    // The implementation object owns the queue manager, which owns the player
    // (its ALSA device is opened here, once) and the time-out timers.
    auto impl = std::make_shared<vfp::VoicefileImplementation>(&st.store.timeOut);
    // A second owner besides the local pointer, so both must be reset at shutdown before the
    // object is destroyed.
    vfp::implementation() = impl;
    auto player = std::make_unique<MediaPlayer::VoiceFileAudioPlayer>(*impl, alsaDev);
    auto manager = std::make_unique<vfp::QueueManager>(*impl, std::move(player));
    // Taken before the move, which leaves the local pointer empty. The manager itself stays at the
    // same address, owned by impl.
    vfp::QueueManager &queue = *manager;
    if (!impl->attach(std::move(manager))) {
        log_error("the queue manager could not be started");
        return 1;
    }
    vfp::setEventQueue(std::make_shared<vfp::QueueLink>(queue));
    vfp::setBrowseDirs(dirs);

    while (s_signal.load() == 0 && !ipc_serverRunning()) {
        log_warning("Waiting for IPC to start");
        sleepSeconds(1);
    }
    bool started = false;
    // The wait above also ends on a signal, and then the service must not be started any more.
    if (s_signal.load() == 0) {
        // The type sits above the lower 16 bits, which hold the index: type 2 with index 1 gives
        // 0x20001.
        const uint64_t address = (uint64_t(vfp::requests().ownType()) << 16) | vfp::requests().ownIndex();
        started = service_start(address, "/var/run/ipc.pid", onMessage) == 0;
        vfp::NameValue name;
        {
            std::lock_guard lock(st.mutex);
            name = st.store.name;
        }
        log_info("Start loop: %s - %s ", name.name, st.store.version.text);
    }
    while (s_signal.load() == 0) {
        vfp_saveIfDue(int64_t(std::time(nullptr)));
        sleepSeconds(1);
    }
    log_info("exit voice file player");
    // Stops the service only if it was started here and the server is still running.
    if (started && ipc_serverRunning())
        service_stop();
    // The link refers to the queue manager that impl owns, so it is withdrawn before the
    // implementation is released.
    vfp::setEventQueue(nullptr);
    vfp::setSender(nullptr);
    impl.reset();
    vfp::implementation().reset();
    // Comes after the implementation is released, because its timers and threads still log while
    // they shut down.
    orvex::log::installLogger(nullptr);
    return 0;
}
