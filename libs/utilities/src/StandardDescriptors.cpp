#include "utilities/StandardDescriptors.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvex {

bool openClosedStandardDescriptors() noexcept {
    const int saved = errno;
    bool all = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Inherited by the programs this one starts (no O_CLOEXEC): their
        // standard descriptors are /dev/null too, not a file of ours.
        const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (null < 0) {
            all = false;
            continue;
        }
        // The lowest free descriptor is fd itself when the ones below it
        // are open; otherwise (one below could not be opened) it is moved.
        if (null != fd) {
            if (::dup2(null, fd) != fd)
                all = false;
            ::close(null);
        }
    }
    errno = saved;
    return all;
}

} // namespace orvex
