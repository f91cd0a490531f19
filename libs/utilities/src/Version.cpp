/*
 * Finds the first semantic version in a text and stores it as numbers plus a normalised text.
 * version_parse tries matchAt at each position in turn, narrows the matched digits to the field
 * sizes and rebuilds the text from the narrowed values, so text and numbers agree.
 */
#include "utilities/Version.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLabelStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool isLabelChar(char c) {
    return isLabelStart(c) || isDigit(c);
}

// "0|[1-9]\d*" at pos: the length of the number, 0 when there is none.
size_t numberAt(std::string_view text, size_t pos) {
    if (pos >= text.size() || !isDigit(text[pos]))
        return 0;
    // A leading zero is a whole number by itself. "01.2.3" therefore fails at position 0, where a
    // dot is missing after the 0, but matches as 1.2.3 from position 1.
    if (text[pos] == '0')
        return 1;
    size_t end = pos;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - pos;
}

// The parts are views into the searched text and are valid only as long as it is. After a failed
// match some may be left over from the attempt.
struct Match {
    std::string_view major, minor, patch, label, build;
};

// The semantic-version pattern
//   (0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-([a-zA-Z-][a-zA-Z-\d]*))?(?:\+([1-9][0-9]*))?
// anchored at pos. Every part is greedy and nothing follows the optional
// parts, so one forward pass decides it.
bool matchAt(std::string_view text, size_t pos, Match &m) {
    std::string_view *numbers[3] = {&m.major, &m.minor, &m.patch};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        const size_t len = numberAt(text, pos);
        if (len == 0)
            return false;
        *numbers[i] = text.substr(pos, len);
        pos += len;
    }
    m.label = {};
    // A hyphen without a valid label start does not fail the match. "1.2.3-4+5" gives 1.2.3 with
    // no build either, because pos stays on the hyphen.
    if (pos + 1 < text.size() && text[pos] == '-' && isLabelStart(text[pos + 1])) {
        size_t end = pos + 2;
        while (end < text.size() && isLabelChar(text[end]))
            ++end;
        m.label = text.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    m.build = {};
    // Likewise a build that starts with 0 is ignored, not refused.
    if (pos + 1 < text.size() && text[pos] == '+' && isDigit(text[pos + 1]) && text[pos + 1] != '0') {
        size_t end = pos + 1;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        m.build = text.substr(pos + 1, end - pos - 1);
    }
    return true;
}

// Decimal value of a run of digits; a value too large for its field keeps
// its low bits once the caller narrows it.
uint64_t decimal(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

} // namespace

bool Version::operator==(const Version &other) const {
    return length == other.length && major == other.major && minor == other.minor && patch == other.patch &&
           build == other.build && std::strncmp(text, other.text, sizeof text) == 0;
}

// Returns 0 with or without a match; a text that holds no version leaves every field zero.
int version_parse(Version &version, std::string_view text) {
    std::memset(&version, 0, sizeof version);
    Match match;
    size_t pos = 0;
    while (pos < text.size() && !matchAt(text, pos, match))
        ++pos;
    // A match needs at least five characters, so pos reaches the end only when nothing matched.
    if (pos >= text.size())
        return 0;
    // Narrowing keeps the low bits: a major of 300 becomes 44, in the text as well.
    version.major = static_cast<uint8_t>(decimal(match.major));
    version.minor = static_cast<uint8_t>(decimal(match.minor));
    version.patch = static_cast<uint16_t>(decimal(match.patch));
    const std::string label(match.label.substr(0, 20));
    version.build = static_cast<uint32_t>(decimal(match.build));

    std::string normalised =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    if (!label.empty())
        normalised += "-" + label;
    // Build 0 stands for no build, so the text leaves it out.
    if (version.build != 0)
        normalised += "+" + std::to_string(version.build);
    // Cut to leave room for the terminating zero; length counts the text after the cut.
    normalised.resize(std::min<size_t>(normalised.size(), sizeof version.text - 1));
    std::memcpy(version.text, normalised.data(), normalised.size());
    version.text[normalised.size()] = '\0';
    version.length = static_cast<uint32_t>(normalised.size());
    return 0;
}

Version version_parse(std::string_view text) {
    Version version;
    version_parse(version, text);
    return version;
}
