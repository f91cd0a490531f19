/*
 * Expands short lists of link kinds into one flat table with a row per group, channel and kind,
 * then answers two lookups on it: the row and place of an address and code, and the row a link
 * address owns. Channel counts and address packing come from SetModel.hpp, so a change there
 * changes the rows. Both lookups binary-search sorted keys that are gathered from the finished
 * table at the first lookup. A result is a position in the table, so it holds only for the row
 * order built here.
 */
#include "properties/set/LinkTable.hpp"

#include "SetModel.hpp"

#include <algorithm>

namespace vornf::set {
namespace {

// What travels with one kind of link: a run of (member, member index range, code).
struct Travel {
    // Member the values sit under, which can differ from the one that names the link: a PRIORITY
    // link carries values of ARRAY, and a MIXER link also carries those of SCENE.
    uint8_t member;
    uint8_t firstIndex;
    uint8_t indexCount;
    uint16_t code;
};

struct LinkKind {
    uint8_t linkMember;
    Travel travel[4];
    // A count below the number of runs written in the list leaves the last runs out of the table.
    uint8_t travelCount;
};

// Link kinds by group family, members in their fixed order.
constexpr LinkKind kAnalogInputLinks[] = {
    {mem::GAIN, {{mem::PRE_GAIN, 0, 1, code::GAIN}, {mem::GAIN, 0, 1, code::GAIN}, {mem::GAIN, 0, 1, code::AGC_NG}}, 3},
    {mem::FILTER, {{mem::FILTER, 0, 1, code::ENABLE}, {mem::FILTER, 0, 2, code::FILTER}}, 2},
    {mem::WAVE_TUNE,
     {{mem::WAVE_TUNE, 0, 1, code::ENABLE}, {mem::WAVE_TUNE, 0, 7, code::FILTER}, {mem::WAVE_TUNE, 0, 1, code::GAIN}},
     3},
    {mem::VOLUME, {{mem::VOLUME, 0, 1, code::VOLUME}, {mem::VOLUME, 0, 1, code::MUTE}}, 2},
    {mem::DELAY, {{mem::DELAY, 0, 1, code::DELAY}}, 1},
    {mem::VU, {{mem::VU, 0, 1, code::TRIGGER_LEVEL}}, 1},
};

// These inputs carry no PRE_GAIN run. The other kinds are picked from the analog list by position,
// so inserting or moving a kind there changes what is linked here.
constexpr LinkKind kDigitalInputLinks[] = {
    {mem::GAIN, {{mem::GAIN, 0, 1, code::GAIN}, {mem::GAIN, 0, 1, code::AGC_NG}}, 2},
    kAnalogInputLinks[1],
    kAnalogInputLinks[2],
    kAnalogInputLinks[3],
    kAnalogInputLinks[4],
    kAnalogInputLinks[5],
};

constexpr LinkKind kZoneLinks[] = {
    {mem::MIXER,
     {{mem::MIXER, 0, 1, code::MIXER}, {mem::SCENE, 0, 8, code::MIXER}, {mem::MIXER, 0, 1, code::ROUTE}},
     3},
    {mem::TEST, {{mem::TEST, 0, 1, code::ENABLE}}, 1},
    {mem::TALKOVER, {{mem::TALKOVER, 0, 1, code::TALK_OVER}}, 1},
    {mem::VOLUME, {{mem::VOLUME, 0, 1, code::VOLUME}, {mem::VOLUME, 0, 1, code::MUTE}}, 2},
    {mem::PAGING, {{mem::PAGING, 0, 1, code::PAGING_VOLUME}}, 1},
    {mem::PRIORITY, {{mem::ARRAY, 0, 4, code::PRIORITY}}, 1},
    {mem::WAVE_TUNE,
     {{mem::WAVE_TUNE, 0, 1, code::ENABLE}, {mem::WAVE_TUNE, 0, 7, code::FILTER}, {mem::WAVE_TUNE, 0, 1, code::GAIN}},
     3},
    {mem::COMPRESSOR, {{mem::COMPRESSOR, 0, 1, code::COMPRESSOR}}, 1},
};

// WAVE_PRESET gives the longest row of the table, 1 + 12 + 1 = 14 entries, and a row's entry array
// must hold that many.
constexpr LinkKind kOutputLinks[] = {
    {mem::GAIN, {{mem::GAIN, 0, 1, code::GAIN}}, 1},
    {mem::FILTER, {{mem::FILTER, 0, 1, code::ENABLE}, {mem::FILTER, 0, 2, code::FILTER}}, 2},
    {mem::WAVE_PRESET,
     {{mem::WAVE_PRESET, 0, 1, code::ENABLE},
      {mem::WAVE_PRESET, 0, 12, code::FILTER},
      {mem::WAVE_PRESET, 0, 1, code::GAIN}},
     3},
    {mem::DELAY, {{mem::DELAY, 0, 1, code::DELAY}}, 1},
    {mem::COMPRESSOR, {{mem::COMPRESSOR, 0, 1, code::LIMITER}}, 1},
};

struct GroupLinks {
    uint8_t group;
    const LinkKind *kinds;
    std::size_t kindCount;
};

constexpr GroupLinks kGroups[] = {
    {grp::INPUT_LINE, kAnalogInputLinks, std::size(kAnalogInputLinks)},
    {grp::INPUT_FLEX, kAnalogInputLinks, std::size(kAnalogInputLinks)},
    {grp::INPUT_DANTE, kDigitalInputLinks, std::size(kDigitalInputLinks)},
    {grp::INPUT_OS, kDigitalInputLinks, std::size(kDigitalInputLinks)},
    {grp::ZONE, kZoneLinks, std::size(kZoneLinks)},
    {grp::OUTPUT_LINE, kOutputLinks, std::size(kOutputLinks)},
    {grp::OUTPUT_FLEX, kOutputLinks, std::size(kOutputLinks)},
    {grp::OUTPUT_DANTE, kOutputLinks, std::size(kOutputLinks)},
    {grp::OUTPUT_OS, kOutputLinks, std::size(kOutputLinks)},
};

// With the lists as they stand the loops yield 1158 rows and 4060 entries, so the row and entry
// count constants have to follow a change to a list or a channel count. VOLUME of zone channel 5,
// for example, comes after 492 input rows, 5 * 8 rows of earlier zones and 3 kinds, which makes it
// row 535.
constexpr std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> buildTable() {
    std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> table{};
    std::size_t r = 0;
    for (const GroupLinks &g : kGroups) {
        for (uint32_t ch = 0; ch < channelCount(g.group); ++ch) {
            for (std::size_t k = 0; k < g.kindCount; ++k) {
                const LinkKind &kind = g.kinds[k];
                prop_linkRow_t &row = table[r++];
                // Owners are stored with member index 0, which is what the owner lookup relies on
                // when it clears that byte.
                row.owner = makeAddress(g.group, kind.linkMember, 0, uint8_t(ch));
                for (uint8_t t = 0; t < kind.travelCount; ++t) {
                    const Travel &tr = kind.travel[t];
                    for (uint8_t i = 0; i < tr.indexCount; ++i) {
                        row.entries[row.count++] = {
                            makeAddress(g.group, tr.member, uint8_t(tr.firstIndex + i), uint8_t(ch)), tr.code};
                    }
                }
            }
        }
    }
    return table;
}

// Sorted (key, position) pairs: one for every entry, keyed by address and code,
// and one for every owner, keyed by the owner address.
struct EntryKey {
    uint64_t key;
    prop_linkPos_t pos;
};

// The address is widened before the shift, or its top 16 bits would be lost. Address 0x200C0005
// with code 6001 (0x1771) gives 0x200C00051771.
constexpr uint64_t entryKey(uint32_t address, uint16_t code) {
    return (uint64_t(address) << 16) | code;
}

struct Index {
    std::array<EntryKey, PROP_LINK_ENTRY_COUNT> entries{};
    std::array<std::pair<uint32_t, uint16_t>, PROP_LINK_ROW_COUNT> owners{};

