#pragma once
// The one owner of a file descriptor: closes it on destruction, moves but
// never copies, so a descriptor can be closed only once.
#include <utility>

namespace orvex {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing; the caller owns the result.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the held descriptor (if any) and takes fd. Returns the result of
    // close(2) for the old descriptor, 0 when none was held.
    int reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

} // namespace orvex
