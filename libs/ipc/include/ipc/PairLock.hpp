#pragma once
// Who holds a hub pair: the one rule of ownership, shared by the hub and by
// every client.
//
// Each pair 1..10 has a lock file in the hub's run folder. A client takes its
// pair's POSIX record lock (fcntl F_SETLK, write lock on the whole file),
// without waiting, before it opens the pair's queues, and keeps it while it
// uses the pair. The kernel says who holds it (F_GETLK gives the holder's
// pid), drops it when the process ends (a zombie holds none) and never hands
// it to a forked child. So at most one process at a time can hold a pair,
// whatever messages anybody sends.
//
// A record lock of a process is dropped when the process closes any
// descriptor of the file. So in a client only its PairLock opens the file,
// and the hub, which opens the files to ask who holds them, never takes one.
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "utilities/UniqueFd.hpp"

namespace ipc {

// The lock file of pair handle (1..10), below the root folder.
std::string pairLockPath(uint32_t handle);

// Hub side: opens pair handle's lock file, creating it (and its folder) when
// missing. Never locks it, never removes it: clients that hold a pair keep it
// across a restart of the hub. A link at the path is not followed (ELOOP),
// and anything but a regular file of this process's user (or of root) is not kept
// (EISDIR for a folder, EINVAL for another kind of file, EPERM for a file of
// another user). Invalid when it cannot be opened (errno).
orvex::UniqueFd openPairLockFile(uint32_t handle);

// The process that holds the lock of the file open on fd: its pid, 0 when
// nobody does, -1 when the kernel cannot tell (errno). The caller must hold no
// lock on that file itself (its own lock never shows).
pid_t pairLockHolder(int fd);

// Whether fd is open on the file that stands at pair handle's lock path now
// (same device and inode): false when the file was removed or replaced since
// fd was opened, or when either cannot be looked at. A lock on a file that is
// no longer at its path guards nothing: a new opener of the path gets
// another file.
bool pairLockFileIsCurrent(int fd, uint32_t handle);

// Client side: the owner of one of the process's pair locks. Holds at most
// one pair at a time.
//
// One lock per pair per process, whatever the code does: a take of a pair
// that another PairLock of this process holds is refused (EBUSY) and opens
// no descriptor of the file, since closing any descriptor of it would drop
// the process's lock. For the same reason openPairLockFile refuses (EBUSY) a
// pair whose lock this process holds.
//
// A forked child holds none of its parent's locks (the kernel hands none
// over). The child closes its copies of their descriptors at once, which
// drops nothing of the parent's: record locks belong to a process.
class PairLock {
public:
    PairLock() = default;
    ~PairLock() { release(); }
    PairLock(const PairLock &) = delete;
    PairLock &operator=(const PairLock &) = delete;

    // Takes pair handle's lock without waiting, letting go first of any other
    // pair it holds. True when this process holds it now; false when another
    // process or another PairLock of this process does, or the file cannot be
    // opened (error()).
    bool take(uint32_t handle);
    // Lets go of the pair: the lock is dropped with the descriptor.
    void release();
    // Keeps the lock on the file that stands at the pair's path now. A lock
    // on a file removed or replaced since the take guards nothing: the new
    // file's lock is taken first, then the old descriptor closed. True when it
    // holds the current file's lock; false when it holds no pair any more
    // (none held, the file missing, or the new file's lock another's: error()).
    bool keepCurrent();

    bool holds(uint32_t handle) const { return m_fd.valid() && m_handle == handle; }
    uint32_t handle() const { return m_fd.valid() ? m_handle : 0; }
    // errno of the last take that failed (EAGAIN or EACCES: another process
    // holds it; EBUSY: another PairLock of this process does).
    int error() const { return m_error; }

private:
    friend struct PairLockTable;

    orvex::UniqueFd m_fd;
    uint32_t m_handle = 0;
    int m_error = 0;
};

} // namespace ipc