    Index() {
        std::size_t n = 0;
        for (std::size_t r = 0; r < prop_linkTable.size(); ++r) {
            const prop_linkRow_t &row = prop_linkTable[r];
            owners[r] = {row.owner, uint16_t(r)};
            for (uint32_t k = 0; k < row.count; ++k) {
                entries[n++] = {entryKey(row.entries[k].address, row.entries[k].code), {uint16_t(r), uint8_t(k)}};
            }
        }
        // Sorting loses the table order, so each key carries its row and entry number with it.
        std::sort(entries.begin(), entries.end(), [](const EntryKey &a, const EntryKey &b) { return a.key < b.key; });
        std::sort(owners.begin(), owners.end());
    }
};

// Built at the first call and kept for the life of the program; the table has to be filled by
// then.
const Index &index() {
    static const Index idx;
    return idx;
}

} // namespace
} // namespace vornf::set

const std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> prop_linkTable = vornf::set::buildTable();

// Needs an exact match of address, member index included, and code. On a miss `out` keeps its old
// content.
bool prop_linkFindEntry(uint32_t address, uint16_t code, prop_linkPos_t *out) {
    const auto &entries = vornf::set::index().entries;
    const uint64_t key = vornf::set::entryKey(address, code);
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const vornf::set::EntryKey &e, uint64_t k) { return e.key < k; });
    if (it == entries.end() || it->key != key) {
        return false;
    }
    *out = it->pos;
    return true;
}

// Returns -1 when the address owns no row. 0x440A0300 is looked up as 0x440A0000 and gives row 0.
int32_t prop_linkOwnerRow(uint32_t linkAddress) {
    const uint32_t owner = linkAddress & 0xFFFF00FFu; // the member index is never looked at
    const auto &owners = vornf::set::index().owners;
    auto it = std::lower_bound(owners.begin(), owners.end(), owner,
                               [](const std::pair<uint32_t, uint16_t> &e, uint32_t o) { return e.first < o; });
    if (it == owners.end() || it->first != owner) {
        return -1;
    }
    return it->second;
}

const prop_linkRow_t *prop_linkFindOwner(uint32_t linkAddress) {
    const int32_t row = prop_linkOwnerRow(linkAddress);
    return row < 0 ? nullptr : &prop_linkTable[std::size_t(row)];
}
