#pragma once
// The two SHARC cores as the kernel's remoteproc interface runs them: one
// record per core, stopping and starting a core with the newest firmware
// image found beside the program, and the check of the loaded image.
// The sysfs attributes are written directly; no shell is involved.
#include <string>

namespace sharc {

inline constexpr unsigned kCoreCount = 2;
inline constexpr const char *kDefaultCore1Firmware = "adi_adsp_core1_fw.ldr";

struct SharcCore {
    std::string name;   // "sharcDsp%d"
    unsigned index = 0; // remoteproc number
    unsigned count = kCoreCount;
    std::string firmwareDir;  // the program's own directory
    std::string firmwareFile; // image chosen at the last start
    bool running = false;     // the kernel reported "running" at the last reading
};

// The image of a core (index 0: "Vorn_SHARC_core1_*.ldr", 1: "Vorn_SHARC_core2_*.ldr") whose name sorts last.
bool newestFirmware(unsigned coreIndex, const std::string &dir, std::string &name);

} // namespace sharc

sharc::SharcCore sharc_createCore(unsigned index, unsigned count, const std::string &firmwareDir);
int sharc_readState(sharc::SharcCore *core);
int sharc_stopCore(sharc::SharcCore *core);
int sharc_startCore(sharc::SharcCore *core);
int sharc_findFirmware(unsigned coreIndex, const std::string &dir, std::string &name);
// 1 when the image loaded in core index 0 is neither the one on the file
// system nor the kernel's default, 0 otherwise, -1 when a name is missing.
int sharc_checkFirmwareVersion(const sharc::SharcCore &core0);
