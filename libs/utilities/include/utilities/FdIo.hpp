#pragma once
// Whole transfers over a descriptor: read(2) and write(2) repeated until the
// count is done, interrupted calls resumed.
#include <cstddef>

namespace orvex {

/// Reads exactly size bytes into out; false on an error or an early end of file.
bool readFull(int fd, void *out, std::size_t size);

/// Writes all size bytes of data; false on an error or a write that takes nothing.
bool writeFull(int fd, const void *data, std::size_t size);

} // namespace orvex
