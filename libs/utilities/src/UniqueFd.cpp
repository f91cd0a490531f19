#include "utilities/UniqueFd.hpp"

#include <unistd.h>

namespace orvex {

int UniqueFd::reset(int fd) noexcept
{
    const int old = std::exchange(m_fd, fd);
    if (old < 0 || old == fd)
        return 0;
    // close(2) releases the descriptor even when it reports EINTR on Linux;
    // retrying could close a descriptor another thread was just given.
    return ::close(old);
}

} // namespace orvex
