/*
 * Opens a file as a stdio stream and holds a flock on it for the life of the object. The
 * constructor reports failure through a stored errno value instead of throwing, and release ends
 * both lock and stream.
 */
#include "utilities/FileLock.hpp"
#include "utilities/UniqueFd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

FileLock::FileLock(const std::string &path, int mode, int operation) {
    // A writer opens without truncating and empties the file only once its
    // lock is held: "wb" would empty it while a reader still holds its lock.
    const bool writing = mode == write;
    orvex::UniqueFd owned(writing ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)
                                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!owned) {
        m_error = errno;
        return;
    }
    // With fdopen, "wb" does not truncate. If the call fails, owned still closes the descriptor.
    m_stream = ::fdopen(owned.get(), writing ? "wb" : "rb");
    if (!m_stream) {
        m_error = errno;
        return;
    }
    // From here on the stream owns the descriptor.
    const int fd = owned.release();
    if (operation != LOCK_UN) {
        int rc;
        do {
            rc = ::flock(fd, operation);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0)
            m_operation = operation;
        else
            m_error = errno;
    }
    if (writing && ::ftruncate(fd, 0) != 0)
        m_error = errno;
}

FileLock::~FileLock() {
    release();
}

// The source is left without a stream, so its destructor neither unlocks nor closes anything.
FileLock::FileLock(FileLock &&other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr)), m_operation(std::exchange(other.m_operation, LOCK_UN)),
      m_error(other.m_error) {}

FileLock &FileLock::operator=(FileLock &&other) noexcept {
    if (this != &other) {
        release();
        m_stream = std::exchange(other.m_stream, nullptr);
        m_operation = std::exchange(other.m_operation, LOCK_UN);
        m_error = other.m_error;
    }
    return *this;
}

void FileLock::release() {
    if (!m_stream)
        return;
    // Buffered data must reach the file before the unlock; otherwise fclose would write it while
    // another process may already hold the lock.
    std::fflush(m_stream);
    if (m_operation != LOCK_UN)
        ::flock(::fileno(m_stream), LOCK_UN);
    std::fclose(m_stream);
    // Makes a second release, such as the destructor's after an explicit one, return at once.
    m_stream = nullptr;
    m_operation = LOCK_UN;
}
