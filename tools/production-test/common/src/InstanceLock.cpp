/*
 * Keeps a second instance of a program out by means of a lock file named after it. Acquiring opens
 * or creates the file, locks it without waiting and accepts the lock only if the path still leads
 * to that same file; otherwise it starts over. The descriptor and path are stored only on success,
 * and release relies on both.
 */
#include "prodcommon/InstanceLock.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utilities/DevicePath.hpp"

namespace {

// The fixed parts take 15 bytes, which leaves 110 for the program name; the length is checked
// before devicePath maps the path.
constexpr size_t kLockPathMax = 125;
constexpr int kAttempts = 10;

void reportOpenFailure() {
    std::perror("Failed to open lock file");
    std::fputs("Failed to open lock file\n", stderr);
}

void reportHeld() {
    const char *stars = "**********************************************************\n";
    std::fputs(stars, stderr);
    std::fputs("*** Another instance of the program is already running ***\n", stderr);
    std::fputs(stars, stderr);
}

// Whether the descriptor still names the file at path (a holder that
// ended may have removed it between our open and our lock).
bool stillLinked(int fd, const std::string &path) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

std::string InstanceLock::lockPath(std::string_view argv0) {
    const size_t slash = argv0.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    const std::string path = "/var/lock/" + std::string(name) + ".lock";
    if (name.empty() || path.size() > kLockPathMax)
        return "";
    return orvex::devicePath(path);
}

InstanceLock::result_e InstanceLock::acquire(std::string_view argv0) {
    // Another open of the same file conflicts with a flock lock even within one process, so a lock
    // held from an earlier call must go first.
    release();
    const std::string path = lockPath(argv0);
    if (path.empty()) {
        // No system call failed here, so errno is set for the perror text; an argv0 ending in "/"
        // also comes this way.
        errno = ENAMETOOLONG;
        reportOpenFailure();
        return result_e::openFailed;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        orvex::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) {
            reportOpenFailure();
            return result_e::openFailed;
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                reportHeld();
                return result_e::held;
            }
            reportOpenFailure();
            return result_e::openFailed;
        }
        // A lock on an unlinked file keeps nobody out, since the next program would create a new
        // one. On a mismatch fd closes at the end of the pass, dropping that lock.
        if (stillLinked(fd.get(), path)) {
            m_fd = std::move(fd);
            m_path = path;
            return result_e::locked;
        }
    }
    errno = EAGAIN;
    reportOpenFailure();
    return result_e::openFailed;
}

void InstanceLock::release() {
    if (!m_fd.valid())
        return;
    // Removed while still held: whoever opens the name next creates a new
    // file and locks that one.
    unlink(m_path.c_str());
    flock(m_fd.get(), LOCK_UN);
    m_fd.reset();
}
