/*
 * Carries out an update in two rounds over its files, first moving every download to its target,
 * then making every link, with each round tried a second time if it fails. A file's state records
 * how far it got: 1 downloaded, 2 in place, 3 link done. What was moved is noted in m_installed,
 * from which a failed run is undone in reverse and a successful one drops the kept files. Only
 * after that point do the root file-system command and the reboot run. RootfsWritable brackets the
 * work, so the remount to read-only happens on each way out of install().
 */
#include "Install.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/Access.hpp"
#include "utilities/DevicePath.hpp"

namespace monitor {

namespace fs = std::filesystem;

namespace {

constexpr int kRemountTries = 30;
constexpr uint32_t kRemountRetryMs = 1000;

// Whether something (a regular file or a link) is at path.
bool isFileOrLink(const std::string &path) {
    // lstat() looks at the link itself, so a link whose destination is missing still counts and is
    // later moved aside as a link.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool runLogged(orvex::CommandRunnerInterface &runner, const std::vector<std::string> &argv) {
    const orvex::CommandResult result = runner.run(argv);
    // A status that was lost tells nothing (its 127 is not the program's):
    // the outcome is not known, and not taken for success.
    if (result.statusLost)
        log_error("system: %s => exit status lost, outcome not known", orvex::commandText(argv).c_str());
    else if (!result.ok())
        log_error("system: %s => %d", orvex::commandText(argv).c_str(), result.status);
    return result.ok();
}

} // namespace

// Pending writes are flushed before the mount command. With 30 tries and no sleep after the last
// one, a mount that keeps failing costs 29 waits of 1000 ms, about 29 s plus the commands. Nothing
// is returned, so the caller learns of a failure only through the operations that follow.
void rootfs_remount(bool writable, orvex::CommandRunnerInterface &runner, const Sleeper &sleep) {
    log_info("remounting rootfs: %s", writable ? "writable" : "readonly");
    ::sync();
    const std::vector<std::string> argv = {"mount", "-o", writable ? "remount,rw" : "remount,ro", "/"};
    for (int attempt = 1; attempt <= kRemountTries; ++attempt) {
        if (runLogged(runner, argv))
            return;
        if (attempt < kRemountTries)
            sleep(kRemountRetryMs);
    }
}

// Picks the folder whose write permission matters: a directory is tested itself, a file through
// its parent, since creating or renaming an entry needs write access to the folder. With type none
// nothing is tested or remounted, and the destructor then does nothing either.
RootfsWritable::RootfsWritable(const Path &path, orvex::CommandRunnerInterface &runner, Sleeper sleep)
    : m_runner(runner), m_sleep(std::move(sleep)) {
    std::string folder;
    switch (path.type()) {
    case Path::type_e::dir:
        folder = path.str();
        break;
    case Path::type_e::file:
        folder = path.parent().str();
        break;
    case Path::type_e::none:
        log_error("unkown file type: %s", path.c_str());
        return;
    }
    if (!orvex::pathAllows(folder, W_OK)) {
        // Set before the remount is tried, so the destructor asks for read-only again even when
        // all tries failed.
        m_remounted = true;
        rootfs_remount(true, m_runner, m_sleep);
    }
}

RootfsWritable::~RootfsWritable() {
    if (m_remounted)
        rootfs_remount(false, m_runner, m_sleep);
}

Installer::Installer(orvex::CommandRunnerInterface &runner, Sleeper sleep)
    : m_runner(runner), m_sleep(std::move(sleep)) {}

// rename() replaces an existing target in one step but works only within one file system. On
// EXDEV, for example with the downloads on a separate data partition, mv copies and deletes
// instead, which is not a single step. Other errors are final for this call.
uint32_t Installer::move(const Path &from, const Path &to) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return eErr_flag_ok;
    if (errno == EXDEV) {
        // Another file system: the system's mv, the paths as arguments.
        return runLogged(m_runner, {"mv", from.str(), to.str()}) ? eErr_flag_ok : eErr_flag_failed;
    }
    log_error("move failed: %s\n %s --> %s", std::strerror(errno), from.c_str(), to.c_str());
    return eErr_flag_failed;
}

// Moves the old file aside, then the download in. For a target /usr/bin/app the old file becomes
// /usr/bin/app.orvex-previous, in the same folder, so a plain rename() is enough both here and
// when it is put back. On failure the state is unchanged, so a second pass takes the file up
// again.
uint32_t Installer::installFile(UpdateFile &file) {
    log_debug("starting install: %s (=> %s)", file.target.c_str(), file.download.c_str());
    // The file replaced is kept beside its target until the installation
    // has succeeded as a whole.
    const Path kept(file.target.str() + kKeepSuffix, Path::type_e::file);
    bool keeping = false;
    // Without a download the existing target is left untouched, so a missing download does not
    // take away the working file.
    if (file.download.exists() && isFileOrLink(file.target.str())) {
        if (::rename(file.target.c_str(), kept.c_str()) != 0) {
            log_error("move failed: %s\n %s --> %s", std::strerror(errno), file.target.c_str(), kept.c_str());
            return eErr_flag_failed;
        }
        keeping = true;
    }
    // prepareMove() and move() work on this copy, so file.target keeps its value for the later
    // undo and for the link.
    Path to = file.target;
    uint32_t result = Path::prepareMove(file.download, to);
    if (result == eErr_flag_ok)
        result = move(file.download, to);
    if (result != eErr_flag_ok) {
        // The old file goes back at once, because this file is not yet in m_installed and
        // rollBack() would not see it. The result returned stays that of the failed step.
        if (keeping && ::rename(kept.c_str(), file.target.c_str()) != 0)
            log_error("move failed: %s\n %s --> %s", std::strerror(errno), kept.c_str(), file.target.c_str());
        return result;
    }
    file.state = 2;
    // Stores a pointer into the update's files, so these must stay where they are in memory until
    // rollBack() or dropKept() has cleared the list.
    m_installed.emplace_back(&file, keeping);
    return eErr_flag_ok;
}

