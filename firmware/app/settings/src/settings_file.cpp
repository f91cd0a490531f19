// The settings files on disk: the look at the record heads of a file, the
// start-up's choice between override, settings file and backup copy, and the
// crash handler's setting aside of the file in use.
#include "app/settings.hpp"
#include "settings_internal.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>
#include <utilities/Access.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/FdIo.hpp>
#include <utilities/UniqueFd.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The file the start-up replays and the name it is set aside under after a
// crash: fixed buffers, so the signal handler needs no allocation.
char g_inUse[512];
char g_aside[520];

// Removes the temporary files a save leaves behind when it is interrupted
// (".vorn.sav.XXXXXX", ".vorn.bak.XXXXXX" in the settings folder).
void removeStaleTemporaries() {
    const std::string folder = orvex::devicePath(settings::kFolder);
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        for (const char *prefix : {".vorn.sav.", ".vorn.bak."}) {
            const size_t n = std::strlen(prefix);
            if (name.size() == n + 6 && name.compare(0, n, prefix) == 0) {
                const std::string path = folder + "/" + name;
                if (::unlink(path.c_str()) == 0)
                    log_info("removed unfinished %s", path.c_str());
            }
        }
    }
    ::closedir(dir);
}

void setInUse(const std::string &path) {
    std::snprintf(g_inUse, sizeof g_inUse, "%s", path.c_str());
    std::snprintf(g_aside, sizeof g_aside, "%s.crash", path.c_str());
}

} // namespace

namespace settings {

size_t countRecords(const uint8_t *data, size_t size, bool *whole) {
    size_t records = 0;
    size_t at = 0;
    while (size - at >= eCmd_cmdOffset_max) {
        const size_t step = eCmd_cmdOffset_max + cmd_getBe16(data + at + 6);
        if (step > size - at)
            break;
        at += step;
        ++records;
    }
    *whole = size > 0 && at == size;
    return records;
}

} // namespace settings

std::string settings_savPath() {
    return orvex::devicePath("/mnt/settings/vorn.sav");
}

std::string settings_bakPath() {
    return orvex::devicePath("/mnt/settings/vorn.bak");
}

std::string settings_loadPath() {
    return orvex::devicePath("/mnt/settings/vorn.load");
}

settings_fileCheck_t settings_checkFile(const std::string &path) {
    settings_fileCheck_t check;
    // Non-blocking: a FIFO put in place of a file must not stall the start-up.
    const orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return check;
    check.exists = true;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return check;
    check.size = static_cast<size_t>(st.st_size);
    if (check.size == 0 || check.size > settings::kMaxFile)
        return check;
    std::vector<uint8_t> data(check.size);
    if (!orvex::readFull(fd.get(), data.data(), data.size()))
        return check;
    check.records = settings::countRecords(data.data(), data.size(), &check.whole);
    return check;
}

settings_choice_t settings_chooseFile() {
    removeStaleTemporaries();
    settings_choice_t choice;
    const std::string load = settings_loadPath();
    if (orvex::pathAllows(load, F_OK)) {
        const settings_fileCheck_t check = settings_checkFile(load);
        if (check.whole) {
            choice.source = eSettingsSrc_load;
            choice.path = load;
            choice.check = check;
            return choice;
        }
        // A damaged override would replace every setting by its defaults:
        // keep the settings and the override (for a look), load the settings.
        const std::string aside = load + ".bad";
        log_error("%s damaged (%zu bytes, %zu whole records), not loaded; kept as %s", load.c_str(), check.size,
                  check.records, aside.c_str());
        if (::rename(load.c_str(), aside.c_str()) != 0)
            log_error("errno: [%d] %s", errno, std::strerror(errno));
    }
    choice.source = eSettingsSrc_sav;
    choice.path = settings_savPath();
    const settings_fileCheck_t sav = settings_checkFile(choice.path);
    choice.check = sav;
    if (sav.whole)
        return choice;
    const std::string bak = settings_bakPath();
    const settings_fileCheck_t copy = settings_checkFile(bak);
    if (copy.whole) {
        log_warning("%s %s (%zu bytes, %zu whole records): loading the backup copy %s (%zu records)",
                    choice.path.c_str(), sav.exists ? (sav.size == 0 ? "empty" : "cut") : "missing", sav.size,
                    sav.records, bak.c_str(), copy.records);
        choice.source = eSettingsSrc_bak;
        choice.path = bak;
        choice.check = copy;
    }
    return choice;
}

const char *settings_fileInUse() {
    return g_inUse;
}

void settings::rememberInUse(const std::string &path) {
    setInUse(path);
}

bool settings_setAsideAfterCrash() {
    const uint32_t state = settings_state.load();
    if ((state & (eSettings_replaying | eSettings_refreshing)) == 0 || g_inUse[0] == '\0')
        return false;
    return ::rename(g_inUse, g_aside) == 0;
}
