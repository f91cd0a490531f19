/*
 * Parses and formats the short texts found in control commands and options. number() does the
 * strict parsing, and unhex() and mac() build on it by handing it two digits at a time behind a
 * "0x". Malformed input gives nullopt rather than an exception.
 */
#include "Text.hpp"

#include <cerrno>
#include <cstdlib>

namespace sim::text {

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::optional<int64_t> number(const std::string &s, int64_t min, int64_t max) {
    if (s.empty())
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, and "010" is octal 8.
    long long v = std::strtoll(s.c_str(), &end, 0);
    // The whole text must be consumed, so "12a" fails, and errno catches values beyond 64 bits.
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < min || v > max)
        return std::nullopt;
    return v;
}

std::string hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// "0a1b" becomes 10 and 27. An empty string gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> unhex(const std::string &s) {
    if (s.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto v = number("0x" + s.substr(i, 2), 0, 255);
        if (!v || s[i] == '-' || s[i] == '+' || s[i] == ' ')
            return std::nullopt;
        out.push_back(static_cast<uint8_t>(*v));
    }
    return out;
}

std::optional<std::vector<uint8_t>> mac(const std::string &s) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        if (pos + 2 > s.size())
            return std::nullopt;
        auto v = number("0x" + s.substr(pos, 2), 0, 255);
        if (!v)
            return std::nullopt;
        out.push_back(static_cast<uint8_t>(*v));
        pos += 2;
        if (i < 5) {
            if (pos >= s.size() || s[pos] != ':')
                return std::nullopt;
            ++pos;
        }
    }
    // Six pairs and five colons make 17 characters; anything after them is refused.
    if (pos != s.size())
        return std::nullopt;
    return out;
}

} // namespace sim::text
