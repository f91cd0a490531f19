// Sorted (key, position) pairs: one for every entry, keyed by address and code,
// and one for every owner, keyed by the owner address.
#include "properties/LinkIndex.hpp"

#include <algorithm>

namespace prop {
namespace {

// The address sits above the 16 code bits, so different pairs never share a key: address
// 0x00020001 with code 0x0010 gives 0x200010010.
constexpr uint64_t entryKey(uint32_t address, uint16_t code) {
    return (uint64_t(address) << 16) | code;
}

} // namespace

LinkIndex::LinkIndex(const LinkRow *rows, std::size_t rowCount)
    : LinkIndex(std::vector<LinkRow>(rows, rows + rowCount)) {}

// Both lists are sorted once here and searched by bisection afterwards. They hold 16-bit positions
// into rows_, so rows_ must keep its order and both rows and entries must fit 16 bits.
LinkIndex::LinkIndex(std::vector<LinkRow> rows) : rows_(std::move(rows)) {
    owners_.reserve(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const LinkRow &row = rows_[r];
        owners_.emplace_back(row.owner, uint16_t(r));
        for (uint32_t k = 0; k < row.count; ++k) {
            entries_.push_back({entryKey(row.entries[k].address, row.entries[k].code), {uint16_t(r), uint16_t(k)}});
        }
    }
    std::sort(entries_.begin(), entries_.end(), [](const EntryKey &a, const EntryKey &b) { return a.key < b.key; });
    // Pairs sort by owner, then row, so for a repeated owner the lookup finds the lowest row.
    std::sort(owners_.begin(), owners_.end());
}

// On a miss, out is left untouched.
bool LinkIndex::findEntry(uint32_t address, uint16_t code, prop_linkPos_t *out) const {
    const uint64_t key = entryKey(address, code);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const EntryKey &e, uint64_t k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) {
        return false;
    }
    *out = it->pos;
    return true;
}

int32_t LinkIndex::ownerRow(uint32_t linkAddress) const {
    // Clears bits 8 to 15, so 0x00021305 looks up 0x00020005. Owners must be stored with these
    // bits zero to be found.
    const uint32_t owner = linkAddress & 0xFFFF00FFu; // the member index is never looked at
    auto it = std::lower_bound(owners_.begin(), owners_.end(), owner,
                               [](const std::pair<uint32_t, uint16_t> &e, uint32_t o) { return e.first < o; });
    if (it == owners_.end() || it->first != owner) {
        return -1;
    }
    return it->second;
}

const LinkRow *LinkIndex::findOwner(uint32_t linkAddress) const {
    const int32_t r = ownerRow(linkAddress);
    return r < 0 ? nullptr : &rows_[std::size_t(r)];
}

} // namespace prop
