#pragma once
// A file opened and held under an advisory flock for the life of the object.
#include <cstdio>
#include <string>
#include <sys/file.h>

class FileLock {
public:
    enum mode_e : int { read = 0, write = 1 };

    // Opens path for reading (mode read, "rb") or writing (mode write) and,
    // unless operation is LOCK_UN, waits for flock(operation). A file opened
    // for writing is emptied only once the lock is held, so a reader never
    // sees it empty because a writer is waiting. When opening fails, stream()
    // is null, error() holds errno and no lock is held.
    FileLock(const std::string &path, int mode, int operation);
    ~FileLock();
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    FILE *stream() const { return m_stream; }
    bool isOpen() const { return m_stream != nullptr; }
    // The flock operation held, LOCK_UN (8) when none.
    int operation() const { return m_operation; }
    int error() const { return m_error; }

    // Releases the lock and closes the file now.
    void release();

private:
    FILE *m_stream = nullptr;
    int m_operation = LOCK_UN;
    int m_error = 0;
};
