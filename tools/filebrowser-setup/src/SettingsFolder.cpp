/*
 * Creates folders with exact modes and puts settings files in place, exchanging an existing one
 * only by a rename. replaceFrom has its caller's produce write a temporary file in the target's
 * folder, syncs it and renames it over the target; when a step fails, removeFile clears the
 * temporary file. removeFile and the upward walk in createFolder ask symlink_status, which sees a
 * link itself, so a dangling link counts as present. Results are error flags, with failed system
 * calls translated from errno; restrictFiles reports nothing.
 */
#include "SettingsFolder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "utilities/ErrorFlags.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/Utils.hpp"

namespace fs = std::filesystem;

namespace fbsetup {

namespace {

bool syncPath(const std::string &path, int flags) {
    const orvex::UniqueFd fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

} // namespace

uint32_t createFolder(const Path &folder, unsigned leafMode, bool forceLeafMode, unsigned parentMode) {
    // The missing folders from the top down, created one by one so each gets
    // its own mode whatever the umask.
    std::vector<fs::path> missing;
    std::error_code ec;
    // A trailing slash, as in "/mnt/data/public/", gives an empty file name; cutting it makes leaf
    // equal to the entry that mkdir gets, so leafMode reaches the right folder.
    fs::path at = fs::path(folder.str());
    if (!at.has_filename())
        at = at.parent_path();
    const fs::path leaf = at;
    while (!at.empty() && !fs::exists(fs::symlink_status(at, ec))) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
        at = at.parent_path();
    }
    // With only /mnt there, missing holds /mnt/data/public, then /mnt/data; walking it backwards
    // makes the parent first.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const unsigned mode = *it == leaf ? leafMode : parentMode;
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST)
            return utils_errnoToFlag();
        ::chmod(it->c_str(), mode);
    }
    if (!fs::is_directory(leaf, ec))
        return eErr_flag_notFound;
    if (forceLeafMode && ::chmod(leaf.c_str(), leafMode) != 0)
        return utils_errnoToFlag();
    return eErr_flag_ok;
}

void restrictFiles(const Path &folder) {
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder.str(), ec)) {
        std::error_code entryEc;
        // is_regular_file follows links, so links need a test of their own: chmod would change the
        // file they point to.
        if (entry.is_regular_file(entryEc) && !entry.is_symlink(entryEc))
            ::chmod(entry.path().c_str(), kPrivateFileMode);
    }
}

uint32_t copyIfMissing(const Path &source, const Path &target) {
    if (target.exists())
        return eErr_flag_ok;
    std::string content;
    uint32_t result = source.read(content);
    if (result == eErr_flag_ok)
        result = target.write(content);
    content.assign(content.size(), '\0');
    if (result == eErr_flag_ok)
        ::chmod(target.c_str(), kPrivateFileMode);
    return target.exists() ? eErr_flag_ok : (result != eErr_flag_ok ? result : eErr_flag_notFound);
}

uint32_t replaceFrom(const Path &target, const std::string &tempName,
                     const std::function<uint32_t(const std::string &temp)> &produce) {
    const fs::path folder = fs::path(target.str()).parent_path();
    const Path temp((folder / tempName).string(), Path::type_e::file);
    removeFile(temp);
    const uint32_t produced = produce(temp.str());
    std::error_code ec;
    if (produced != eErr_flag_ok || !fs::is_regular_file(fs::symlink_status(temp.str(), ec))) {
        removeFile(temp);
        return produced != eErr_flag_ok ? produced : eErr_flag_notFound;
    }
    ::chmod(temp.c_str(), kPrivateFileMode);
    // Without the sync first, a power loss after the rename could leave target's name on an empty
    // file.
    if (!syncPath(temp.str(), 0) || ::rename(temp.c_str(), target.c_str()) != 0) {
        // Taken before removeFile, whose own system calls may overwrite errno.
        const uint32_t failed = utils_errnoToFlag();
        removeFile(temp);
        return failed == eErr_flag_ok ? eErr_flag_failed : failed;
    }
    syncPath(folder.string(), O_DIRECTORY);
    return eErr_flag_ok;
}

uint32_t removeFile(Path file) {
    const uint32_t removed = file.remove();
    std::error_code ec;
    if (removed != eErr_flag_ok)
        return removed;
    return fs::exists(fs::symlink_status(file.str(), ec)) ? eErr_flag_failed : eErr_flag_ok;
}

} // namespace fbsetup
