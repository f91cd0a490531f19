// Links between channels: the rows of a model's link table and the index
// through which a changed value finds the link it travels with.
//
// A row belongs to one LINK value (its owner address, member index 0) and lists
// the property values that travel with it, all on the owner's channel. Entry k
// of a row and entry k of the partner's row are the same property on the two
// channels. How many entries a row holds is the model's: a model keeps its rows
// in whatever form suits it (fixed-capacity rows, one entry list) and hands the
// index views of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct prop_linkEntry_t {
    uint32_t address;
    uint16_t code;
};

/// Position of one (address, code) pair inside a link table.
struct prop_linkPos_t {
    uint16_t row;
    uint16_t entry;
};

namespace prop {

/// One row as the engine reads it: the entries of one LINK value.
struct LinkRow {
    const prop_linkEntry_t *entries;
    uint32_t count;
    uint32_t owner; ///< the LINK property address of this row (member index 0)
};

/// A row of a constant table with room for Capacity entries (the capacity is
/// the model's: the most values one of its links carries).
template <std::size_t Capacity> struct FixedLinkRow {
    prop_linkEntry_t entries[Capacity];
    uint32_t count;
    uint32_t owner; ///< the LINK property address of this row (member index 0)
};

/// The (address, code) and owner index of one link table, built once.
class LinkIndex {
public:
    /// Over rows given as views (their entry lists must outlive the index).
    LinkIndex(const LinkRow *rows, std::size_t rowCount);

    /// Over a constant table of fixed-capacity rows (a count beyond the
    /// capacity is cut to it).
    template <std::size_t Capacity>
    LinkIndex(const FixedLinkRow<Capacity> *rows, std::size_t rowCount) : LinkIndex(viewsOf(rows, rowCount)) {}

    /// True and the position when the pair travels with a link.
    bool findEntry(uint32_t address, uint16_t code, prop_linkPos_t *out) const;

    /// The row owned by a LINK address (member index ignored), or -1.
    int32_t ownerRow(uint32_t linkAddress) const;

    /// The same as a row, or null.
    const LinkRow *findOwner(uint32_t linkAddress) const;

    const LinkRow &row(std::size_t r) const { return rows_[r]; }
    std::size_t rowCount() const { return rows_.size(); }

private:
    explicit LinkIndex(std::vector<LinkRow> rows);

    template <std::size_t Capacity>
    static std::vector<LinkRow> viewsOf(const FixedLinkRow<Capacity> *rows, std::size_t rowCount) {
        std::vector<LinkRow> views;
        views.reserve(rowCount);
        for (std::size_t r = 0; r < rowCount; ++r) {
            const uint32_t count = rows[r].count < Capacity ? rows[r].count : uint32_t(Capacity);
            views.push_back({rows[r].entries, count, rows[r].owner});
        }
        return views;
    }

    struct EntryKey {
        uint64_t key;
        prop_linkPos_t pos;
    };
    std::vector<LinkRow> rows_;
    std::vector<EntryKey> entries_;
    std::vector<std::pair<uint32_t, uint16_t>> owners_;
};

} // namespace prop
