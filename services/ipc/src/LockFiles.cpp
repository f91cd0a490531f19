// The pairs' lock files as the hub sees them: opened at the start, made anew
// when removed or replaced under the running hub, and asked who holds them.
#include <cerrno>
#include <cstring>
#include <string>

#include "Hub.hpp"
#include "ipc/PairLock.hpp"
#include "log/Log.hpp"

namespace hub {

bool Hub::openLockFiles() {
    m_lockFileFailed = 0;
    m_lockFileErrno = 0;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        m_lockFd[id] = ipc::openPairLockFile(id);
        if (!m_lockFd[id] && m_lockFileFailed == 0) {
            m_lockFileFailed = id;
            m_lockFileErrno = errno;
        }
    }
    return m_lockFileFailed == 0;
}

// A lock on a file that no longer stands at its path guards nothing: a client
// that opens the path gets another file, and takes a pair whose old holder
// may still read it. So a removed or replaced file is made anew at once (said
// once for all the files of one look), and the old one is kept open while
// some process still holds its lock there: lockHolder() then names that
// process, and its pair is handed to nobody else until it takes the new
// file's lock, lets go or ends.
void Hub::checkLockFiles(uint64_t now, bool due) {
    if (!due && m_lockFilesChecked && now - m_lockFilesCheckedMs < LOCK_FILE_CHECK_MS)
        return;
    m_lockFilesChecked = true;
    m_lockFilesCheckedMs = now;
    std::string remade, failed;
    int failure = 0;
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id) {
        std::erase_if(m_staleLockFd[id], [](const orvex::UniqueFd &fd) { return ipc::pairLockHolder(fd.get()) <= 0; });
        if (m_lockFd[id] && ipc::pairLockFileIsCurrent(m_lockFd[id].get(), id))
            continue;
        orvex::UniqueFd fresh = ipc::openPairLockFile(id);
        if (!fresh)
            failure = errno;
        if (m_lockFd[id] && ipc::pairLockHolder(m_lockFd[id].get()) > 0)
            m_staleLockFd[id].push_back(std::move(m_lockFd[id]));
        // Without a file at the path the pair is not handed out (freePair).
        m_lockFd[id] = std::move(fresh);
        (m_lockFd[id] ? remade : failed) += " " + std::to_string(id);
    }
    if (!remade.empty())
        log_warning("lock file(s) of queue(s)%s removed or replaced, made anew", remade.c_str());
    // A file that cannot be made now (the run folder read-only) is tried at
    // every look, and said again only when the trouble changes.
    if (failed != m_lockFilesFailing) {
        m_lockFilesFailing = failed;
        if (!failed.empty())
            log_error("couldn't make the lock file(s) of queue(s)%s (%s): they are not handed out", failed.c_str(),
                      strerror(failure));
    }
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

bool Hub::holdsALock(int32_t pid) const {
    for (uint32_t id = 1; id < IPC_PAIR_COUNT; ++id)
        if (lockHolder(id) == pid)
            return true;
    return false;
}

} // namespace hub
