// The link table: which properties travel with which LINK value, built at
// compile time from the blocks of each group, and the lookups over it.
#include "testapp/tprop_links.hpp"

#include "testapp/tprop_model.hpp"

#include <iterator>

namespace {

// Expands a few compact descriptions into one row per link key, holding the owner's address and
// the address and code of each property that travels with it. Blocks describe the slots of one
// key, families list the blocks of a kind of channel, and kGroups repeats a family over a group's
// channels. At run time tprop_findLink goes from address and code through the index to the row's
// owner, and from there to the link record in the store. The order of the tables here fixes the
// row and slot numbers.
#define G(type) eCmd_channelType_##type
#define M(name) eCmd_memberType_##name
#define C(name) eCmd_code_##name

// A run of slots: member type, member indexes [first, first + count), code.
struct Run {
    uint8_t member;
    uint8_t first;
    uint8_t count;
    uint16_t code;
};

// One block: the member type of its link key and its slot runs in slot order.
struct Block {
    uint8_t linkMember;
    // Three runs are the most a block here uses. Unused ones stay zero, and runCount keeps
    // buildTable from expanding them.
    Run runs[3];
    uint8_t runCount;
};

constexpr Block kAnalogGain{
    M(GAIN), {{M(PRE_GAIN), 0, 1, C(GAIN)}, {M(GAIN), 0, 1, C(GAIN)}, {M(GAIN), 0, 1, C(AGC_NG)}}, 3};
// Without a pre-gain run the GAIN property sits in slot 0, while in kAnalogGain it is slot 1, so
// slot numbers are comparable only between rows of the same block.
constexpr Block kDigitalGain{M(GAIN), {{M(GAIN), 0, 1, C(GAIN)}, {M(GAIN), 0, 1, C(AGC_NG)}}, 2};
constexpr Block kOutputGain{M(GAIN), {{M(GAIN), 0, 1, C(GAIN)}}, 1};
constexpr Block kFilter{M(FILTER), {{M(FILTER), 0, 1, C(ENABLE)}, {M(FILTER), 0, 2, C(FILTER)}}, 2};
constexpr Block kWaveTune{
    M(WAVE_TUNE), {{M(WAVE_TUNE), 0, 1, C(ENABLE)}, {M(WAVE_TUNE), 0, 7, C(FILTER)}, {M(WAVE_TUNE), 0, 1, C(GAIN)}}, 3};
constexpr Block kWavePreset{
    M(WAVE_PRESET),
    {{M(WAVE_PRESET), 0, 1, C(ENABLE)}, {M(WAVE_PRESET), 0, 12, C(FILTER)}, {M(WAVE_PRESET), 0, 1, C(GAIN)}},
    3};
// Two runs of 12 make 24 slots, the longest row of the table, so a row needs room for at least
// that many entries.
constexpr Block kAntiFeedback{
    M(ANTI_FEEDBACK),
    {{M(ANTI_FEEDBACK), 0, 12, C(ANTI_FEEDBACK)}, {M(ANTI_FEEDBACK), 0, 12, C(ANTI_FEEDBACK_PROPERTIES)}},
    2};
constexpr Block kVolume{M(VOLUME), {{M(VOLUME), 0, 1, C(VOLUME)}, {M(VOLUME), 0, 1, C(MUTE)}}, 2};
constexpr Block kDelay{M(DELAY), {{M(DELAY), 0, 1, C(DELAY)}}, 1};
constexpr Block kVu{M(VU), {{M(VU), 0, 1, C(TRIGGER_LEVEL)}}, 1};
// The slots need not share the key's member: the eight SCENE mixers belong to the MIXER key,
// giving 1 + 8 + 1 = 10 slots.
constexpr Block kMixer{
    M(MIXER), {{M(MIXER), 0, 1, C(MIXER)}, {M(SCENE), 0, 8, C(MIXER)}, {M(MIXER), 0, 1, C(ROUTE)}}, 3};
constexpr Block kTest{M(TEST), {{M(TEST), 0, 1, C(ENABLE)}}, 1};
constexpr Block kTalkOver{M(TALKOVER), {{M(TALKOVER), 0, 1, C(TALK_OVER)}}, 1};
constexpr Block kPaging{M(PAGING), {{M(PAGING), 0, 1, C(PAGING_VOLUME)}}, 1};
// The key is at member PRIORITY, but the linked values are at member ARRAY, indexes 0 to 3.
constexpr Block kPriority{M(PRIORITY), {{M(ARRAY), 0, 4, C(PRIORITY)}}, 1};
constexpr Block kCompressor{M(COMPRESSOR), {{M(COMPRESSOR), 0, 1, C(COMPRESSOR)}}, 1};

// The blocks of each family of groups, in link-key order.
constexpr const Block *kAnalogInput[] = {&kAnalogGain, &kFilter, &kWaveTune, &kAntiFeedback, &kVolume, &kDelay, &kVu};
constexpr const Block *kDigitalInput[] = {&kDigitalGain, &kFilter, &kWaveTune, &kAntiFeedback, &kVolume, &kDelay, &kVu};
constexpr const Block *kZone[] = {&kMixer,  &kTest,     &kTalkOver, &kVolume,
                                  &kPaging, &kPriority, &kWaveTune, &kCompressor};
constexpr const Block *kOutput[] = {&kOutputGain, &kFilter, &kWavePreset, &kDelay};

struct GroupBlocks {
    uint8_t group;
    uint8_t channels;
    const Block *const *blocks;
    uint8_t blockCount;
};
template <std::size_t N>
constexpr GroupBlocks groupBlocks(uint8_t group, uint8_t channels, const Block *const (&blocks)[N]) {
    // The block count comes from the array's own length, so adding a block to a family needs no
    // second edit here.
    return {group, channels, blocks, uint8_t(N)};
}
constexpr GroupBlocks kGroups[] = {
    groupBlocks(G(INPUT_LINE), TPROP_INPUT_LINE_COUNT, kAnalogInput),
#if !TPROP_MODEL_IS_U
    groupBlocks(G(INPUT_FLEX), TPROP_INPUT_FLEX_COUNT, kAnalogInput),
#endif
    groupBlocks(G(INPUT_DANTE), 64, kDigitalInput),
    groupBlocks(G(INPUT_OS), 2, kDigitalInput),
    groupBlocks(G(ZONE), 32, kZone),
    groupBlocks(G(OUTPUT_LINE), 8, kOutput),
#if !TPROP_MODEL_IS_U
    groupBlocks(G(OUTPUT_FLEX), TPROP_OUTPUT_FLEX_COUNT, kOutput),
#endif
    groupBlocks(G(OUTPUT_DANTE), 64, kOutput),
    groupBlocks(G(OUTPUT_OS), 2, kOutput),
};

// Channels times blocks for each group: the Dante inputs add 64 * 7 = 448 rows, the zones 32 * 8 =
// 256.
constexpr std::size_t rowCount() {
    std::size_t n = 0;
    for (const GroupBlocks &g : kGroups)
        n += std::size_t(g.channels) * g.blockCount;
    return n;
}
static_assert(rowCount() == TPROP_LINK_ROWS, "one link row per link key of the image");

constexpr std::array<tprop_linkRow_t, TPROP_LINK_ROWS> buildTable() {
    std::array<tprop_linkRow_t, TPROP_LINK_ROWS> table{};
    std::size_t r = 0;
    for (const GroupBlocks &g : kGroups) {
        for (uint8_t ch = 0; ch < g.channels; ++ch) {
            for (uint8_t b = 0; b < g.blockCount; ++b) {
                const Block &block = *g.blocks[b];
                // Takes one row per channel and block, the same product rowCount adds up, so r
                // ends exactly at the table's size. Rows are ordered by group, then channel, then
                // block.
                tprop_linkRow_t &row = table[r++];
                row.owner = prop_addressMake(g.group, block.linkMember, 0, ch);
                for (uint8_t k = 0; k < block.runCount; ++k) {
                    const Run &run = block.runs[k];
                    // row.count starts at 0 and serves as the next free slot, so the runs follow
                    // one another without gaps and it ends as the row's length.
                    for (uint8_t i = 0; i < run.count; ++i)
                        row.entries[row.count++] = {prop_addressMake(g.group, run.member, uint8_t(run.first + i), ch),
                                                    run.code};
                }
            }
        }
    }
    return table;
}

#undef G
#undef M
#undef C

} // namespace

