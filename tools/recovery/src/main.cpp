// vorn-recovery: the recovery and installer tool of the device's recovery
// system. It sets the front panel up, carries out the update steps the main
// system asked for through the boot environment, then runs the dial-driven
// menu and keeps the network line on screen up to date.
#include "recovery/Console.hpp"
#include "recovery/FrontPanel.hpp"
#include "recovery/Installer.hpp"
#include "recovery/Menu.hpp"
#include "recovery/NetworkLine.hpp"
#include "recovery/Ota.hpp"
#include "recovery/PowerWatcher.hpp"
#include "recovery/Runner.hpp"
#include "recovery/Screen.hpp"
#include "recovery/StopSignal.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/StandardDescriptors.hpp"
#include "utilities/ThreadUtils.hpp"

#include <cstdlib>
#include <cstring>

using namespace recovery;

namespace {

bool envSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// Sleeps until the network line is due (more than 4 whole seconds past the
// last check) or the stop comes; then checks it.
void mainLoop(StopSignal &stop, Screen &screen, Gpio &gpio) {
    long long last = static_cast<long long>(thrd_getMonotonicMs() / 1000) - 4;
    while (!stop.stopped()) {
        const long long nowMs = static_cast<long long>(thrd_getMonotonicMs());
        const long long due = (last + 5) * 1000;
        if (nowMs < due) {
            stop.sleepFor(due - nowMs);
            continue;
        }
        last = nowMs / 1000;
        screen.setNetworkText(rec_networkLine(rec_networkInterface(gpio)));
    }
}

} // namespace

int main() {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    // Under a test root every system program must be a stand-in: the real
    // ones would change this machine.
    if (envSet("ORVEX_ROOT") && !envSet("ORVEX_COMMAND_DIR")) {
        rec_print("vorn-recovery: ORVEX_ROOT is set but ORVEX_COMMAND_DIR is not; refusing to run\n");
        return 1;
    }
    // A folder of stand-ins lacking one would refuse that step's command
    // only when the step runs: refuse the folder now, naming what it lacks.
    if (const auto missing = orvex::missingStandIns(kPrograms); !missing.empty()) {
        std::string names;
        for (const std::string &name : missing)
            names += (names.empty() ? "" : ", ") + name;
        rec_print("vorn-recovery: ORVEX_COMMAND_DIR %s has no stand-in for %s; refusing to run\n",
                  std::getenv("ORVEX_COMMAND_DIR"), names.c_str());
        return 1;
    }
    StopSignal stop;
    if (const int error = stop.installHandler(); error != 0) {
        rec_print("vorn-recovery: can't make the stop pipe: %s; refusing to run\n", std::strerror(error));
        return 1;
    }
    Runner runner(orvex::commandRunner());
    runner.setDeviceStatus(5);

    FrontPanel panel;
    Screen screen(panel.lcd(), rec_versionText(orvex::devicePath("/etc/fs-release")));
    Menu *menuForRedraw = nullptr;
    Installer installer(runner, screen, [&] {
        stop.sleepFor(2000);
        runner.setDeviceStatus(5);
        stop.sleepFor(1000);
        screen.redrawAll([&] { return menuForRedraw && menuForRedraw->redrawDialog(); });
    });
    Menu menu(screen, installer);
    menuForRedraw = &menu;

    // Busy until the update steps are done: the watcher must not power off
    // during them, however late it starts.
    installer.setBusy(true);
    PowerWatcher watcher(runner, installer.busyFlag(), stop);
    watcher.start();

    panel.gpio().init();
    panel.frontInit();
    screen.clearScreen();
    screen.drawVersion();

    Ota ota(runner, screen, installer);
    ota.runOta();
    installer.setBusy(false);

    panel.rotaryInit(screen.mutex(), {[&] { menu.next(); }, [&] { menu.previous(); }, [&] { menu.activate(); }},
                     stop.fd());
    menu.drawMenu();
    screen.drawVersion();

    mainLoop(stop, screen, panel.gpio());

    rec_print("Exiting program\n");
    stop.stop();
    watcher.join();
    panel.joinRotary();
    return 0;
}
