#include "utilities/Path.hpp"
#include "utilities/FdIo.hpp"
#include "utilities/UniqueFd.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/Utils.hpp"

namespace fs = std::filesystem;

namespace {

std::string absoluteText(std::string_view text) {
    std::error_code ec;
    if (text.empty())
        return fs::current_path(ec).string();
    fs::path absolute = fs::absolute(fs::path(text), ec);
    return ec ? std::string(text) : absolute.string();
}

uint32_t failureFlag(int error) {
    const uint32_t flag = utils_errorToFlag(error);
    return flag == eErr_flag_ok ? eErr_flag_error : flag;
}

void syncFolder(const fs::path &folder) {
    const orvex::UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

} // namespace

bool path_exists(std::string_view text) {
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(text), ec);
    return fs::status_known(st) && st.type() != fs::file_type::not_found;
}

Path::Path(std::string_view text, type_e type) : m_path(absoluteText(text)), m_type(type) {
    updateType();
    if (type == type_e::none)
        m_type = m_osType;
}

Path Path::fromDir(std::initializer_list<std::string_view> parts, type_e type) {
    fs::path joined;
    for (std::string_view part : parts)
        joined /= fs::path(part);
    return Path(joined.string(), type);
}

Path Path::fromDir(const std::vector<std::string> &parts, type_e type) {
    fs::path joined;
    for (const std::string &part : parts)
        joined /= fs::path(part);
    return Path(joined.string(), type);
}

Path Path::join(std::string_view part, type_e type) const {
    return fromDir({m_path, part}, type);
}

FileLock Path::openLocked(const std::string &path, int mode, int operation) {
    return FileLock(path, mode, operation);
}

uint32_t Path::updateType() {
    m_osType = type_e::none;
    if (!path_exists(m_path))
        return eErr_flag_ok;
    std::error_code ec;
    const fs::path canonical = fs::canonical(m_path, ec);
    const fs::file_status st = fs::status(ec ? fs::path(m_path) : canonical, ec);
    if (fs::is_regular_file(st))
        m_osType = type_e::file;
    else if (fs::is_directory(st))
        m_osType = type_e::dir;
    else
        log_warning("unkown file type: %s", m_path.c_str());
    return eErr_flag_ok;
}

bool Path::exists() const {
    return path_exists(m_path);
}

std::string Path::fileName() const {
    if (m_path.empty() || m_path.back() == '/')
        return {};
    return fs::path(m_path).filename().string();
}

Path Path::parent(type_e type) const {
    std::string text = m_path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return Path(fs::path(text).parent_path().string(), type);
}

uint32_t Path::read(std::string &out) const {
    if (!LIB_ASSERT(m_type == Path::type_e::file))
        return eErr_flag_invalid;
    out.clear();
    FileLock file(m_path, FileLock::read, LOCK_SH);
    if (!file.isOpen())
        return eErr_flag_notFound;
    // Read to the end rather than to the size seen before opening: files of
    // /proc report 0 and a file may have grown meanwhile.
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.stream())) > 0)
        out.append(buffer, n);
    return eErr_flag_ok;
}

uint32_t Path::createDirectories() const {
    if (m_type == type_e::none)
        return eErr_flag_invalid;
    const fs::path folder = m_type == type_e::dir ? fs::path(m_path) : fs::path(m_path).parent_path();
    if (folder.empty())
        return eErr_flag_ok;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        log_error("couldn't create directories: %s\n %s", ec.message().c_str(), m_path.c_str());
    return eErr_flag_ok;
}

