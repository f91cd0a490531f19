/*
 * Moves exactly the requested number of bytes through a descriptor, carrying on after short
 * transfers and interrupted calls.
 */
#include "utilities/FdIo.hpp"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace orvex {

namespace {

// Repeats call(fd, bytes + done, size - done) until size bytes are done.
template <typename Byte, typename Call> bool transferFull(int fd, Byte *bytes, std::size_t size, Call call) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // For a read, 0 means the end of the input: asking for 8 bytes with 5 left returns false,
        // with those 5 already stored in out.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool readFull(int fd, void *out, std::size_t size) {
    return transferFull(fd, static_cast<uint8_t *>(out), size, ::read);
}

bool writeFull(int fd, const void *data, std::size_t size) {
    return transferFull(fd, static_cast<const uint8_t *>(data), size, ::write);
}

} // namespace orvex
