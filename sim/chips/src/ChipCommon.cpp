/*
 * Turns control text into checked numbers, formats bytes, and keeps the bounded log and fault
 * counters that a simulated chip holds as members. There is no locking in here, so a chip shared
 * between threads has to guard its log and faults itself.
 */
#include "simchips/ChipCommon.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace simchips {

std::optional<int64_t> number(const std::string &text, int64_t min, int64_t max) {
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.c_str() + (isHex ? 2 : 0);
    // strtoll would accept a sign after the prefix, so "0x-5" is refused here, while decimal "-5"
    // passes if min allows it.
    if (*begin == '\0' || (isHex && *begin == '-'))
        return std::nullopt;
    char *end = nullptr;
    // strtoll reports overflow only through errno, which it never clears itself.
    errno = 0;
    long long value = std::strtoll(begin, &end, isHex ? 16 : 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<int64_t> arg(const std::vector<std::string> &args, size_t i, int64_t min, int64_t max) {
    return i < args.size() ? number(args[i], min, max) : std::nullopt;
}

std::string hex(const uint8_t *bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string hex(const std::vector<uint8_t> &bytes) {
    return hex(bytes.data(), bytes.size());
}

uint64_t nowUs() {
    // Set on the first call, so times count from there; the steady clock does not jump with the
    // wall clock.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

void ChipLog::add(std::string text) {
    m_entries.push_back(std::to_string(nowUs()) + " " + std::move(text));
    // Drops the oldest entries first.
    while (m_entries.size() > m_depth)
        m_entries.pop_front();
}

std::string ChipLog::dump() const {
    std::string out = "ok";
    const char *sep = " ";
    for (const auto &e : m_entries) {
        out += sep + e;
        sep = "; ";
    }
    return out;
}

std::vector<std::string> ChipLog::entries() const {
    return {m_entries.begin(), m_entries.end()};
}

std::string Faults::control(const std::vector<std::string> &args, size_t first) {
    if (first >= args.size())
        return "error usage: fault none|fail|garbage [count]";
    const std::string &kind = args[first];
    // The count is parsed before the kind, so a malformed one is an error even with "none".
    auto count = args.size() > first + 1 ? number(args[first + 1], 0, 1000000) : std::optional<int64_t>(1);
    if (!count)
        return "error bad count";
    if (kind == "none") {
        fail = garbage = 0;
    } else if (kind == "fail") {
        // Replaces the pending number instead of adding to it; a count of 0 cancels this kind
        // alone.
        fail = static_cast<int>(*count);
    } else if (kind == "garbage") {
        garbage = static_cast<int>(*count);
    } else {
        return "error usage: fault none|fail|garbage [count]";
    }
    return "ok";
}

} // namespace simchips
