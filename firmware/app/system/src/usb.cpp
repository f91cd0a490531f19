// USB stick mounting and the main loop's USB steps.
#include "app/usb.hpp"

#include "app/system_ops.hpp"

#include <log/Log.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/DevicePath.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Mounts USB sticks and removes them again by comparing the device folder with a small table of
// slots. A round clears the present marks, scans for disks and partitions, lets usb_mount mark or
// mount them, and finally unmounts the mounted slots that stayed unmarked. Folders left behind are
// handled by a clean-up that runs a fixed number of rounds after the latest request. The table and
// the clean-up counters are plain variables without a lock, so these functions belong on one
// thread.
constexpr size_t kMaxEntries = 25;
constexpr size_t kMaxEntryName = 19;
constexpr size_t kMaxLabel = 255;
constexpr size_t kMaxBlkidLine = 1024;
constexpr unsigned kCleanupRounds = 99;

usb_slot_t s_slots[kUsbSlots] = {};

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;
bool s_cleanupRequested = false;
unsigned s_cleanupCount = 0;
bool s_started = false; // the first round asks for a clean-up of earlier runs' folders

// "sd", letters, then nothing (a disk) or digits (a partition).
bool splitDeviceName(std::string_view name, std::string_view *disk, bool *partition) {
    // For "sda1" letters ends at 3, so disk is "sda" and partition is true; for "sda" partition is
    // false. "sd1" has no letter and "sda1x" has a rest, so both are refused with the outputs
    // untouched. disk points into name and must not outlive it.
    if (name.size() < 3 || name.substr(0, 2) != "sd")
        return false;
    size_t i = 2;
    while (i < name.size() && std::islower(static_cast<unsigned char>(name[i])))
        ++i;
    if (i == 2)
        return false;
    const size_t letters = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
        ++i;
    if (i != name.size())
        return false;
    *disk = name.substr(0, letters);
    *partition = letters != name.size();
    return true;
}

// Keeps letters, digits, ".", "_" and "-"; a space becomes "_".
std::string cleanName(std::string_view raw) {
    std::string out;
    // The result becomes a folder name, so a slash is dropped like other characters outside the
    // list, and "." and ".." end up empty. "MY STICK" gives "MY_STICK".
    for (unsigned char c : raw.substr(0, kMaxLabel)) {
        if (c == ' ')
            out += '_';
        else if (std::isalnum(c) || c == '.' || c == '_' || c == '-')
            out += char(c);
    }
    if (out == "." || out == "..")
        out.clear();
    return out;
}

// The text after key (such as LABEL=") up to the next double quote; key
// must start the line's field (after a space).
bool quotedField(std::string_view line, std::string_view key, std::string *out) {
    size_t at = 0;
    while ((at = line.find(key, at)) != std::string_view::npos) {
        // The space keeps LABEL=" from matching inside PARTLABEL=" and UUID=" inside PARTUUID=";
        // such a hit is passed over and the search goes on one character later.
        if (at > 0 && line[at - 1] == ' ')
            break;
        ++at;
    }
    if (at == std::string_view::npos)
        return false;
    const size_t start = at + key.size();
    const size_t end = line.find('"', start);
    *out = std::string(line.substr(start, (end == std::string_view::npos ? line.size() : end) - start));
    return true;
}

std::string folderPath(const std::string &name) {
    return std::string(kUsbFolder) + name;
}

bool inUseByOtherSlot(const std::string &mountPoint) {
    return std::any_of(std::begin(s_slots), std::end(s_slots),
                       [&](const usb_slot_t &s) { return s.mounted && mountPoint == s.mountPoint; });
}

// Creates the usb folder (and its parents) and the mount point; true when
// the mount point was created here.
bool createMountPoint(const std::string &mountPoint, bool *created) {
    *created = false;
    std::string path;
    std::string_view rest(mountPoint);
    // Starts behind the leading slash, so "/a/b" tries "/a" and then "/a/b". A folder that exists
    // already is fine. created is set for the last one alone, because the caller may remove just a
    // mount point that was not there before.
    size_t start = 1;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos)
            end = rest.size();
        path = std::string(rest.substr(0, end));
        const std::string real = orvex::devicePath(path);
        if (::mkdir(real.c_str(), 0755) == 0) {
            if (end == rest.size())
                *created = true;
        } else if (errno != EEXIST) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void unmountSlot(unsigned index) {
    usb_slot_t &slot = s_slots[index];
    // The path is taken first because the slot is cleared below. rmdir removes an empty folder and
    // nothing more; one that stays is tried again by the clean-up requested at the end.
    const std::string real = orvex::devicePath(slot.mountPoint);
    app::systemOps().detachUnmount(real);
    slot.mounted = 0;
    ::rmdir(real.c_str());
    log_info("unmounted %d usb", int(index));
    std::memset(slot.device, 0, sizeof slot.device);
    std::memset(slot.mountPoint, 0, sizeof slot.mountPoint);
    usb_requestCleanup();
}

