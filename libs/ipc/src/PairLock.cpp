#include "ipc/PairLock.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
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

// The process's pair locks: which PairLock holds each pair. Every take,
// release and descriptor change of a PairLock happens under its mutex, so a
// fork sees the table whole; the forked child empties it, closing its copies
// of the descriptors (which drops none of the parent's locks).
struct PairLockTable {
    std::mutex mutex;
    std::array<PairLock *, IPC_PAIR_COUNT> holders{};

    static PairLockTable &get() {
        static PairLockTable *table = [] {
            auto *made = new PairLockTable; // lives as long as the process: atfork handlers use it
            pthread_atfork([] { get().mutex.lock(); }, [] { get().mutex.unlock(); },
                           [] {
                               PairLockTable &self = get();
                               self.forgetInChild();
                               self.mutex.unlock();
                           });
            return made;
        }();
        return *table;
    }

    bool heldHere(uint32_t handle) {
        std::lock_guard<std::mutex> lock(mutex);
        return handle < IPC_PAIR_COUNT && holders[handle] != nullptr;
    }

private:
    // In a forked child, before anything else runs: the child holds none of
    // the locks, so it keeps no descriptor of them either.
    void forgetInChild() {
        for (PairLock *&holder : holders) {
            if (holder == nullptr)
                continue;
            holder->m_fd.reset();
            holder->m_handle = 0;
            holder = nullptr;
        }
    }
};

std::string pairLockPath(uint32_t handle) {
    char name[48];
    std::snprintf(name, sizeof name, "%s/ipc_%02u.lock", LOCK_FOLDER, handle);
    return orvex::devicePath(name);
}

namespace {

// Whether a file is this process's user's, or root's (whom a hub of another
// user trusts anyway).
bool ownedHere(const struct stat &st) {
    return st.st_uid == geteuid() || st.st_uid == 0;
}

// Opens (or makes) the file at path without following a link at it, and
// keeps it only when it is a regular file of this process's user: anything
// else at a lock path was put there by someone else, and a root hub that
// followed it would make or hold the file it points to. Opening never
// blocks and never makes a terminal the controlling one.
orvex::UniqueFd openOwnFile(const std::string &path) {
    orvex::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (!fd)
        return fd;
    struct stat opened = {};
    if (fstat(fd.get(), &opened) != 0)
        return orvex::UniqueFd{};
    if (!S_ISREG(opened.st_mode) || !ownedHere(opened)) {
        fd.reset();
        errno = S_ISREG(opened.st_mode) ? EPERM : EINVAL;
    }
    return fd;
}

} // namespace

orvex::UniqueFd openPairLockFile(uint32_t handle) {
    if (handle == 0 || handle >= IPC_PAIR_COUNT) {
        errno = EINVAL;
        return orvex::UniqueFd{};
    }
    // Closing it again would drop the lock this process holds on the file.
    if (PairLockTable::get().heldHere(handle)) {
        errno = EBUSY;
        return orvex::UniqueFd{};
    }
    const std::string path = pairLockPath(handle);
    orvex::UniqueFd fd = openOwnFile(path);
    if (!fd && errno == ENOENT) {
        // The run folder of a fresh root: made as the pid file's writer does.
        const std::string folder = orvex::devicePath(LOCK_FOLDER);
        for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
            mkdir(folder.substr(0, slash).c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        fd = openOwnFile(path);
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
    struct stat open = {};
    struct stat atPath = {};
    if (fd < 0 || fstat(fd, &open) != 0)
        return false;
    if (stat(pairLockPath(handle).c_str(), &atPath) != 0)
        return false;
    return open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

namespace {

// Opens the pair's lock file (never creating it: a file the hub did not make
// belongs to no hub, and never through a link, which the hub does not keep
// either) and takes its lock without waiting. Invalid on failure, with error
// set; closing that descriptor drops nothing, no lock was taken.
orvex::UniqueFd lockedFile(uint32_t handle, int &error) {
    orvex::UniqueFd fd(open(pairLockPath(handle).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        error = errno;
        return fd;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_SETLK, &lock) != 0) {
        error = errno;
        fd.reset();
    }
    return fd;
}

bool sameFile(int a, int b) {
    struct stat first = {};
    struct stat second = {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

bool PairLock::take(uint32_t handle) {
    if (holds(handle))
        return true;
    release();
    if (handle == 0 || handle >= IPC_PAIR_COUNT) {
        m_error = EINVAL;
        return false;
    }
    PairLockTable &table = PairLockTable::get();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.holders[handle] != nullptr) {
        m_error = EBUSY;
        return false;
    }
    orvex::UniqueFd fd = lockedFile(handle, m_error);
    if (!fd)
        return false;
    m_fd = std::move(fd);
    m_handle = handle;
    m_error = 0;
    table.holders[handle] = this;
    return true;
}

void PairLock::release() {
    PairLockTable &table = PairLockTable::get();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (m_fd.valid() && table.holders[m_handle] == this)
        table.holders[m_handle] = nullptr;
    m_fd.reset();
    m_handle = 0;
}

bool PairLock::keepCurrent() {
    if (!m_fd.valid())
        return false;
    if (pairLockFileIsCurrent(m_fd.get(), m_handle))
        return true;
    // Only a file gone or another at the path counts: a path that cannot be
    // looked at for another reason says nothing. Nor does anything the hub
    // would not keep there (a link, a folder, a file of another owner than
    // the one held): the hub then keeps the pair this process's by the lock
    // held on the old file.
    struct stat atPath = {};
    struct stat held = {};
    const bool there = lstat(pairLockPath(m_handle).c_str(), &atPath) == 0;
    if (!there && errno != ENOENT)
        return true;
    if (there && (!S_ISREG(atPath.st_mode) || fstat(m_fd.get(), &held) != 0 || held.st_uid != atPath.st_uid))
        return true;
    PairLockTable &table = PairLockTable::get();
    std::unique_lock<std::mutex> lock(table.mutex);
    orvex::UniqueFd fd = lockedFile(m_handle, m_error);
    if (fd && sameFile(fd.get(), m_fd.get())) {
        // The old file came back between the look and the open: the new
        // descriptor's close drops the lock, which is taken again at once.
        fd.reset();
        fd = std::move(m_fd);
        struct flock again = wholeFile(F_WRLCK);
        if (fcntl(fd.get(), F_SETLK, &again) != 0) {
            m_error = errno;
            fd.reset();
        }
    }
    if (!fd) {
        table.holders[m_handle] = nullptr;
        m_fd.reset();
        m_handle = 0;
        return false;
    }
    m_fd = std::move(fd); // the old file's lock goes with its descriptor
    m_error = 0;
    return true;
}

} // namespace ipc
