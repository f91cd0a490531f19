// Links between channels: the rows of a model's link table and the index
// through which a changed value finds the link it travels with.
//
// A row belongs to one LINK value (its owner address, member index 0) and lists
// the property values that travel with it, all on the owner's channel. Entry k
// of a row and entry k of the partner's row are the same property on the two
// channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct prop_linkEntry_t {
    uint32_t address;
    uint16_t code;
};

/// Values one link carries at most.
inline constexpr std::size_t PROP_LINK_ROW_ENTRIES = 14;

struct prop_linkRow_t {
    prop_linkEntry_t entries[PROP_LINK_ROW_ENTRIES];
    uint32_t count;
    uint32_t owner; ///< the LINK property address of this row (member index 0)
};

/// Position of one (address, code) pair inside a link table.
struct prop_linkPos_t {
    uint16_t row;
    uint8_t entry;
};

namespace prop {

/// The (address, code) and owner index of one link table, built once.
class LinkIndex {
public:
    LinkIndex(const prop_linkRow_t *rows, std::size_t rowCount);

    /// True and the position when the pair travels with a link.
    bool findEntry(uint32_t address, uint16_t code, prop_linkPos_t *out) const;

    /// The row owned by a LINK address (member index ignored), or -1.
    int32_t ownerRow(uint32_t linkAddress) const;

    /// The same as a row, or null.
    const prop_linkRow_t *findOwner(uint32_t linkAddress) const;

    const prop_linkRow_t &row(std::size_t r) const { return rows_[r]; }
    std::size_t rowCount() const { return rowCount_; }

private:
    struct EntryKey {
        uint64_t key;
        prop_linkPos_t pos;
    };
    const prop_linkRow_t *rows_;
    std::size_t rowCount_;
    std::vector<EntryKey> entries_;
    std::vector<std::pair<uint32_t, uint16_t>> owners_;
};

} // namespace prop
