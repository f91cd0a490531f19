/*
 * Compact lists of which values travel with a link are expanded at compile time into a flat table
 * with a row per linkable block and channel. A row names its owner, the address of the link
 * itself, and the (address, code) pairs copied across when that link is on. The model's group list
 * picks a family of link kinds for its groups, and the sizes counted from these are asserted
 * against the model's constants before the table is filled. Lookups by entry or owner share one
 * index over the finished table, created on first use.
 */
#include "properties/set/LinkTable.hpp"

#include "Describe.hpp"

#include <algorithm>
#include <utility>

namespace propmodel::set {
namespace {

// What travels with one kind of link: a run of (member, member index range, code).
struct Travel {
    // May differ from the link's own member: the PRIORITY link of a zone carries values of the
    // ARRAY member.
    uint8_t member;
    uint8_t firstIndex;
    // The run covers firstIndex to firstIndex + indexCount - 1, and each index becomes an entry of
    // its own; {SCENE, 0, 8} gives eight entries, indexes 0 to 7.
    uint8_t indexCount;
    uint16_t code;
};

// Only the first travelCount elements of travel are read, so the count has to be kept in step by
// hand when a run is added or removed.
struct LinkKind {
    uint8_t linkMember;
    Travel travel[4];
    uint8_t travelCount;
};

// Link kinds by group family, members in their fixed order.
constexpr LinkKind kAnalogInputLinks[] = {
    {eCmd_memberType_GAIN,
     {{eCmd_memberType_PRE_GAIN, 0, 1, eCmd_code_GAIN},
      {eCmd_memberType_GAIN, 0, 1, eCmd_code_GAIN},
      {eCmd_memberType_GAIN, 0, 1, eCmd_code_AGC_NG}},
     3},
    {eCmd_memberType_FILTER,
     {{eCmd_memberType_FILTER, 0, 1, eCmd_code_ENABLE}, {eCmd_memberType_FILTER, 0, 2, eCmd_code_FILTER}},
     2},
    {eCmd_memberType_WAVE_TUNE,
     {{eCmd_memberType_WAVE_TUNE, 0, 1, eCmd_code_ENABLE},
      {eCmd_memberType_WAVE_TUNE, 0, 7, eCmd_code_FILTER},
      {eCmd_memberType_WAVE_TUNE, 0, 1, eCmd_code_GAIN}},
     3},
    {eCmd_memberType_VOLUME,
     {{eCmd_memberType_VOLUME, 0, 1, eCmd_code_VOLUME}, {eCmd_memberType_VOLUME, 0, 1, eCmd_code_MUTE}},
     2},
    {eCmd_memberType_DELAY, {{eCmd_memberType_DELAY, 0, 1, eCmd_code_DELAY}}, 1},
    {eCmd_memberType_VU, {{eCmd_memberType_VU, 0, 1, eCmd_code_TRIGGER_LEVEL}}, 1},
};

// The digital gain link has no PRE_GAIN run. The other kinds are taken from the analog list by
// position, so reordering or inserting there changes what this family links.
constexpr LinkKind kDigitalInputLinks[] = {
    {eCmd_memberType_GAIN,
     {{eCmd_memberType_GAIN, 0, 1, eCmd_code_GAIN}, {eCmd_memberType_GAIN, 0, 1, eCmd_code_AGC_NG}},
     2},
    kAnalogInputLinks[1],
    kAnalogInputLinks[2],
    kAnalogInputLinks[3],
    kAnalogInputLinks[4],
    kAnalogInputLinks[5],
};

// The mixer link is the widest of this family: 1 mixer, 8 scenes and 1 route make 10 entries in a
// row.
constexpr LinkKind kZoneLinks[] = {
    {eCmd_memberType_MIXER,
     {{eCmd_memberType_MIXER, 0, 1, eCmd_code_MIXER},
      {eCmd_memberType_SCENE, 0, 8, eCmd_code_MIXER},
      {eCmd_memberType_MIXER, 0, 1, eCmd_code_ROUTE}},
     3},
    {eCmd_memberType_TEST, {{eCmd_memberType_TEST, 0, 1, eCmd_code_ENABLE}}, 1},
    {eCmd_memberType_TALKOVER, {{eCmd_memberType_TALKOVER, 0, 1, eCmd_code_TALK_OVER}}, 1},
    {eCmd_memberType_VOLUME,
     {{eCmd_memberType_VOLUME, 0, 1, eCmd_code_VOLUME}, {eCmd_memberType_VOLUME, 0, 1, eCmd_code_MUTE}},
     2},
    {eCmd_memberType_PAGING, {{eCmd_memberType_PAGING, 0, 1, eCmd_code_PAGING_VOLUME}}, 1},
    {eCmd_memberType_PRIORITY, {{eCmd_memberType_ARRAY, 0, 4, eCmd_code_PRIORITY}}, 1},
    {eCmd_memberType_WAVE_TUNE,
     {{eCmd_memberType_WAVE_TUNE, 0, 1, eCmd_code_ENABLE},
      {eCmd_memberType_WAVE_TUNE, 0, 7, eCmd_code_FILTER},
      {eCmd_memberType_WAVE_TUNE, 0, 1, eCmd_code_GAIN}},
     3},
    {eCmd_memberType_COMPRESSOR, {{eCmd_memberType_COMPRESSOR, 0, 1, eCmd_code_COMPRESSOR}}, 1},
};

// The COMPRESSOR member carries the LIMITER code here, not COMPRESSOR as in a zone. WAVE_PRESET
// needs 1 + 12 + 1 = 14 entries, the most of the families, so a row must have room for that.
constexpr LinkKind kOutputLinks[] = {
    {eCmd_memberType_GAIN, {{eCmd_memberType_GAIN, 0, 1, eCmd_code_GAIN}}, 1},
    {eCmd_memberType_FILTER,
     {{eCmd_memberType_FILTER, 0, 1, eCmd_code_ENABLE}, {eCmd_memberType_FILTER, 0, 2, eCmd_code_FILTER}},
     2},
    {eCmd_memberType_WAVE_PRESET,
     {{eCmd_memberType_WAVE_PRESET, 0, 1, eCmd_code_ENABLE},
      {eCmd_memberType_WAVE_PRESET, 0, 12, eCmd_code_FILTER},
      {eCmd_memberType_WAVE_PRESET, 0, 1, eCmd_code_GAIN}},
     3},
    {eCmd_memberType_DELAY, {{eCmd_memberType_DELAY, 0, 1, eCmd_code_DELAY}}, 1},
    {eCmd_memberType_COMPRESSOR, {{eCmd_memberType_COMPRESSOR, 0, 1, eCmd_code_LIMITER}}, 1},
};

// The count is stored because the family arrays differ in length and only a pointer to their first
// kind is kept.
struct GroupLinks {
    uint8_t group;
    const LinkKind *kinds;
    std::size_t kindCount;
};

// The linkable groups of the model with the link kinds of their family.
constexpr GroupLinks kGroups[] = {
#define PROP_LINK_GROUP(group, family) {eCmd_channelType_##group, k##family##Links, std::size(k##family##Links)},
    PROP_MODEL_LINK_GROUPS(PROP_LINK_GROUP)
#undef PROP_LINK_GROUP
};

// Rows and entries the groups give; the model's table sizes must match them.
constexpr std::pair<std::size_t, std::size_t> tableSize() {
    std::size_t rows = 0;
    std::size_t entries = 0;
    for (const GroupLinks &g : kGroups) {
        const uint32_t channels = properties_modelChannels(g.group);
        for (std::size_t k = 0; k < g.kindCount; ++k) {
            std::size_t perRow = 0;
            for (uint8_t t = 0; t < g.kinds[k].travelCount; ++t) {
                perRow += g.kinds[k].travel[t].indexCount;
            }
            // A row that would overflow its entry array yields zero sizes, so the assertion below
            // fails for a model with links and the build stops.
            if (perRow > PROP_LINK_ROW_ENTRIES) {
                return {0, 0};
            }
            // A kind takes one row per channel: with 8 channels, WAVE_PRESET adds 8 rows and 8 *
            // 14 = 112 entries.
            rows += channels;
            entries += channels * perRow;
        }
    }
    return {rows, entries};
}
static_assert(tableSize().first == PROP_LINK_ROW_COUNT && tableSize().second == PROP_LINK_ENTRY_COUNT,
              "the model's link table sizes do not match its linkable groups");

// Relies on the assertion above for its bounds, as neither r nor row.count is tested here. Rows
// are ordered by group, then channel, then kind, so the kinds of one channel lie next to each
// other.
constexpr std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> buildTable() {
    std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> table{};
    std::size_t r = 0;
    for (const GroupLinks &g : kGroups) {
        for (uint32_t ch = 0; ch < properties_modelChannels(g.group); ++ch) {
            for (std::size_t k = 0; k < g.kindCount; ++k) {
                const LinkKind &kind = g.kinds[k];
                prop_linkRow_t &row = table[r++];
                row.owner = prop_addressMake(g.group, kind.linkMember, 0, uint8_t(ch));
                for (uint8_t t = 0; t < kind.travelCount; ++t) {
                    const Travel &tr = kind.travel[t];
                    for (uint8_t i = 0; i < tr.indexCount; ++i) {
                        // The table starts zeroed, so count is both the next free slot and, at the
                        // end, the number of valid entries.
                        row.entries[row.count++] = {
                            prop_addressMake(g.group, tr.member, uint8_t(tr.firstIndex + i), uint8_t(ch)), tr.code};
                    }
                }
            }
        }
    }
    return table;
}

} // namespace
} // namespace propmodel::set

const std::array<prop_linkRow_t, PROP_LINK_ROW_COUNT> prop_linkTable = propmodel::set::buildTable();

const prop::LinkIndex &propmodel::set::linkIndex() {
    // Built on the first call and kept for the rest of the run, so callers do not depend on the
    // order in which globals are initialised.
    static const prop::LinkIndex idx(prop_linkTable.data(), prop_linkTable.size());
    return idx;
}

using propmodel::set::linkIndex;

bool prop_linkFindEntry(uint32_t address, uint16_t code, prop_linkPos_t *out) {
    return linkIndex().findEntry(address, code, out);
}

int32_t prop_linkOwnerRow(uint32_t linkAddress) {
    return linkIndex().ownerRow(linkAddress);
}

// Turns the row number of the index into a pointer into the static table; a negative number means
// no row has this owner and gives null.
const prop_linkRow_t *prop_linkFindOwner(uint32_t linkAddress) {
    const int32_t row = linkIndex().ownerRow(linkAddress);
    return row < 0 ? nullptr : &prop_linkTable[std::size_t(row)];
}