// A file without a link, or whose link equals its target, counts as linked at once; a link to
// itself would be useless. Otherwise the type of the local copy after prepareMove() selects the
// kind of link, and a type that is neither file nor directory gives eErr_flag_invalid with the
// state unchanged.
uint32_t Installer::symlinkFile(UpdateFile &file) {
    if (!file.hasLink() || file.link == file.target) {
        file.state = 3;
        return eErr_flag_ok;
    }
    log_debug("setting symlink: %s (=> %s)", file.link.c_str(), file.target.c_str());
    Path link = file.link;
    const uint32_t result = Path::prepareMove(file.target, link);
    if (result != eErr_flag_ok)
        return result;
    std::error_code ec;
    if (link.type() == Path::type_e::file)
        fs::create_symlink(file.target.str(), link.str(), ec);
    else if (link.type() == Path::type_e::dir)
        fs::create_directory_symlink(file.target.str(), link.str(), ec);
    else
        return eErr_flag_invalid;
    if (ec) {
        log_error("couldn't create symlink: %s\n %s links to %s", ec.message().c_str(), link.c_str(),
                  file.target.c_str());
        return eErr_flag_failed;
    }
    file.state = 3;
    return eErr_flag_ok;
}

bool Installer::installPass(Update &update) {
    for (UpdateFile &file : update.m_files) {
        // Lets the second pass resume: if file 1 was installed and file 2 failed, file 1 has state
        // 2 and is skipped, and the work goes on with file 2.
        if (file.state >= 2)
            continue;
        if (installFile(file) != eErr_flag_ok)
            return false;
    }
    return true;
}

// Stops at the first failure. Unlike installPass() it does not look at the state, so a second call
// starts again from the first file.
bool Installer::linkPass(Update &update) {
    return std::all_of(update.m_files.begin(), update.m_files.end(),
                       [this](UpdateFile &file) { return symlinkFile(file) == eErr_flag_ok; });
}

// Puts back what this run replaced: each new file returns to the download
// folder (so the next poll finds it downloaded) and the old one to its place.
void Installer::rollBack(Update &update) {
    for (auto it = m_installed.rbegin(); it != m_installed.rend(); ++it) {
        UpdateFile &file = *it->first;
        // The new file has to leave the target before the kept one is renamed to it, or it would
        // be overwritten and lost as a download. State 1 is set only if that move succeeded.
        if (move(file.target, file.download) == eErr_flag_ok)
            file.state = 1;
        if (it->second) {
            const std::string kept = file.target.str() + kKeepSuffix;
            if (::rename(kept.c_str(), file.target.c_str()) != 0)
                log_error("move failed: %s\n %s --> %s", std::strerror(errno), kept.c_str(), file.target.c_str());
        }
    }
    log_error("installation of V%s failed, the previous files are back in place", update.release.text);
    m_installed.clear();
}

void Installer::dropKept(Update &) {
    for (const auto &[file, keeping] : m_installed)
        if (keeping)
            ::unlink((file->target.str() + kKeepSuffix).c_str());
    m_installed.clear();
}

void Installer::install(Update &update) {
    m_installed.clear();
    // Lives until the function returns, so its destructor runs after the sync on every path below,
    // the early returns included.
    RootfsWritable writable(Path(orvex::devicePath("/"), Path::type_e::dir), m_runner, m_sleep);
    log_info("starting installation: V%s (%d files)", update.release.text, int(update.m_files.size()));

    // The second call runs only if the first returned false, so each round has at most two tries.
    bool done = installPass(update) || installPass(update);
    if (!done) {
        lib_assertFailed("std::all_of(m_files.begin(), m_files.end(), [](const File &file) { return file.install() == "
                         "eErr_flag_ok; })",
                         "../../src/update", 46);
    } else {
        done = linkPass(update) || linkPass(update);
        if (!done)
            lib_assertFailed("std::all_of(m_files.begin(), m_files.end(), [](const File &file) { return "
                             "file.symlink() == eErr_flag_ok; })",
                             "../../src/update", 51);
    }
    if (!done) {
        rollBack(update);
        ::sync();
        return;
    }
    // From here on there is no way back: with the kept files deleted, a failing root file-system
    // command leaves the new files installed.
    dropKept(update);

    if (update.rootfsPending) {
        // A manual root file-system update ends the installation here, so the reboot below is
        // skipped too, even with rebootRequired set.
        if (update.rootfsManual) {
            log_info("manual rootfs update ==> do not perform the update");
            ::sync();
            return;
        }
        log_info("auto rootfs update to version %s", update.rootfsVersion.text);
        if (!runLogged(m_runner, update.rootfsCmd)) {
            ::sync();
            return;
        }
    }
    if (update.rebootRequired) {
        log_info("installation complete, rebooting");
        if (runLogged(m_runner, {"reboot"}))
            log_info("installation complete");
    } else {
        log_info("installation complete");
    }
    ::sync();
}

} // namespace monitor
