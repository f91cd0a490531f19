#include "utilities/FdIo.hpp"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace orvex {

bool readFull(int fd, void *out, std::size_t size) {
    auto *bytes = static_cast<uint8_t *>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFull(int fd, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace orvex
