/*
 * Turns the text of /proc/mtd into partition records. rec_parseMtd cuts the text into lines, and
 * rec_parseMtdLine consumes each one from the left with takeNumber and takeSpaces, which shorten
 * the view they are given. Lines that do not fit the pattern, such as the table's heading, are
 * dropped without an error.
 */
#include "recovery/MtdTable.hpp"

namespace recovery {

namespace {

bool takeNumber(std::string_view &rest, int base, size_t maxDigits, uint64_t &value) {
    size_t digits = 0;
    value = 0;
    while (digits < rest.size()) {
        const char c = rest[digits];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // The digit limit also rules out overflow: 16 hex digits are exactly 64 bits. On this exit
        // rest is not shortened and value is not usable.
        if (++digits > maxDigits)
            return false;
    }
    rest.remove_prefix(digits);
    return digits > 0;
}

bool takeSpaces(std::string_view &rest) {
    size_t n = 0;
    while (n < rest.size() && (rest[n] == ' ' || rest[n] == '\t'))
        ++n;
    rest.remove_prefix(n);
    return n > 0;
}

} // namespace

// For example, mtd3: 00100000 00010000 "recovery" gives number 3, size 1048576 and eraseSize
// 65536. out is written only after every check passed, so a rejected line leaves it as it was.
bool rec_parseMtdLine(std::string_view line, MtdPartition &out) {
    std::string_view rest = line;
    if (rest.substr(0, 3) != "mtd")
        return false;
    rest.remove_prefix(3);
    uint64_t number, size, erase;
    if (!takeNumber(rest, 10, 4, number) || rest.empty() || rest.front() != ':')
        return false;
    rest.remove_prefix(1);
    if (!takeSpaces(rest) || !takeNumber(rest, 16, 16, size) || !takeSpaces(rest) || !takeNumber(rest, 16, 16, erase) ||
        !takeSpaces(rest) || rest.empty() || rest.front() != '"')
        return false;
    rest.remove_prefix(1);
    const size_t close = rest.find('"');
    if (close == std::string_view::npos || close > kMtdNameMax)
        return false;
    const std::string_view name = rest.substr(0, close);
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    out.number = static_cast<unsigned>(number);
    out.size = size;
    out.eraseSize = erase;
    out.name.assign(name);
    return true;
}

std::vector<MtdPartition> rec_parseMtd(std::string_view text) {
    std::vector<MtdPartition> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        MtdPartition partition;
        if (rec_parseMtdLine(line, partition))
            out.push_back(std::move(partition));
        // A last line without a line feed has been parsed by now; npos + 1 would wrap to 0 and
        // loop forever.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

} // namespace recovery
