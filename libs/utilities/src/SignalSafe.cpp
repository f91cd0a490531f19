/*
 * Builds a line of text, process id and newline in a stack buffer, without allocation or stdio,
 * and hands it over in one call.
 */
#include "utilities/SignalSafe.hpp"

#include <cerrno>
#include <unistd.h>

#include "utilities/FdIo.hpp"

namespace orvex {

namespace {

constexpr std::size_t kTextMax = 200;

} // namespace

std::size_t formatDecimal(char *out, unsigned long long value) noexcept {
    char reversed[kDecimalDigitsMax];
    std::size_t n = 0;
    // Runs at least once, so 0 gives one digit; 407 is stored as 7, 0, 4.
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return n;
}

void writeLineWithPid(int fd, const char *text) noexcept {
    // Callers find errno unchanged, whatever the write does.
    const int saved = errno;
    char line[kTextMax + kDecimalDigitsMax + 1];
    std::size_t n = 0;
    while (text[n] != '\0' && n < kTextMax) {
        line[n] = text[n];
        ++n;
    }
    n += formatDecimal(line + n, static_cast<unsigned long long>(::getpid()));
    line[n++] = '\n';
    writeFull(fd, line, n);
    errno = saved;
}

} // namespace orvex