void cleanupStaleFolders() {
    const std::string folder = orvex::devicePath(kUsbFolder);
    DirPtr dir(::opendir(folder.c_str()));
    if (!dir) {
        log_error("Failed opening dir %s", kUsbFolder);
        return;
    }
    log_info("Check for unused dir in %s", kUsbFolder);
    // Collected first and removed afterwards, so that the folder does not change while readdir
    // walks through it.
    std::vector<std::string> stale;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folderPath(name);
        struct stat st {};
        if (::lstat(orvex::devicePath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const bool used = std::any_of(std::begin(s_slots), std::end(s_slots),
                                      [&](const usb_slot_t &s) { return path == s.mountPoint; });
        if (!used)
            stale.push_back(path);
    }
    for (const std::string &path : stale) {
        log_info("Unmount and remove %s", path.c_str());
        const std::string real = orvex::devicePath(path);
        app::systemOps().detachUnmount(real);
        // Never recursive: a folder that still holds data stays.
        ::rmdir(real.c_str());
    }
}

} // namespace

// Takes the label from the device's line, or the UUID if the line has no label. A label that
// cleanName empties gives an empty result and does not fall back to the UUID; usb_mount then uses
// the device name.
std::string usb_nameFromBlkid(const std::string &output, const std::string &devicePath) {
    const std::string prefix = devicePath + ": ";
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > kMaxBlkidLine)
            line.resize(kMaxBlkidLine);
        // The colon and space in the prefix keep "/dev/sda1" from matching the line of
        // "/dev/sda10".
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value;
        if (quotedField(line, "LABEL=\"", &value))
            return cleanName(value);
        if (quotedField(line, "UUID=\"", &value))
            return cleanName(value);
    }
    return "";
}

// Marks a device that already has a slot as present, or mounts a new one into the first free slot.
// The result is 0 in every case; a failed mount shows in the log and leaves the slot free, so a
// later round tries again.
uint32_t usb_mount(const char *name) {
    std::string_view disk;
    bool partition = false;
    if (name == nullptr || std::strlen(name) > kMaxEntryName || !splitDeviceName(name, &disk, &partition))
        return 0;
    const std::string device = std::string("/dev/") + name;
    bool known = false;
    for (usb_slot_t &slot : s_slots) {
        if (device == slot.device) {
            slot.present = 1;
            known = true;
        }
    }
    if (known)
        return 0;
    usb_slot_t *free = nullptr;
    for (usb_slot_t &slot : s_slots) {
        if (!slot.mounted) {
            free = &slot;
            break;
        }
    }
    if (free == nullptr)
        return 0;

    orvex::CommandRunnerInterface &runner = orvex::commandRunner();
    const orvex::CommandResult blkid = runner.run({"blkid"});
    if (blkid.status == 127 && blkid.output.empty())
        log_error("executing blkid");
    std::string folder = usb_nameFromBlkid(blkid.output, device);
    if (folder.empty())
        folder = name; // never the usb folder itself
    std::string mountPoint = folderPath(folder);
    // Two sticks can carry the same label: with DATA taken, the device sdb1 gets DATA_sdb1. A path
    // too long for the slot falls back to the device name, because the memcpy below copies the
    // full length.
    if (inUseByOtherSlot(mountPoint))
        mountPoint += std::string("_") + name;
    if (mountPoint.size() >= sizeof free->mountPoint)
        mountPoint = folderPath(name);

    bool created = false;
    const std::string realPoint = orvex::devicePath(mountPoint);
    if (!createMountPoint(mountPoint, &created)) {
        log_error("mounting usb: %s failed Reason: %s [%d]\n", device.c_str(), std::strerror(errno), errno);
        return 0;
    }
    const orvex::CommandResult mount =
        runner.run({"mount", "-o", "nosuid,nodev,noexec", orvex::devicePath(device), realPoint});
    if (!mount.ok()) {
        if (mount.status == 127) {
            app::systemOps().detachUnmount(realPoint);
            log_error("mounting usb: %s failed Reason: %s [%d]\n", device.c_str(), "mount could not be run",
                      mount.status);
        } else {
            log_error("mounting usb: %s failed Reason: %s [%d]\n", device.c_str(), "mount exit status", mount.status);
        }
        if (created)
            ::rmdir(realPoint.c_str());
        std::memset(free->mountPoint, 0, sizeof free->mountPoint);
        return 0;
    }
    free->mounted = 1;
    // Must be set here too: the round clears the marks before the scan and unmounts slots without
    // one at its end, so a fresh mount would be undone at once.
    free->present = 1;
    std::memset(free->device, 0, sizeof free->device);
    std::memset(free->mountPoint, 0, sizeof free->mountPoint);
    std::memcpy(free->device, device.data(), std::min(device.size(), sizeof free->device - 1));
    std::memcpy(free->mountPoint, mountPoint.data(), mountPoint.size());
    log_info("mounting usb: %s -> %s", device.c_str(), mountPoint.c_str());
    return 0;
}

