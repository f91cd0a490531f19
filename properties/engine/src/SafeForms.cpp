/*
 * Accepts a host name only if it is non-empty, terminated within its capacity, does not start with
 * a hyphen or dot and holds only letters, digits, dots and hyphens; otherwise it logs and returns
 * eErr_flag_invalid.
 */
#include "properties/SafeForms.hpp"

#include <command/cmd_result.hpp>
#include <log/Log.hpp>

#include <cstring>

namespace prop {

uint32_t checkHostName(const char *text, std::size_t capacity, const char *what) {
    const std::size_t n = strnlen(text, capacity);
    bool ok = n > 0 && n < capacity && text[0] != '-' && text[0] != '.';
    for (std::size_t i = 0; ok && i < n; ++i) {
        const char c = text[i];
        ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }
    if (!ok) {
        log_error("%s refused: only an IPv4 address or a host name of letters, digits, dots and hyphens", what);
        return eErr_flag_invalid;
    }
    return 0;
}

} // namespace prop
