#pragma once
// The single-instance lock of a production program: "/var/lock/<program
// file name>.lock" (a device path), created with mode 0644 without
// following a link, held with an exclusive advisory lock and removed while
// it is still held, so a second instance never takes over a file that is
// about to vanish.
#include <string>
#include <string_view>

#include "utilities/UniqueFd.hpp"

class InstanceLock {
public:
    enum class result_e { locked, openFailed, held };

    InstanceLock() = default;
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    ~InstanceLock() { release(); }

    // The lock path of a program started as argv0 (the part after the last
    // "/"); empty when it would be longer than 125 bytes.
    static std::string lockPath(std::string_view argv0);

    // openFailed: "Failed to open lock file" reported as a system error and
    // "Failed to open lock file\n" on standard error. held: the box of
    // asterisks on standard error. Nothing is taken in either case.
    result_e acquire(std::string_view argv0);

    // Removes the lock file, then unlocks and closes it. Only a held lock
    // removes anything.
    void release();

    bool isHeld() const { return m_fd.valid(); }
    const std::string &path() const { return m_path; }

private:
    orvex::UniqueFd m_fd;
    std::string m_path;
};
