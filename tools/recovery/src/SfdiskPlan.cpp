/*
 * Reads the text sfdisk prints for a planned partition table and turns it into a list of partition
 * sizes in bytes. One pass over the lines carries two pieces of state: the sector size from the
 * last usable units line, and whether the new layout has begun. Partition lines before that point
 * are skipped, so an old table printed first doesn't count. Malformed partition lines give no
 * result rather than a partial one.
 */
#include "recovery/SfdiskPlan.hpp"

#include <string>

namespace recovery {

namespace {

constexpr size_t kPartitionsMax = 128;

// Runs of spaces count as one separator, and trailing spaces add no empty field. Splitting stops
// after 16 fields, so a long type name can't grow the list further.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size() && out.size() < 16) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const size_t end = line.find(' ', at);
        if (at < line.size())
            out.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return out;
}

std::optional<uint64_t> decimal(std::string_view text) {
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the loop below can't
    // overflow.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

} // namespace

std::optional<std::vector<uint64_t>> rec_parseSfdiskPlan(std::string_view output, std::string_view disk) {
    uint64_t sectorSize = 512;
    bool newSituation = false;
    std::vector<uint64_t> sizes;
    while (!output.empty()) {
        const size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        // "Units: sectors of 1 * 512 = 512 bytes"
        if (line.substr(0, 6) == "Units:") {
            const auto f = fields(line);
            // Counted from the end: in the sample line the last field is "bytes" and the one
            // before it 512. A value outside 512 to 65536 leaves the previous sector size in
            // force.
            if (f.size() >= 2 && f.back() == "bytes")
                if (const auto size = decimal(f[f.size() - 2]); size && *size >= 512 && *size <= 65536)
                    sectorSize = *size;
            continue;
        }
        if (line == "New situation:") {
            newSituation = true;
            continue;
        }
        if (!newSituation || line.substr(0, disk.size()) != disk || line.size() == disk.size())
            continue;
        // "<device> [*] <start> <end> <sectors> <size> <id> <type...>"
        auto f = fields(line);
        // With a boot flag, "/dev/sda1 * 2048 206847 204800 100M c" moves at to 2, so f[4] =
        // 204800 sectors, or 104857600 bytes at 512 each.
        size_t at = 1;
        if (f.size() > at && f[at] == "*")
            ++at;
        if (f.size() < at + 3)
            return std::nullopt;
        const auto sectors = decimal(f[at + 2]);
        // The division tests for overflow before the multiplication below. A 129th partition fails
        // the whole parse instead of being dropped.
        if (!sectors || *sectors > (UINT64_MAX / sectorSize) || sizes.size() >= kPartitionsMax)
            return std::nullopt;
        sizes.push_back(*sectors * sectorSize);
    }
    // Without the heading there is no plan to judge. A heading with no partitions under it gives
    // an empty list instead.
    if (!newSituation)
        return std::nullopt;
    return sizes;
}

} // namespace recovery
