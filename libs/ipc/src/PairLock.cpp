#include "ipc/PairLock.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc/Message.hpp"
#include "utilities/DevicePath.hpp"

namespace ipc {

namespace {

constexpr const char *LOCK_FOLDER = "/var/run";

// A write lock on the whole file.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

std::string pairLockPath(uint32_t handle) {
    char name[48];
    std::snprintf(name, sizeof name, "%s/ipc_%02u.lock", LOCK_FOLDER, handle);
    return orvex::devicePath(name);
}

orvex::UniqueFd openPairLockFile(uint32_t handle) {
    if (handle == 0 || handle >= IPC_PAIR_COUNT) {
        errno = EINVAL;
        return orvex::UniqueFd{};
    }
    const std::string path = pairLockPath(handle);
    orvex::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd && errno == ENOENT) {
        // The run folder of a fresh root: made as the pid file's writer does.
        const std::string folder = orvex::devicePath(LOCK_FOLDER);
        for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
            mkdir(folder.substr(0, slash).c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        fd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }
    return fd;
}

pid_t pairLockHolder(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntl(fd, F_GETLK, &lock) != 0)
        return -1;
    return lock.l_type == F_UNLCK ? 0 : lock.l_pid;
}

bool pairLockFileIsCurrent(int fd, uint32_t handle) {
    struct stat open {}, atPath {};
    if (fd < 0 || fstat(fd, &open) != 0)
        return false;
    if (stat(pairLockPath(handle).c_str(), &atPath) != 0)
        return false;
    return open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

bool PairLock::take(uint32_t handle) {
    if (holds(handle))
        return true;
    release();
    if (handle == 0 || handle >= IPC_PAIR_COUNT) {
        m_error = EINVAL;
        return false;
    }
    // Never created here: a file the hub did not make belongs to no hub.
    orvex::UniqueFd fd(open(pairLockPath(handle).c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        m_error = errno;
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_SETLK, &lock) != 0) {
        m_error = errno;
        return false; // closing the descriptor drops nothing: no lock was taken
    }
    m_fd = std::move(fd);
    m_handle = handle;
    m_error = 0;
    return true;
}

void PairLock::release() {
    m_fd.reset();
    m_handle = 0;
}

} // namespace ipc
