#pragma once
// Work that a signal handler, or a child between fork and exec, may do: only
// async-signal-safe calls (write(2), getpid(2)), no lock, no allocation. A
// crash handler reports with these and then ends with _exit; a handler that
// logged instead could wait for good on a lock its own thread held when the
// signal came (the log's, or malloc's after a heap corruption).
#include <cstddef>

namespace orvex {

// Room for the decimal digits of any unsigned long long.
inline constexpr std::size_t kDecimalDigitsMax = 20;

/// Writes the decimal digits of value at out (room for kDecimalDigitsMax,
/// not terminated); returns their count.
std::size_t formatDecimal(char *out, unsigned long long value) noexcept;

/// Writes text, this process's id in decimal and a newline to fd, as one
/// write where the line fits its buffer (a text longer than 200 bytes is
/// cut there). Keeps errno.
void writeLineWithPid(int fd, const char *text) noexcept;

} // namespace orvex
