/*
 * Controls SHARC cores through the Linux remoteproc sysfs attributes. A start runs the whole
 * chain: stop the core, give the kernel its firmware directory, choose an image by name, write
 * that name to the core's firmware attribute, then write the start command. The calls share a
 * SharcCore, whose running flag is refreshed from the state attribute and decides whether a stop
 * has to be written. Failures come back as -1, and the chain ends at the first one.
 */
#include "sharc/SharcCore.hpp"

#include "devio/DeviceIo.hpp"
#include "log/Log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace sharc {
namespace {

// Longest file name, in bytes, that newestFirmware accepts; longer ones are passed over as if
// absent.
constexpr std::size_t kMaxImageName = 254;
constexpr const char *kLoaderPath = "/sys/module/firmware_class/parameters/path";

// The index counts from 0 here, while image names and some log lines count cores from 1.
std::string remoteprocAttr(unsigned index, const char *attr) {
    return "/sys/class/remoteproc/remoteproc" + std::to_string(index) + "/" + attr;
}

// Writes a sysfs attribute the way a shell redirection would (truncating),
// reporting a short or refused write.
bool writeAttr(const std::string &path, std::string_view text) {
    const int fd = hal::devOpen(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        n = hal::devWrite(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // Closed before the results are combined, so the descriptor is released after a failed write
    // too, and an error reported only by close still fails the call.
    const bool closed = hal::devClose(fd) == 0;
    return n == static_cast<ssize_t>(text.size()) && closed;
}

// The first line of an attribute, without its newline.
bool readFirstLine(const std::string &path, std::string &line) {
    const int fd = hal::devOpen(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One read of at most 512 bytes: a longer line is cut there, and an empty attribute gives an
    // empty line and true.
    char buf[512];
    ssize_t n;
    do {
        n = hal::devRead(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    hal::devClose(fd);
    if (n < 0)
        return false;
    std::string_view text(buf, static_cast<std::size_t>(n));
    line.assign(text.substr(0, text.find('\n')));
    return true;
}

// remoteproc takes a command written to "state" before the write returns; a
// slower driver may show the command itself for a moment. Waits (bounded) until
// the attribute no longer reads back the command, so a following command is
// not written over one the driver has not taken yet.
void awaitCommandTaken(const std::string &path, std::string_view command) {
    constexpr int kWaitMs = 1000;
    std::string line;
    for (int waited = 0; waited < kWaitMs; ++waited) {
        // An unreadable attribute ends the wait as well, and running out of time is not reported
        // to the caller.
        if (!readFirstLine(path, line) || line != command)
            return;
        ::usleep(1000);
    }
}

} // namespace

// Newest means the greatest name in plain string order; file times play no part. For coreIndex 0
// the prefix is "Vorn_SHARC_core1_", so of two matches ending in _0102.ldr and _0110.ldr the
// second wins.
bool newestFirmware(unsigned coreIndex, const std::string &dir, std::string &name) {
    const std::string prefix = "Vorn_SHARC_core" + std::to_string(coreIndex + 1) + "_";
    constexpr std::string_view suffix = ".ldr";
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec)
        return false;
    bool found = false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const std::string file = it->path().filename().string();
        if (file.size() < prefix.size() + suffix.size() || !file.starts_with(prefix) || !file.ends_with(suffix))
            continue;
        if (!it->is_regular_file(ec) || file.size() > kMaxImageName)
            continue;
        // Testing found first keeps whatever the caller left in name out of the comparison.
        if (!found || file > name) {
            name = file;
            found = true;
        }
    }
    return found;
}

} // namespace sharc

using sharc::SharcCore;

// Only fills in the description; no attribute is read, so the core's real state is unknown until
// sharc_readState.
SharcCore sharc_createCore(unsigned index, unsigned count, const std::string &firmwareDir) {
    SharcCore core;
    char name[33];
    std::snprintf(name, sizeof name, "sharcDsp%u", index);
    core.name = name;
    core.index = index;
    core.count = count;
    core.firmwareDir = firmwareDir;
    return core;
}

// Returns -1 for an index outside count or an unreadable attribute, leaving the running flag as it
// was.
int sharc_readState(SharcCore *core) {
    if (!LIB_ASSERT(core != nullptr) || core->index >= core->count)
        return -1;
    std::string line;
    if (!sharc::readFirstLine(sharc::remoteprocAttr(core->index, "state"), line))
        return -1;
    core->running = line.find("running") != std::string::npos;
    return 0;
}

int sharc_stopCore(SharcCore *core) {
    if (sharc_readState(core) != 0)
        return -1;
    if (!core->running)
        return 0;
    log_info("Stopping core %u", core->index + 1);
    if (!sharc::writeAttr(sharc::remoteprocAttr(core->index, "state"), "stop\n")) {
        log_error(" Unable to stop Core %u", core->index + 1);
        return -1;
    }
    // Compared without the newline that was written, because readFirstLine strips it.
    sharc::awaitCommandTaken(sharc::remoteprocAttr(core->index, "state"), "stop");
    (void)sharc_readState(core);
    core->running = false;
    return 0;
}

int sharc_findFirmware(unsigned coreIndex, const std::string &dir, std::string &name) {
    if (!sharc::newestFirmware(coreIndex, dir, name)) {
        log_error("Sharc firmware not found");
        return -1;
    }
    return 0;
}

// The order matters: remoteproc refuses a new firmware name while the core is running, and the
// name is looked up in the directory set just before.
int sharc_startCore(SharcCore *core) {
    if (sharc_stopCore(core) != 0)
        return -1;
    // No newline is added, unlike for the other attributes: the kernel would take it as part of
    // the path.
    if (!sharc::writeAttr(sharc::kLoaderPath, core->firmwareDir))
        return -1;
    std::string name;
    if (sharc_findFirmware(core->index, core->firmwareDir, name) != 0)
        return -1;
    std::error_code ec;
    if (!std::filesystem::exists(core->firmwareDir + "/" + name, ec)) {
        log_error(" %s does not exists", name.c_str());
        return -1;
    }
    core->firmwareFile = name;
    if (!sharc::writeAttr(sharc::remoteprocAttr(core->index, "firmware"), name + "\n"))
        return -1;
    if (sharc_readState(core) != 0)
        return -1;
    // The state was read afresh, so a core that came up since the first stop is stopped again.
    if (core->running && sharc_stopCore(core) != 0)
        return -1;

    log_info("Starting core %u file %s", core->index + 1, name.c_str());
    core->running = false;
    if (!sharc::writeAttr(sharc::remoteprocAttr(core->index, "state"), "start\n")) {
        log_error(" Unable to start sharc core %u", core->index);
        return -1;
    }
    // An accepted start command already counts as success; the running flag tells whether the core
    // was seen running.
    if (sharc_readState(core) == 0 && core->running)
        log_info("Sharc core %u running", core->index);
    return 0;
}

// Returns 1 when the loaded name differs from the chosen image on disk and is not
// kDefaultCore1Firmware, 0 otherwise, and -1 when either name can't be had.
int sharc_checkFirmwareVersion(const SharcCore &core0) {
    const std::string attr = sharc::remoteprocAttr(0, "firmware");
    std::string loaded;
    if (!sharc::readFirstLine(attr, loaded)) {
        log_error("%s", attr.c_str());
        return -1;
    }
    if (loaded.empty())
        return -1;
    log_info("loaded Fw      %s", loaded.c_str());
    std::string onDisk;
    if (sharc_findFirmware(0, core0.firmwareDir, onDisk) != 0)
        return -1;
    log_info("file system Fw %s", onDisk.c_str());
    return loaded != onDisk && loaded != sharc::kDefaultCore1Firmware ? 1 : 0;
}
