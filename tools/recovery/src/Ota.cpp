/*
 * Runs the updates that flags in the U-Boot environment ask for, in the order OS, recovery,
 * microcontrollers, and stops at the first failure. Each flag is cleared before its step starts,
 * so a step that fails or hangs is not repeated at every boot, while steps not reached keep
 * theirs. Success ends in a reboot.
 */
#include "recovery/Ota.hpp"

#include "recovery/Console.hpp"

#include <chrono>

namespace recovery {

namespace {

constexpr const char *kFlagNames[] = {"updateos", "updaterecoveryos", "updatemcu"};
constexpr size_t kFlagLineMax = 255;

} // namespace

// kind indexes kFlagNames, so the otaUpdate constants must follow that order. Only the exact line
// "true" with its line feed counts as set; a failed command, empty output or a missing line end
// all mean false.
bool Ota::readOtaFlag(int kind) {
    const char *name = kFlagNames[kind];
    Command command{{"fw_printenv", "-n", name}, {}};
    command.options.timeLimit = std::chrono::seconds(10);
    const auto result = m_runner.capture(command);
    if (!result) {
        rec_print("Error: %s", commandLine(command).c_str());
        return false;
    }
    if (result->output.empty()) {
        rec_print("Error: %s, no output\n", commandLine(command).c_str());
        return false;
    }
    // The first line, at most 255 characters, with its line end.
    std::string line = result->output.substr(0, result->output.find('\n') + 1);
    if (line.size() > kFlagLineMax)
        line.resize(kFlagLineMax);
    rec_print("%s: %s", name, line.c_str());
    return line == "true\n";
}

void Ota::clearFlag(const char *name) {
    m_runner.runQuiet({{"fw_setenv", name, "false"}, {}});
}

int Ota::runFromData(const char *flag, const char *message, int (Installer::*step)()) {
    clearFlag(flag);
    rec_print("%s\n", message);
    if (m_installer.mountData() != 0) {
        m_screen.setStatus("Could not mount OTA partition", colour::red);
        return -1;
    }
    // The source is released whatever the step returned, since the mount succeeded. A step must
    // return 0 for success.
    const int result = (m_installer.*step)();
    m_installer.releaseSource();
    return result;
}

void Ota::cleanUp(bool keepControllerImages) {
    // Controller images whose step has not run yet stay for the next boot,
    // which still has updatemcu set.
    if (keepControllerImages)
        return;
    if (m_installer.mountData(true) != 0)
        return;
    m_installer.removeControllerImages();
    m_installer.releaseSource();
}

int Ota::runOta() {
    m_screen.setTitle("Vorn Recovery - OTA");
    m_installer.setBusy(true);
    clearFlag("recoveryboolean");
    const bool updateOs = readOtaFlag(otaUpdateOs);
    const bool updateRecovery = readOtaFlag(otaUpdateRecoveryOs);
    const bool updateMcu = readOtaFlag(otaUpdateMcu);

    if (!updateOs && !updateRecovery && !updateMcu) {
        rec_print("No OTA update needed\n");
        // Controller images left over from earlier are removed even when nothing is to be updated.
        cleanUp(false);
        m_installer.setBusy(false);
        return -1;
    }
    bool ok = true;
    bool mcuRan = false;
    if (updateOs)
        ok = runFromData("updateos", "---- OTA update OS", &Installer::installFilesystem) == 0;
    if (ok && updateRecovery)
        ok = runFromData("updaterecoveryos", "---- OTA update Recovery", &Installer::installRecoveryOs) == 0;
    if (ok && updateMcu) {
        clearFlag("updatemcu");
        rec_print("---- OTA update MCUs\n");
        mcuRan = true;
        ok = m_installer.installMcus() == 0;
    }
    if (!ok) {
        // If the OS step fails while updatemcu is set, mcuRan is still false and the images stay.
        // If the controller step itself failed, its flag is already cleared and the images go.
        cleanUp(updateMcu && !mcuRan);
        m_installer.setBusy(false);
        return -1;
    }
    m_screen.setStatusTitle("OTA Update");
    m_screen.setStatus("Success", colour::green);
    cleanUp(false);
    m_installer.setBusy(false);
    m_screen.setStatus("rebooting", colour::green);
    m_installer.reboot();
    return 0;
}

} // namespace recovery