const std::array<tprop_linkRow_t, TPROP_LINK_ROWS> tprop_linkTable = buildTable();

// Built from the finished table on the first call; a local static is initialised once even when
// several threads arrive together.
const prop::LinkIndex &tprop_linkIndex() {
    static const prop::LinkIndex index(tprop_linkTable.data(), tprop_linkTable.size());
    return index;
}

// Finds the first match in row and slot order by walking the table itself, without the index. The
// position is written on a match alone.
bool tprop_findLinkScan(uint32_t address, uint16_t code, prop_linkPos_t *pPos) {
    for (std::size_t r = 0; r < tprop_linkTable.size(); ++r) {
        const tprop_linkRow_t &row = tprop_linkTable[r];
        for (uint32_t s = 0; s < TPROP_LINK_SLOTS; ++s) {
            // Slots past the count are empty (code 0) and match nothing.
            if (row.entries[s].code == code && row.entries[s].address == address) {
                *pPos = {uint16_t(r), uint16_t(s)};
                return true;
            }
        }
    }
    return false;
}

uint32_t tprop_findLink(uint32_t address, uint16_t code, tprop_store_t *pStore, uint16_t *pSlot,
                        tprop_link_t **pRecord) {
    constexpr uint32_t kNotLinked = eErr_flag_notFound;
    prop_linkPos_t pos{};
    if (!tprop_linkIndex().findEntry(address, code, &pos))
        return kNotLinked;
    tprop_link_t *link = nullptr;
    // The link record belongs to the row's owner, not to the address asked for: FILTER at
    // WAVE_TUNE index 3 of a line input is slot 4 of its row, and the record is that of WAVE_TUNE
    // index 0 on the same channel.
    if (tprop_linkRecordPtr(tprop_linkIndex().row(pos.row).owner, pStore, &link) != 0)
        return kNotLinked;
    *pSlot = pos.entry;
    *pRecord = link;
    // The slot and record are already set here, so a link that is switched off returns not found
    // with both outputs filled, unlike the two earlier exits.
    return link->enabled != 0 ? 0 : kNotLinked;
}
