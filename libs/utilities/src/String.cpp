/*
 * Copies C strings, cutting those too long for the destination, and reads unsigned decimal numbers
 * from text.
 */
#include "utilities/String.hpp"

#include <cstring>
#include <limits>

#include "log/Assert.hpp"

namespace {
constexpr size_t kCopyMax = 99; // destinations of the two-argument form hold 100 bytes
}

char *lib_strCopy(char *pDst, const char *pSrc) {
    if (pDst == pSrc)
        return pDst;
    const size_t len = strnlen(pSrc, kCopyMax);
    // Overlaps are reported; memmove still copies them correctly.
    if (pDst < pSrc)
        LIB_ASSERT(pSrc > &pDst[len]);
    else
        LIB_ASSERT(pDst > &pSrc[len]);
    std::memmove(pDst, pSrc, len);
    pDst[len] = '\0';
    return pDst;
}

char *lib_strCopy(char *dst, const char *src, size_t size) {
    if (size == 0 || dst == src)
        return dst;
    // Leaves room for the terminator: size 4 turns "abcdef" into "abc".
    const size_t len = strnlen(src, size - 1);
    std::memmove(dst, src, len);
    dst[len] = '\0';
    return dst;
}

std::optional<uint64_t> str_toU64(std::string_view text) {
    uint64_t value = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits, a
        // 6 gives nullopt.
        if (value > (std::numeric_limits<uint64_t>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
        ++digits;
    }
    // Text after the digits is ignored: "12ab" gives 12, but "ab" or empty text gives nullopt.
    if (digits == 0)
        return std::nullopt;
    return value;
}
