#pragma once
// The flash partitions as /proc/mtd lists them:
//   mtd3: 00400000 00010000 "recovery kernel"
// A line counts only when it gives all four fields in this form (MTD number,
// size and erase size in hexadecimal, the name in double quotes); anything
// else is skipped. Numbers and names are bounded.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

struct MtdPartition {
    unsigned number = 0;
    uint64_t size = 0;
    uint64_t eraseSize = 0;
    std::string name;
};

constexpr size_t kMtdNameMax = 63;
constexpr size_t kMtdFileMax = 64 * 1024; // of /proc/mtd read at most

// One line (without its line end); false when it is not a partition line.
bool rec_parseMtdLine(std::string_view line, MtdPartition &out);
// Every partition line of a /proc/mtd text, in order.
std::vector<MtdPartition> rec_parseMtd(std::string_view text);

} // namespace recovery