// The file is replaced, not rewritten in place: the content goes to a
// temporary file in the same folder, is synced, and is renamed over the old
// one while the writer holds the exclusive lock on the old file. A reader sees
// the whole old or the whole new content, also after a power cut, and a
// reader holding its shared lock keeps the writer waiting.
uint32_t Path::write(std::string_view content, folders_e folders) const {
    if (m_type != type_e::file)
        return eErr_flag_invalid;
    if (folders == folders_e::create)
        createDirectories();

    std::error_code ec;
    fs::path target = fs::path(m_path);
    if (fs::is_symlink(target, ec))
        target = fs::weakly_canonical(target, ec);

    // Closing the lock's descriptor releases the lock. The lock is the old
    // file's; a first write (no old file) locks the folder instead, so
    // nothing of the file exists before the rename and a crash leaves no
    // file rather than an empty one.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    orvex::UniqueFd lockFd(::open(target.c_str(), O_RDWR | O_CLOEXEC));
    const bool fresh = !lockFd && errno == ENOENT;
    if (fresh)
        lockFd = orvex::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lockFd)
        return utils_errnoToFlag();
    while (::flock(lockFd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }

    // The temporary file gets the mode a new file gets (0644 less the
    // umask), an old file's mode when there is one.
    static std::atomic<uint32_t> s_tempCount{0};
    std::string tempName;
    orvex::UniqueFd tempFd;
    for (int attempt = 0; attempt < 100 && !tempFd; ++attempt) {
        tempName = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                              std::to_string(s_tempCount.fetch_add(1))))
                       .string();
        tempFd = orvex::UniqueFd(::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!tempFd && errno != EEXIST)
            break;
    }
    if (!tempFd)
        return utils_errnoToFlag();
    struct stat st;
    if (!fresh && ::fstat(lockFd.get(), &st) == 0)
        ::fchmod(tempFd.get(), st.st_mode & 07777);

    uint32_t result = eErr_flag_ok;
    if (!orvex::writeFull(tempFd.get(), content.data(), content.size()) || ::fsync(tempFd.get()) != 0)
        result = eErr_flag_failed;
    tempFd.reset();
    if (result == eErr_flag_ok && ::rename(tempName.c_str(), target.c_str()) != 0)
        result = utils_errnoToFlag();
    if (result != eErr_flag_ok)
        ::unlink(tempName.c_str());
    else
        syncFolder(target.parent_path());
    return result;
}

uint32_t Path::remove() {
    if (m_type == type_e::none)
        return eErr_flag_invalid;
    std::error_code ec;
    if (m_type == type_e::file)
        fs::remove(m_path, ec);
    else
        fs::remove_all(m_path, ec);
    updateType();
    if (ec) {
        log_error("couldn't delete: %s\n %s", ec.message().c_str(), m_path.c_str());
        return failureFlag(ec.value());
    }
    return eErr_flag_ok;
}

uint32_t Path::prepareMove(const Path &fromIn, Path &to) {
    Path from = fromIn;
    from.updateType();
    to.updateType();
    if (from.m_osType != type_e::none && !LIB_ASSERT(from.m_osType == from.m_type))
        return eErr_flag_invalid;
    if (to.m_osType != type_e::none && !LIB_ASSERT(to.m_osType == to.m_type))
        return eErr_flag_invalid;
    if (!LIB_ASSERT(from.m_type != type_e::none) || !LIB_ASSERT(to.m_type != type_e::none))
        return eErr_flag_invalid;
    if (!LIB_ASSERT(from.m_type != type_e::dir || to.m_type != type_e::file))
        return eErr_flag_invalid;
    if (!LIB_ASSERT(from.exists()))
        return eErr_flag_notFound;
    if (from.m_type != to.m_type)
        to = to.join(from.fileName(), from.m_type);

    // A link or a dangling link at to counts as present: remove() deletes the link itself.
    std::error_code ec;
    if (to.exists() || fs::is_symlink(to.m_path, ec)) {
        const uint32_t removed = to.remove();
        if (removed != eErr_flag_ok)
            return removed;
    }
    const fs::path folder = fs::path(to.m_path).parent_path();
    fs::create_directories(folder, ec);
    if (ec)
        log_error("could not prepare the destination directory: %s\n %s --> %s (%s)", ec.message().c_str(),
                  from.c_str(), to.c_str(), folder.c_str());
    to.updateType();
    return eErr_flag_ok;
}
