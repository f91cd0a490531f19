// The pairs' lock files as the hub sees them: opened at the start, looked at
// before the hub acts on a pair, made anew when removed or replaced under
// the running hub, and asked who holds them.
//
// Whoever can write the run folder can put anything at a lock path. The hub
// opens the paths without following links and keeps only regular files of
// its own user (ipc::openPairLockFile); a path that cannot be used takes its
// own pair out of service, said once, and is tried again at every look.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "Hub.hpp"
#include "ipc/PairLock.hpp"
#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace hub {

namespace {

int64_t ctimeNs(const struct stat &st) {
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

} // namespace

size_t Hub::openLockFiles(bool quiet) {
    std::lock_guard<std::mutex> lock(registry);
    m_lockFileFailed = 0;
    m_lockFileErrno = 0;
    size_t open = 0;
    std::string remade;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        // Files found at the start count as settled: the hub has seen no
        // other file at the path, and holders kept from a hub before it
        // move to the file at the path themselves.
        if (!m_lockFd[id] && lookAtLockFile(id, 0, quiet))
            remade += " " + std::to_string(id);
        open += m_lockFd[id].valid();
    }
    if (!remade.empty())
        log_warning("lock file(s) of queue(s)%s removed or replaced, made anew", remade.c_str());
    return open;
}

// A lock on a file that no longer stands at its path guards nothing: a client
// that opens the path gets another file, and takes a pair whose old holder
// may still read it. So a removed or replaced file is made anew at once (said
// once for all the files of one look), and the old one is kept open while
// some process still holds its lock there: lockHolder() then names that
// process, and its pair is handed to nobody else until it takes the new
// file's lock, lets go or ends. A holder may also have moved to a file that
// stood at the path only between two looks, which the hub never saw: so a
// pair whose file changed counts as free only once the file at the path has
// stayed the same for LOCK_SETTLE_MS (lockFree).
void Hub::lookAtLockFiles(uint64_t now) {
    std::string remade;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id)
        if (lookAtLockFile(id, now, false))
            remade += " " + std::to_string(id);
    if (!remade.empty())
        log_warning("lock file(s) of queue(s)%s removed or replaced, made anew", remade.c_str());
}

// True when a file was made anew at the path (one stood there before, or
// the path could not be used until now).
bool Hub::lookAtLockFile(uint32_t id, uint64_t now, bool quiet) {
    std::erase_if(m_staleLockFd[id], [](const orvex::UniqueFd &fd) { return ipc::pairLockHolder(fd.get()) <= 0; });
    const std::string path = ipc::pairLockPath(id);
    struct stat atPath = {};
    const bool there = lstat(path.c_str(), &atPath) == 0;
    if (m_lockFd[id] && there && atPath.st_dev == m_lockId[id].dev && atPath.st_ino == m_lockId[id].ino) {
        if (ctimeNs(atPath) != m_lockId[id].ctimeNs) {
            // The same file, moved away and back or linked elsewhere: what
            // stood at the path meanwhile is not known.
            m_lockId[id].ctimeNs = ctimeNs(atPath);
            m_lockSinceMs[id] = now;
        }
        return false;
    }
    const bool hadFile = m_lockFd[id].valid();
    const int hadTrouble = m_lockTrouble[id];
    orvex::UniqueFd fresh = ipc::openPairLockFile(id);
    const int error = fresh ? 0 : errno;
    if (m_lockFd[id] && ipc::pairLockHolder(m_lockFd[id].get()) > 0)
        m_staleLockFd[id].push_back(std::move(m_lockFd[id]));
    m_lockFd[id] = std::move(fresh);
    m_lockSinceMs[id] = now;
    struct stat opened = {};
    if (m_lockFd[id] && fstat(m_lockFd[id].get(), &opened) == 0)
        m_lockId[id] = FileId{opened.st_dev, opened.st_ino, ctimeNs(opened)};
    if (error != 0 && m_lockFileFailed == 0) {
        m_lockFileFailed = id;
        m_lockFileErrno = error;
    }
    if (quiet)
        return false;
    m_lockTrouble[id] = error;
    // Said again only when the trouble changes: a path that stays unusable
    // is tried at every look.
    if (error != 0 && error != hadTrouble)
        log_error("couldn't use %s (%s): it must be a regular file of this user; queue %u is not handed out",
                  path.c_str(), strerror(error), id);
    return error == 0 && (hadFile || hadTrouble != 0);
}

// The file at the path first: once somebody holds it, the pair is that
// process's. Until then a process that still holds the lock of a file
// removed or replaced since holds the pair.
int32_t Hub::lockHolder(uint32_t id) const {
    if (id == 0 || id >= IPC_PAIR_COUNT)
        return 0;
    if (m_lockFd[id]) {
        if (const pid_t holder = ipc::pairLockHolder(m_lockFd[id].get()); holder > 0)
            return holder;
    }
    for (const orvex::UniqueFd &fd : m_staleLockFd[id])
        if (const pid_t holder = ipc::pairLockHolder(fd.get()); holder > 0)
            return holder;
    return 0;
}

bool Hub::lockSettled(uint32_t id, uint64_t now) const {
    return m_lockFd[id] && now - m_lockSinceMs[id] >= LOCK_SETTLE_MS;
}

bool Hub::lockFree(uint32_t id) const {
    return id != 0 && id < IPC_PAIR_COUNT && lockSettled(id, thrd_getMonotonicMs()) && lockHolder(id) == 0;
}

// The process whose frames may change pair: the holder of its lock. While
// the pair's lock file is new and nobody is seen holding it, its holder may
// be on its way from an old file to the new one: the process the table gives
// the pair to still speaks for it.
int32_t Hub::speaksFor(const ClientQueue &pair) const {
    const int32_t holder = lockHolder(pair.id);
    if (holder != 0 || lockSettled(pair.id, thrd_getMonotonicMs()))
        return holder;
    return pair.process();
}

bool Hub::holdsALock(int32_t pid) const {
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id)
        if (lockHolder(id) == pid)
            return true;
    return false;
}

} // namespace hub
