// Where a trigger may find its file: the real location of an event's path
// must lie beneath the media folder or one of the browse directories (all
// under the file-system root); and an event that still names an old USB
// mount point is moved to the volume under the public folder that holds the
// file.
#include "voicefileplayer/Requests.hpp"
#include "RequestsInternal.hpp"

#include <log/Log.hpp>
#include <utilities/Access.hpp>
#include <utilities/DevicePath.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace vfp {

namespace {

// Guards g_browseDirs.
std::mutex g_dirsMutex;
std::vector<std::string> g_browseDirs{"/mnt/usb_front", "/mnt/usb_back"};

// Returns a copy so that the slow path lookups run without the lock.
std::vector<std::string> browseDirs() {
    std::lock_guard lock(g_dirsMutex);
    return g_browseDirs;
}

bool isDir(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves symbolic links and dot-dot parts; empty when the path does not exist.
std::string realPath(const std::string &path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Compares whole path components: /media/usb2/a is not beneath /media/usb, because the character
// after the root is 2 and not a slash. An empty root contains nothing.
bool beneath(const std::string &path, const std::string &root) {
    return !root.empty() && (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                              (root.back() == '/' || path[root.size()] == '/')));
}

} // namespace

void setBrowseDirs(std::vector<std::string> dirs) {
    std::lock_guard lock(g_dirsMutex);
    g_browseDirs = std::move(dirs);
}

// Tries the run-time path first, then the stored path under each browse directory in list order.
// Roots that do not exist are left out.
std::string resolvePlayable(const std::string &runtimePath, const std::string &storedPath) {
    std::vector<std::string> roots;
    std::vector<std::string> candidates{orvex::devicePath(runtimePath)};
    if (const std::string media = realPath(orvex::devicePath(kMediaRoot)); !media.empty())
        roots.push_back(media);
    for (const std::string &dir : browseDirs()) {
        const std::string d = orvex::devicePath(dir);
        if (const std::string real = realPath(d); !real.empty())
            roots.push_back(real);
        candidates.push_back(d + "/" + storedPath);
    }
    for (const std::string &c : candidates) {
        const std::string real = realPath(c);
        if (real.empty())
            continue;
        // The check uses the resolved path and returns that same path, so a link or dot-dot part
        // is judged by where it leads. A candidate outside the roots is logged and the next one
        // tried.
        for (const std::string &root : roots) {
            if (beneath(real, root))
                return real;
        }
        log_error("refused: %s lies outside the media folders", c.c_str());
    }
    return {};
}

} // namespace vfp

using namespace vfp;

bool vfp_relocateUsbPath(uint16_t index) {
    if (index >= kEventCount)
        return false;
    VoiceFileEvent event{};
    {
        // The event is copied so that the directory search runs without the state lock.
        std::lock_guard lock(state().mutex);
        event = state().store.events[index];
    }
    // The stored path may fill its array without a terminator, hence the bounded length.
    const std::string path(event.filePath, strnlen(event.filePath, sizeof event.filePath));
    if (path.rfind("/mnt/usb", 0) != 0)
        return false;
    // Skips ten characters, the length of a prefix like /mnt/usb1/, so /mnt/usb1/song.mp3 gives
    // song.mp3. At most 90 characters are kept.
    const std::string name = path.size() > 10 ? path.substr(10, 90) : std::string();
    log_info("Old location received, search for it in new usb folders : %s", name.c_str());
    const std::string usb = orvex::devicePath("/mnt/data/public/usb/");
    DIR *dir = ::opendir(usb.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string volume = entry->d_name;
        if (volume == "." || volume == ".." || !isDir(usb + volume))
            continue;
        log_info("Volume name: %s", volume.c_str());
        if (!orvex::pathAllows(usb + volume + "/" + name, F_OK))
            continue;
        log_info("We found the file!!");
        // The new path is relative, for example usb/STICK/song.mp3, and is cut to the size of the
        // field.
        std::snprintf(event.filePath, sizeof event.filePath, "usb/%s/%s", volume.c_str(), name.c_str());
        auto rec = std::make_unique<cmd_record_t>();
        prop::writeAnswer(eventType(), rec.get(), kVoiceFileBase + index, &event);
        cmd_sendData_t sd;
        // The change is made as the service's own, with updates on, and endUpdate() closes this
        // context even if the setter refuses.
        beginOwnChange(sd, true);
        // True only when the store accepted the new path; finding the file alone is not enough.
        found = setWorker(rec.get(), &event, false, eCmd_accessLevel_internal, &sd) == 0;
        requests().endUpdate(&sd);
        // The first volume in directory order that has the file wins.
        break;
    }
    ::closedir(dir);
    return found;
}