void usb_mainLoopRound() {
    if (!s_started) {
        s_started = true;
        usb_requestCleanup();
    }
    for (usb_slot_t &slot : s_slots)
        slot.present = 0;

    bool scanned = false;
    {
        const std::string dev = orvex::devicePath("/dev/");
        DirPtr dir(::opendir(dev.c_str()));
        if (!dir) {
            log_error("Failed opening dev dir");
        } else {
            scanned = true;
            std::vector<std::string> names;
            while (const dirent *entry = ::readdir(dir.get())) {
                if (names.size() >= kMaxEntries)
                    break;
                const std::string_view name(entry->d_name);
                std::string_view disk;
                bool partition = false;
                if (name.size() > kMaxEntryName || !splitDeviceName(name, &disk, &partition))
                    continue;
                bool isDir = entry->d_type == DT_DIR;
                // Some filesystems do not report a type in the directory entry, so lstat decides.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir = ::lstat((dev + std::string(name)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (!isDir)
                    names.emplace_back(name);
            }
            // Works on the collected names, since a disk entry can come before its partitions.
            // With sda, sda1 and sda2 the two partitions are mounted; with sda alone, sda is. If
            // partitions appear later, the disk is no longer marked and its slot is unmounted at
            // the end of the round.
            for (const std::string &name : names) {
                std::string_view disk;
                bool partition = false;
                splitDeviceName(name, &disk, &partition);
                if (partition) {
                    usb_mount(name.c_str());
                    continue;
                }
                // A disk is mounted as a whole only when none of its partitions is there.
                const bool hasPartition = std::any_of(names.begin(), names.end(), [&](const std::string &other) {
                    std::string_view otherDisk;
                    bool otherPartition = false;
                    return splitDeviceName(other, &otherDisk, &otherPartition) && otherPartition && otherDisk == disk;
                });
                if (!hasPartition)
                    usb_mount(name.c_str());
            }
        }
    }

    // The counter goes up while a request is open, and the work is done when it reaches 100. A new
    // request sets it back to 0.
    if (s_cleanupRequested && ++s_cleanupCount > kCleanupRounds) {
        cleanupStaleFolders();
        s_cleanupRequested = false;
        s_cleanupCount = 0;
    }

    // Without a scan nothing is known to be gone: the slots stay.
    if (!scanned)
        return;
    for (unsigned i = 0; i < kUsbSlots; ++i) {
        if (s_slots[i].mounted && !s_slots[i].present)
            unmountSlot(i);
    }
}

void usb_requestCleanup() {
    // Counted from the latest request: about 10 s after the last unmount.
    s_cleanupCount = 0;
    s_cleanupRequested = true;
}

const usb_slot_t &usb_slot(unsigned index) {
    // The index wraps, so a value from kUsbSlots on refers to a valid slot again.
    return s_slots[index % kUsbSlots];
}

// Forgets the table without unmounting anything; the next round then starts like the first one and
// asks for a clean-up.
void usb_reset() {
    std::memset(s_slots, 0, sizeof s_slots);
    s_cleanupRequested = false;
    s_cleanupCount = 0;
    s_started = false;
}
