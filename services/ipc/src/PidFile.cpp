// The hub's pid file, held under a record lock while the hub runs.
//
// The lock is a POSIX record lock: F_GETLK names its holder, the kernel drops
// it when the hub ends (also killed), and a forked child never inherits it.
// Its one pitfall, that closing any descriptor of the file drops it, is met
// by opening the file in this process only here. The hub also holds a shared
// flock on the same descriptor: the test applications' client probes the
// file with an exclusive flock to see whether a hub is there.
#include "PidFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.hpp"

namespace hub {

namespace {

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

const char *kindOf(const struct stat &st) {
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    return "a file of another user";
}

void makeFolders(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

} // namespace

// A regular file of this user at the path, opened without following a link.
// Anything else there is put aside (a link or a file removed, an empty folder
// too) and said; the path is then tried once more.
orvex::UniqueFd PidFile::openOwn() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        orvex::UniqueFd fd(
            open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
        if (!fd && errno == ENOENT) {
            makeFolders(m_path);
            fd.reset(open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
        }
        m_error = fd ? 0 : errno;
        struct stat st = {};
        const bool looked = fd ? fstat(fd.get(), &st) == 0 : lstat(m_path.c_str(), &st) == 0;
        if (!looked)
            return orvex::UniqueFd{};
        if (S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0))
            return fd;
        fd.reset();
        const int removed = S_ISDIR(st.st_mode) ? rmdir(m_path.c_str()) : unlink(m_path.c_str());
        log_error("%s was %s, %s", m_path.c_str(), kindOf(st), removed == 0 ? "removed" : "and cannot be removed");
        if (removed != 0) {
            m_error = errno;
            return orvex::UniqueFd{};
        }
    }
    return orvex::UniqueFd{};
}

bool PidFile::lock(const orvex::UniqueFd &fd) {
    struct flock held = wholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_SETLK, &held) == 0) {
        (void)flock(fd.get(), LOCK_SH | LOCK_NB);
        return true;
    }
    m_error = errno;
    if (m_error == EAGAIN || m_error == EACCES) {
        struct flock who = wholeFile(F_WRLCK);
        m_runningPid = fcntl(fd.get(), F_GETLK, &who) == 0 && who.l_type != F_UNLCK ? who.l_pid : 0;
    }
    return false;
}

PidFile::take_e PidFile::take() {
    m_runningPid = 0;
    orvex::UniqueFd fd = openOwn();
    if (!fd)
        return take_e::failed;
    if (!lock(fd))
        return m_error == EAGAIN || m_error == EACCES ? take_e::running : take_e::failed;
    // What a hub before this one left: it holds no lock, so it runs no more,
    // whatever process its pid names now.
    char text[24] = {};
    const ssize_t n = pread(fd.get(), text, sizeof text - 1, 0);
    const long named = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (named > 0 && named != long(getpid()))
        log_notice("%s named pid %ld, which holds no lock on it: taken over", m_path.c_str(), named);
    if (ftruncate(fd.get(), 0) != 0) {
        m_error = errno;
        return take_e::failed;
    }
    m_fd = std::move(fd);
    return take_e::taken;
}

bool PidFile::write() {
    if (!m_fd) {
        m_error = EBADF;
        return false;
    }
    const std::string text = std::to_string(getpid());
    if (ftruncate(m_fd.get(), 0) != 0 || pwrite(m_fd.get(), text.data(), text.size(), 0) != ssize_t(text.size())) {
        m_error = errno == 0 ? ENOSPC : errno;
        return false;
    }
    return true;
}

bool PidFile::isAtPath() const {
    struct stat held = {};
    struct stat atPath = {};
    return m_fd && fstat(m_fd.get(), &held) == 0 && lstat(m_path.c_str(), &atPath) == 0 &&
           held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
}

// The pid file is how clients find the hub: one removed or replaced under it
// (the run folder made anew) is made and written again, said once.
void PidFile::keep() {
    if (isAtPath()) {
        m_keepSaid = false;
        return;
    }
    orvex::UniqueFd fd = openOwn();
    bool written = false;
    if (fd && lock(fd)) {
        // The old descriptor's close drops only the old file's lock.
        m_fd = std::move(fd);
        written = write();
    }
    if (!m_keepSaid)
        log_warning("%s was removed, %s", m_path.c_str(), written ? "written again" : "and cannot be written again");
    m_keepSaid = !written;
}

void PidFile::remove() {
    if (isAtPath())
        unlink(m_path.c_str());
    m_fd.reset();
}

} // namespace hub
