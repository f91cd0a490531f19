// The default LINK, NAME and SOURCEMAP tables, generated at compile time from
// short rules into read-only data.
#include "testapp/tprop_tables.hpp"

#include <properties/NameRules.hpp>

#include <array>
#include <iterator>

namespace {

#define G(type) eCmd_channelType_##type
#define M(name) eCmd_memberType_##name

constexpr uint32_t kNotKnown = eErr_flag_invalid;

// ---- LINK: every link field, off and linked to the other channel of its pair ----

constexpr uint8_t kInputLinks[] = {M(GAIN), M(VOLUME), M(FILTER), M(WAVE_TUNE), M(ANTI_FEEDBACK), M(DELAY), M(VU)};
constexpr uint8_t kZoneLinks[] = {M(VOLUME),   M(WAVE_TUNE), M(MIXER),    M(PAGING),
                                  M(TALKOVER), M(TEST),      M(PRIORITY), M(COMPRESSOR)};
constexpr uint8_t kOutputLinks[] = {M(GAIN), M(FILTER), M(WAVE_PRESET), M(DELAY)};

struct LinkRule {
    uint8_t group;
    uint8_t channels;
    const uint8_t *members;
    uint8_t memberCount;
};
template <size_t N> constexpr LinkRule linkRule(uint8_t group, uint8_t channels, const uint8_t (&members)[N]) {
    return {group, channels, members, static_cast<uint8_t>(N)};
}
constexpr LinkRule kLinkRules[] = {
    linkRule(G(INPUT_LINE), 8, kInputLinks),   linkRule(G(INPUT_FLEX), 8, kInputLinks),
    linkRule(G(INPUT_DANTE), 64, kInputLinks), linkRule(G(INPUT_OS), 2, kInputLinks),
    linkRule(G(ZONE), 32, kZoneLinks),         linkRule(G(OUTPUT_LINE), 8, kOutputLinks),
    linkRule(G(OUTPUT_FLEX), 8, kOutputLinks), linkRule(G(OUTPUT_DANTE), 64, kOutputLinks),
    linkRule(G(OUTPUT_OS), 2, kOutputLinks),
};

constexpr size_t linkRowCount() {
    size_t n = 0;
    for (const LinkRule &r : kLinkRules)
        n += size_t(r.channels) * r.memberCount;
    return n;
}

// Rows per rule: member by member, channels ascending.
constexpr auto kLinkRows = [] {
    std::array<tprop_link_t, linkRowCount()> rows{};
    size_t n = 0;
    for (const LinkRule &r : kLinkRules)
        for (uint8_t m = 0; m < r.memberCount; ++m)
            for (uint8_t ch = 0; ch < r.channels; ++ch)
                rows[n++] = tprop_link_t{0, {prop_addressMake(r.group, r.members[m], 0, uint8_t(ch ^ 1))}, 1};
    return rows;
}();
static_assert(kLinkRows.size() == 1158, "one default LINK per link field of the image");

uint32_t findLink(uint8_t group, uint8_t member, uint8_t channel, const tprop_link_t **pOut) {
    size_t row = 0;
    for (const LinkRule &r : kLinkRules) {
        if (r.group == group) {
            for (uint8_t m = 0; m < r.memberCount; ++m) {
                if (r.members[m] == member && channel < r.channels) {
                    *pOut = &kLinkRows[row + size_t(m) * r.channels + channel];
                    return 0;
                }
            }
            return kNotKnown;
        }
        row += size_t(r.channels) * r.memberCount;
    }
    return kNotKnown;
}

// ---- NAME ----

using prop::NameRule;
using prop::NameStyle;
// The name of the Dante channels beyond the first sixteen, inputs and outputs alike.
constexpr const char *kDanteSharedName = "Dante";
constexpr const char *kDanteSharedShort = "D";
constexpr NameRule kNameRules[] = {
    {G(NONE), 1, "VORN-F", NameStyle::Fixed, "V", NameStyle::Fixed, true},
    {G(GPIO), 24, "GPIO", NameStyle::Numbered, "G", NameStyle::Fixed, false},
    {G(ZONE), 32, "Zone ", NameStyle::Numbered, "Z", NameStyle::Numbered, false},
    {G(INPUT_LINE), 8, "Line In", NameStyle::Numbered, "LI", NameStyle::Numbered, false},
    {G(INPUT_FLEX), 8, "Flex In", NameStyle::Numbered, "FI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), 16, "Dante In", NameStyle::Numbered, "DI", NameStyle::Numbered, false},
    {G(INPUT_DANTE), 48, kDanteSharedName, NameStyle::Fixed, kDanteSharedShort, NameStyle::Fixed, false, 16, true},
    {G(INPUT_OS), 2, "Os In", NameStyle::Numbered, "OI", NameStyle::Numbered, false},
    {G(INPUT_GENERATOR), 1, "TEST  1", NameStyle::Fixed, "T1", NameStyle::Fixed, true},
    {G(OUTPUT_LINE), 8, "Line Out", NameStyle::Numbered, "LO", NameStyle::Numbered, false},
    {G(OUTPUT_FLEX), 8, "Flex Out", NameStyle::Numbered, "FO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), 16, "Dante Out", NameStyle::Numbered, "DO", NameStyle::Numbered, false},
    {G(OUTPUT_DANTE), 48, kDanteSharedName, NameStyle::Fixed, kDanteSharedShort, NameStyle::Fixed, false, 16, true},
    {G(OUTPUT_OS), 2, "Os Out", NameStyle::Numbered, "OO", NameStyle::Numbered, false},
    {G(ZONEMONO), 16, "Mono ZONE ", NameStyle::Pair, "Z", NameStyle::Pair, false},
    {G(INPUTMONO_LINE), 6, "Mono LINE ", NameStyle::Pair, "L", NameStyle::Pair, false},
    {G(INPUTMONO_FLEX), 4, "Mono FLEX ", NameStyle::Pair, "F", NameStyle::Pair, false},
    {G(INPUTMONO_DANTE), 32, "Mono DANTE ", NameStyle::Pair, "D", NameStyle::Pair, false},
    {G(INPUTMONO_OS), 1, "Mono OS 1+2", NameStyle::Fixed, "O1+2", NameStyle::Fixed, true},
};
constexpr auto kNameRows = prop::makeNameRows<tcmd_name_t, prop::nameRowCount(kNameRules)>(kNameRules);

// ---- SOURCEMAP ----

constexpr tcmd_sourcemap_t kSourcemapLineInputs = [] {
    tcmd_sourcemap_t map{};
    for (uint8_t n = 0; n < 12; ++n)
        map.sources[map.count++] = prop_addressMake(G(INPUT_LINE), 0, 0, n);
    return map;
}();
constexpr tcmd_sourcemap_t kSourcemapNone = {{0}, 1};
constexpr auto kSourcemapOutputLine = [] {
    std::array<tcmd_sourcemap_t, 8> rows{};
    for (uint8_t n = 0; n < rows.size(); ++n)
        rows[n] = {{prop_addressMake(G(ZONE), 0, 0, n)}, 1};
    return rows;
}();

} // namespace

uint32_t tprop_defaultLinkOf(uint32_t address, const tprop_link_t **pOut) {
    return findLink(prop_addressGroup(address), prop_addressMember(address), prop_addressChannel(address), pOut);
}

uint32_t tprop_defaultLinkOfDante(uint32_t channel, uint32_t member, const tprop_link_t **pOut) {
    if (channel > 0xFF || member > 0xFF)
        return kNotKnown;
    return findLink(G(INPUT_DANTE), uint8_t(member), uint8_t(channel), pOut);
}

uint32_t tprop_defaultNameOf(uint32_t address, const tcmd_name_t **pOut) {
    return prop::findNameRow(kNameRules, kNameRows, address, pOut);
}

uint32_t tprop_defaultSourcemapOf(uint32_t address, const tcmd_sourcemap_t **pOut) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t channel = prop_addressChannel(address);
    switch (group) {
    case G(ZONE):
        if (channel >= 32)
            return kNotKnown;
        *pOut = channel < 8 ? &kSourcemapLineInputs : &kSourcemapNone;
        return 0;
    case G(OUTPUT_LINE):
        if (channel >= kSourcemapOutputLine.size())
            return kNotKnown;
        *pOut = &kSourcemapOutputLine[channel];
        return 0;
    case G(OUTPUT_FLEX):
    case G(OUTPUT_DANTE):
    case G(OUTPUT_OS):
        *pOut = &kSourcemapNone;
        return 0;
    default:
        return kNotKnown;
    }
}
