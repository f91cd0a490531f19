#pragma once
// The update steps the main system requested through boot-environment
// flags: root file system, recovery images, board controllers, in this
// order, each only after the ones before it succeeded, then a reboot.
#include "recovery/Installer.hpp"
#include "recovery/Runner.hpp"
#include "recovery/Screen.hpp"

namespace recovery {

enum OtaFlag { otaUpdateOs = 0, otaUpdateRecoveryOs = 1, otaUpdateMcu = 2 };

class Ota {
public:
    Ota(Runner &runner, Screen &screen, Installer &installer)
        : m_runner(runner), m_screen(screen), m_installer(installer) {}

    // Whether the flag's first output line is exactly "true" and a line end.
    bool readOtaFlag(int kind);
    // The update steps; 0 when they succeeded and the reboot was asked for.
    int runOta();

private:
    void clearFlag(const char *name);
    int runFromData(const char *flag, const char *message, int (Installer::*step)());
    void cleanUp(bool keepControllerImages);

    Runner &m_runner;
    Screen &m_screen;
    Installer &m_installer;
};

} // namespace recovery
